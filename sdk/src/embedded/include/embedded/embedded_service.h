// The in-process conferencing service, the engine's default backend: its
// rooms, the fault plan of its server address, and the threads that carry
// them (a room's requests and media run on the room's strand, engine
// outcomes on the signalling thread).
#ifndef SDK_SERVICE_EMBEDDED_SERVICE_H_
#define SDK_SERVICE_EMBEDDED_SERVICE_H_

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backend/conference_service.h"
#include "common/task_thread.h"
#include "embedded/media_inbox.h"
#include "embedded/room_microphones.h"
#include "embedded/service_params.h"
#include "rtc_base/mutex.h"
#include "zarvo/lumo/types.h"

namespace lumo {

class ServiceRoom;

class EmbeddedService : public ConferenceService,
                        public std::enable_shared_from_this<EmbeddedService> {
 public:
  EmbeddedService(ServiceParams params, EngineEvents& events);

  const ServiceParams& params() const { return params_; }

  // ConferenceService
  void connect(const std::string& appKey, const std::string& secretKey,
               std::function<void(const Result& result)> done) override;
  void shutdown() override;
  void scheduleRoom(unsigned int callId, const zarvo::lumo::RoomInfo& info,
                    int64_t requestNumber) override;
  void cancelRoom(unsigned int callId, const std::string& roomId) override;
  void getRoom(unsigned int callId, const std::string& roomId) override;
  void getUsersCount(unsigned int callId, const std::string& roomId) override;
  void startMixRecord(unsigned int callId, const std::string& roomId, const std::string& videoNames,
                      const std::string& userIds, const std::string& templateFile) override;
  void stopMixRecord(unsigned int callId, const std::string& roomId) override;
  void join(SessionPtr member, const zarvo::lumo::User& user, uint64_t session,
            int64_t attemptNumber) override;
  void leave(SessionPtr member, uint64_t session, bool closeRoom) override;
  void publishVideo(SessionPtr member, uint64_t session, const zarvo::lumo::Camera& camera,
                    std::shared_ptr<VideoSource> source) override;
  void unpublishVideo(SessionPtr member, const std::string& deviceId) override;
  void unpublishAllVideo(SessionPtr member) override;
  void subscribeVideo(SessionPtr member, uint64_t session, const std::string& deviceId,
                      bool on) override;
  void unsubscribeAllVideo(SessionPtr member) override;
  void setMicrophone(SessionPtr member, uint64_t session, bool open) override;
  void setHearing(SessionPtr member, uint64_t session, bool on) override;
  void sendAudio(std::shared_ptr<const std::vector<uint8_t>> opusPacket,
                 uint32_t rtpTimestamp) override;

  // For the rooms (on their strands).
  std::shared_ptr<ServiceRoom> findRoom(const std::string& roomId);
  // A room ended by cancelRoom or close: later joins fail with code.
  void forgetRoom(const std::string& roomId, int code);
  // The room's open microphones (null: none): heard ones get the
  // capturer's packets on the room's thread, the others are counted here.
  void setRoomMicrophones(const std::shared_ptr<ServiceRoom>& room,
                          std::shared_ptr<const RoomMicrophones> microphones);

 private:
  // Runs task on the signalling thread after delayMs.
  void signal(Task task, unsigned int delayMs);
  unsigned int latencyMs() const { return static_cast<unsigned int>(params_.latencyMs); }
  // Runs f(room) on the strand of the member's room after delayMs;
  // orElse() there when the room is gone.
  void onRoom(const SessionPtr& member, std::function<void(ServiceRoom&)> f,
              std::function<void()> orElse, unsigned int delayMs);
  void createInitialRooms();
  std::shared_ptr<ServiceRoom> createRoom(const std::string& roomId,
                                          const zarvo::lumo::RoomInfo& info) REQUIRES(mutex_);
  std::string freshRoomId() REQUIRES(mutex_);
  void admit(const SessionPtr& member, const zarvo::lumo::User& user, uint64_t session,
             int64_t attemptNumber);
  void updateAudioTargets() REQUIRES(mutex_);
  // Hands an outcome to the engine unless this service has stopped.
  void answer(const std::function<void(EngineEvents&)>& call);

  const ServiceParams params_;
  EngineEvents& events_;
  rtc::Mutex mutex_;  // guards the maps and sets below
  std::map<std::string, std::shared_ptr<ServiceRoom>> rooms_ GUARDED_BY(mutex_);
  std::map<std::string, int> endedRooms_ GUARDED_BY(mutex_);  // room id -> join error code
  std::map<std::shared_ptr<ServiceRoom>, std::shared_ptr<const RoomMicrophones>> micRooms_
      GUARDED_BY(mutex_);
  // micRooms_ as every audio packet reads it, rebuilt when it changes.
  struct AudioTarget {
    std::shared_ptr<MediaInbox> inbox;
    std::shared_ptr<const AudioRooms> rooms;  // the strand's rooms with a heard microphone
  };
  struct AudioTargets {
    std::vector<AudioTarget> heard;
    std::vector<std::shared_ptr<MicrophoneSender>> unheard;  // open microphones nobody hears
  };
  std::shared_ptr<const AudioTargets> audioTargets_ GUARDED_BY(mutex_);
  bool stopped_ GUARDED_BY(mutex_) = false;
};

}  // namespace lumo

#endif  // SDK_SERVICE_EMBEDDED_SERVICE_H_
