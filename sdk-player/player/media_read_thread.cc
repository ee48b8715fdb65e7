#include "media_read_thread.h"

#include "mfs2player.h"
#include "rtc_base/logging.h"

MediaReadThread::MediaReadThread(CMfs2Player* p) : p_(p), worker_(new rtc::Thread()) {
  worker_->SetName("reader:" + p->name(), nullptr);
  worker_->Start(this);
}

MediaReadThread::~MediaReadThread() {
  active_ = false;
  worker_->Stop();
  worker_.reset();
}

void MediaReadThread::Run(rtc::Thread* thread) {
  const char* stat = rtc::statsLogLevel() == 2 ? " stat" : "";
  RTC_LOG(LS_INFO) << this << ": Thread: " << thread->name() << stat << " begin reader ...";
  while (active_) {
    if (p_->isplaying()) {
      if (!p_->read_data()) p_->sleepMs(p_->ms_sleep_time());
    } else {
      p_->sleepMs(100);
    }
  }
  RTC_LOG(LS_INFO) << this << ": Thread: " << thread->name() << " end";
}
