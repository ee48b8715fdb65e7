// The process-wide registry of named, reference-counted players behind
// IMfs2Player::create and IMfs2Player::destroy.
#include <map>
#include <thread>

#include "comm/cominternal.h"
#include "comm/ffmpeg_log.h"
#include "reader/ffmpplayer.h"
#include "rtc_base/logging.h"
#include "rtc_base/mutex.h"
#include "rtc_base/refcount.h"
#include "rtc_base/thread_annotations.h"

namespace {

typedef rtc::RefCountedObject<FFmpegPlayer> PlayerObject;
typedef std::map<std::string, rtc::scoped_refptr<PlayerObject>> Name2PlayerType;

// Guards g_name2player_; held while a new player initialises (a player shuts
// down outside it). Nothing done under it calls back into the registry.
rtc::Mutex g_name2player_crit_;
Name2PlayerType g_name2player_ GUARDED_BY(g_name2player_crit_);

// "<address> ref:<count> name:<name> insts:<count>" of the log lines.
void logEntry(const char* what, const PlayerObject* p) REQUIRES(g_name2player_crit_) {
  RTC_LOG(LS_INFO) << what << static_cast<const IMfs2Player*>(p) << " ref:" << p->RefCount()
                   << " name:" << p->name() << " insts:" << g_name2player_.size();
}

// Stops, uninitialises and frees a player whose last handle was destroyed.
// A player's own thread (a callback) cannot join itself: a short-lived
// thread does it once the callback has returned.
void shutDown(rtc::scoped_refptr<PlayerObject> p) {
  p->beginShutdown();
  if (!p->onOwnThread()) {
    p->stop();
    p->uninit();
    return;
  }
  std::thread([p]() mutable {
    p->stop();
    p->uninit();
    p = nullptr;
  }).detach();
}

}  // namespace

IMfs2Player* IMfs2Player::create(const std::string& name) {
  if (name.empty()) {
    RTC_LOG_F(LS_ERROR) << "invalid params. name is empty";
    return nullptr;
  }
  installFFmpegLog();
  initUtil();
  rtc::MutexLock lock(&g_name2player_crit_);
  auto it = g_name2player_.find(name);
  if (it != g_name2player_.end()) {
    it->second->AddRef();
    logEntry("create: find obj:", it->second.get());
    return it->second.get();
  }
  rtc::scoped_refptr<PlayerObject> p(new PlayerObject(name));
  if (!p->init()) {
    RTC_LOG_F(LS_ERROR) << "init failed. name:" << name;
    p->uninit();
    return nullptr;
  }
  g_name2player_[name] = p;
  logEntry("create: newa obj:", p.get());
  return p.get();
}

void IMfs2Player::destroy(IMfs2Player* ainst) {
  if (!ainst) {
    RTC_LOG_F(LS_ERROR) << "invalid inst null.";
    return;
  }
  rtc::scoped_refptr<PlayerObject> last;
  {
    rtc::MutexLock lock(&g_name2player_crit_);
    // Found by the handle create gave out; an unknown pointer is never
    // dereferenced (it may be a player already freed).
    auto it = g_name2player_.begin();
    while (it != g_name2player_.end() && static_cast<IMfs2Player*>(it->second.get()) != ainst) {
      ++it;
    }
    if (it == g_name2player_.end()) {
      RTC_LOG_F(LS_ERROR) << "invalid inst, obj:" << static_cast<const void*>(ainst)
                          << " insts:" << g_name2player_.size();
      return;
    }
    rtc::scoped_refptr<PlayerObject> p = it->second;
    if (p->RefCount() >= 3) {
      p->Release();
      logEntry("destroy: rela obj:", p.get());
      return;
    }
    g_name2player_.erase(it);
    logEntry("destroy: dela obj:", p.get());
    last = p;
  }
  // Outside the registry lock: a callback of this player that creates or
  // destroys another player meanwhile must not wait for us while we wait
  // for it.
  shutDown(last);
}
