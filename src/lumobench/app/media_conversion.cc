#include "lumobench/app/media_conversion.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <chrono>

#include "codec_types/codec_types.h"
#include "lumobench/app/benchmark.h"
#include "recordfile/file_wirter.h"
#include "sdkplayer/imfs2player.h"

DEFINE_bool(media_convert_fast, false,
            "with media_file: convert as fast as the machine allows instead of at playing "
            "speed (the same record file)");

namespace {
// The caller tag of both output callbacks.
const uint8_t kConvertTag = 0;
}  // namespace

mediafileConvert::mediafileConvert(const std::string& file, Benchmark* benchmark, bool fast)
    : m_file(file), m_benchmark(benchmark), m_fast(fast) {}

mediafileConvert::~mediafileConvert() { release(); }

bool mediafileConvert::Converting() {
  m_player = IMfs2Player::create(kPlayerName);
  if (!m_player) {
    LOG(INFO) << "[Bench ]------------create player failed!!!";
    return false;
  }
  IMfs2Player::getFilePlayingInfo(m_file);  // probed only, as the player will
  m_player->setResultCb([this](void*, int result, const std::string&) { onPlayResult(result); });

  IAudioDataListener* audio = m_player->getAudioListener();
  audio->setOutputCb(&kConvertTag, [](uint32_t, const uint8_t*, uint32_t, uint32_t, uint32_t,
                                      const uint8_t*) {});  // decoded and dropped
  audio->setOutputCodec(zarvo::lumo::kTbPcm16Bwb);

  m_writer = std::make_unique<fileWirter>(kRecordFile, kElementaryStreamFile);
  IVideoDataListener* video = m_player->getVideoListener();
  video->setOutputCb(
      &kConvertTag,
      [this](uint32_t ts, const uint8_t* data, uint32_t len, uint32_t width, uint32_t height, int,
             bool, uint8_t, const uint8_t*) { onVideo(ts, data, len, width, height); });
  video->setOutputCodec(zarvo::lumo::codec_h264);
  video->setForceTranscode(true);
  if (m_fast) m_player->setOption("play_pace", "0");

  const bool played = m_player->play(m_file);
  if (played) {
    waitForEnd();
  } else {
    // No end report follows a refused play: do not wait for one.
    LOG(ERROR) << "[Bench ]------------ cannot play " << m_file
               << ", nothing converted (see the player's log lines above)";
  }
  m_benchmark = nullptr;
  LOG(INFO) << "loop------------ stop";
  release();
  return played;
}

void mediafileConvert::waitForEnd() {
  std::unique_lock<std::mutex> lock(m_doneMutex);
  while (!m_done.load()) {
    m_doneChanged.wait_for(lock, std::chrono::milliseconds(kWaitStepMs));
  }
}

void mediafileConvert::release() {
  if (m_player) {
    m_player->stop();
    IMfs2Player::destroy(m_player);  // no callback runs after this returns
    m_player = nullptr;
  }
  m_writer.reset();  // closes both files
}

void mediafileConvert::onPlayResult(int result) {
  LOG(INFO) << "[Bench ]------------ play result:" << result << ",msg:" << m_file
            << ",pos=" << m_player->getCurPosition();
  m_player->stop();
  {
    std::lock_guard<std::mutex> lock(m_doneMutex);
    m_done = true;
  }
  m_doneChanged.notify_all();
}

void mediafileConvert::onVideo(uint32_t ts, const uint8_t* data, uint32_t len, uint32_t width,
                               uint32_t height) {
  m_writer->writevideodata(width, height, data, len, ts);
  LOG(INFO) << "-----------------ts:width:height:len=" << ts << "," << width << "," << height << ","
            << len;
}

bool Benchmark::convert() {
  const std::string& file = settings().m_media_file;
  if (file.empty()) return false;
  LOG(INFO) << "[Bench ]transfer to 264 data";
  mediafileConvert converter(file, this, FLAGS_media_convert_fast);
  converter.Converting();
  LOG(INFO) << "[Bench ]transfer to 264 data  end....";
  return true;
}
