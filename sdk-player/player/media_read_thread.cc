#include "media_read_thread.h"

#include "rtc_base/logging.h"

MediaReadThread::MediaReadThread(MediaReadSource* source, const std::string& name)
    : source_(source), worker_(new rtc::Thread()) {
  worker_->SetName("reader:" + name, nullptr);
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
    if (source_->readWanted()) {
      if (!source_->readOnce()) source_->readerSleep(source_->readPauseMs());
    } else {
      source_->readerSleep(100);
    }
  }
  RTC_LOG(LS_INFO) << this << ": Thread: " << thread->name() << " end";
}
