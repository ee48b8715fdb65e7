// The log lines of the audio codec services: text, severity, the emitting
// object's address and the function prefix.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "audio_resampler_imp.h"
#include "audio_signal_testutil.h"
#include "audioutil/audio_trans2rtp.h"
#include "audioutil/audio_transcoder.h"
#include "log_capture.h"
#include "rtc_base/logging.h"
#include "swaudiotranscoder.h"

namespace zarvo {
namespace {

using clipdeck_test::LogCapture;

// One row of the table: the action is run once, then each text must have been logged at exactly
// `severity`. Lines of another severity from the same action need a row of their own.
struct LogCase {
  const char* name;
  std::function<void()> action;
  std::vector<std::string> lines;  // each "<prefix: >text", found after "0x...: "
  rtc::LoggingSeverity severity;
};

// gtest finds this by argument lookup and prints the case name in place of the struct's raw bytes.
void PrintTo(const LogCase& c, std::ostream* os) { *os << c.name; }

// 10 ms of a 1 kHz tone at 16 kHz as an L16 packet (machine order).
std::vector<uint8_t> L16Packet() {
  const auto pcm = audiotest::Sine(16000, {1000}, 8000, 160);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pcm.data());
  // 160 samples of two bytes each.
  return std::vector<uint8_t>(bytes, bytes + 320);
}

void TranscodeOnePacket() {
  std::unique_ptr<AudioTranscoder> t(AudioTranscoder::Create(lumo::kTbPcm16, lumo::kTbPcmu));
  ASSERT_TRUE(t);
  t->SetListener([](const uint8_t*, uint16_t, uint32_t) {});
  const auto packet = L16Packet();
  t->Transcodec(0, packet.data(), static_cast<uint16_t>(packet.size()));
  // Clearing the listener is part of the case: it produces the "clr cb" line, and the destructor
  // then logs the release line.
  t->SetListener(nullptr);
}

// Serves two cases. The first value is refused with a warning; the second is accepted, and its
// line reads "old:1 new:2", which shows that the refused value left the gain at 1.
void GainTwice() {
  std::unique_ptr<AudioGain> gain(AudioGain::Create());
  gain->SetGain(0.2f);
  gain->SetGain(2.0f);
  std::vector<uint8_t> in(160, 0x7F), out(160);
  uint16_t out_bytes = 160;
  gain->Gain(0, in.data(), 160, out.data(), out_bytes);
}

void RtpWithPayloadType() {
  AudioTrans2Rtp rtp(lumo::kTbPcm16, lumo::kTbPcmu);
  // Must come before SetRtpDataCb, which hands the stored type to the sender as it creates it. The
  // expected "audio_payload_ = 10000" is the value that stands for no type set.
  rtp.SetPayloadType(96);
  rtp.SetRtpDataCb([](uint32_t, char*, int, OUT_GOING_DATA_TYPE) {}, lumo::kTbPcmu);
}

void AacEncodeAndDecode() {
  std::unique_ptr<AudioEncoder> enc(AudioEncoder::Create(lumo::kTbAac48));
  ASSERT_TRUE(enc);
  std::unique_ptr<AudioDecoder> dec(AudioDecoder::Create(lumo::kTbAac48));
  ASSERT_TRUE(dec);
  const auto pcm = audiotest::Sine(48000, {1000}, 8000, 480 * 20);
  std::vector<uint8_t> out(enc->MaxEncodedBytes());
  std::vector<int16_t> decoded(4096);
  for (int b = 0; b < 20; ++b) {
    // Room on the way in, encoded size on the way out, so it is set again for every block.
    uint16_t bytes = static_cast<uint16_t>(out.size());
    uint32_t ts = 0;
    enc->Encode(0, pcm.data() + 480 * b, 480, bytes, out.data(), ts);
    // The encoder takes 1024 samples per frame, so calls of 480 often give nothing: after two
    // blocks only 960 samples are in.
    if (bytes == 0) continue;
    uint16_t decoded_bytes = static_cast<uint16_t>(decoded.size() * 2);
    dec->Decode(out.data(), bytes, 48000, decoded_bytes, decoded.data());
  }
}

// Bytes of 0x55 hold no ADTS sync word, so the decoder cannot start. The single Decode call logs
// both the first failure (info) and the repeated one (warning), checked by two separate cases.
void AacDecodeGarbage() {
  std::unique_ptr<AudioDecoder> dec(AudioDecoder::Create(lumo::kTbAac48));
  ASSERT_TRUE(dec);
  const std::vector<uint8_t> junk(100, 0x55);
  std::vector<int16_t> decoded(4096);
  uint16_t decoded_bytes = static_cast<uint16_t>(decoded.size() * 2);
  dec->Decode(junk.data(), 100, 48000, decoded_bytes, decoded.data());
}

// Texts are matched as substrings. One that ends in "\n" also pins the end of the line; one
// without it leaves out a tail that varies, such as the address after "imp:0x".
const LogCase kCases[] = {
    {"EncoderCreated",
     [] { std::unique_ptr<AudioEncoder>(AudioEncoder::Create(lumo::kTbPcmu)); },
     {"createImp: create encoder ac:PCMU 8000 160 1 imp:0x",
      "initMembers: PCMU param: 8000 1 pcm4enc:160 enc:160 8000 2 2 64000\n"},
     rtc::LS_INFO},
    {"EncoderNotSupported",
     [] { std::unique_ptr<AudioEncoder>(AudioEncoder::Create(lumo::kTbIlbc)); },
     {"createImp: encoder not supported.ac:ILBC 8000 240 1\n"},
     rtc::LS_ERROR},
    {"DecoderCreated",
     [] { std::unique_ptr<AudioDecoder>(AudioDecoder::Create(lumo::kTbPcmu)); },
     {"createImp: create decoder ac:PCMU 8000 160 1 imp:0x"},
     rtc::LS_INFO},
    {"DecoderNotSupported",
     [] { std::unique_ptr<AudioDecoder>(AudioDecoder::Create(lumo::kTbIsac16)); },
     {"createImp: decoder not supported.ac:ISAC 16000 480 1\n"},
     rtc::LS_ERROR},
    {"TranscoderLifeAndResampler",
     TranscodeOnePacket,
     {"SWAudioTranscoder: buff len pcm dec:65535 res:320 mts:160 enc:320 10ms:160 out enc "
      "max:160\n",
      "SetListener: set cb\n", "Resample: resampler src: 16000 1 dst:8000 1\n",
      "SetListener: clr cb\n",
      "~SWAudioTranscoder:  release trans: dec in-1 out-1 enc in-1 out-1\n"},
     rtc::LS_INFO},
    {"GainFunction",
     [] {
       // Built directly from a decoder and an encoder, both of which the transcoder takes over,
       // because the case calls SetGainFunc on the concrete class.
       std::unique_ptr<AudioDecoder> dec(AudioDecoder::Create(lumo::kTbPcmu));
       std::unique_ptr<AudioEncoder> enc(AudioEncoder::Create(lumo::kTbPcmu));
       SWAudioTranscoder t(std::move(dec), std::move(enc));
       t.SetGainFunc([](int16_t*, uint16_t) {});
       t.SetGainFunc(nullptr);
     },
     {"SetGainFunc: set gain\n", "SetGainFunc: clr gain\n"},
     rtc::LS_INFO},
    {"InvalidGain",
     GainTwice,
     {"SetGain: invalid gain:0.2 must range in[0.2f, 5.0f]\n"},
     rtc::LS_WARNING},
    {"GainChangeAndRebuild",
     GainTwice,
     {"SetGain: gain old:1 new:2\n", "resetCodec: audio payload:0\n"},
     rtc::LS_INFO},
    {"ResamplerRefusesRate",
     [] {
       // 22050 Hz gives 220.5 samples in 10 ms, which is no whole block. The pointers and capacity
       // are valid, so the call gets as far as Prepare, where the refusal is logged.
       AudioResamplerImp2 resampler(16000, 22050, 1);  // output off the 10 ms grid
       std::vector<int16_t> in(160), out(441);
       resampler.Resample10Msec(in.data(), out.data(), 441);
     },
     {"Resample10Msec: InitializeIfNeeded failed. src: 16000 dst:22050 1\n"},
     rtc::LS_ERROR},
    {"RtpOutput",
     RtpWithPayloadType,
     {"AudioTrans2Rtp: \n", "SetPayloadType: audio_payload_ = 10000 payload = 96\n",
      "AudioRtpSender: audio_payload_ = 0 pltype = 0\n", "SetRtpDataCb: audio_payload_ = 96\n",
      "setAudioPayload: audio_payload_ = 0 payload = 96\n", "~AudioTrans2Rtp: \n"},
     rtc::LS_INFO},
    {"AacCodecs",
     AacEncodeAndDecode,
     {"aac encoder inited. input_samples_=1024 max_encoded_bytes_=775 config: "
      "sample_rate=48000",
      "InitDecoderByEncodedData: faacDecInit faaDecodedSamplerate = 48000, faaDecodedChannels = "},
     rtc::LS_INFO},
    {"AacRefusedRate",
     [] {
       // Only the rate differs from the codec that AacEncodeAndDecode opens successfully, so the
       // failure comes down to the rate.
       AudioCodecInst codec = lumo::kTbAac48;
       codec.plfreq = 22050;
       std::unique_ptr<AudioEncoder>(AudioEncoder::Create(codec));
     },
     {"aac encoder open failed. config: sample_rate = 22050"},
     rtc::LS_ERROR},
    {"AacGarbageFirstTry", AacDecodeGarbage, {"faacDecDecode, error = "}, rtc::LS_INFO},
    {"AacGarbageGivesUp",
     AacDecodeGarbage,
     {"faacDecDecode failed again, error = "},
     rtc::LS_WARNING},
};

class AudioLogLineTest : public ::testing::TestWithParam<LogCase> {
 protected:
  void SetUp() override {
    rtc::LogMessage::ResetForTesting();
    // Three sinks with rising thresholds: a warning reaches info_ and warning_ but not error_.
    // SeverityOf depends on this nesting and therefore asks the strictest first.
    info_.emplace(rtc::LS_INFO);
    warning_.emplace(rtc::LS_WARNING);
    error_.emplace(rtc::LS_ERROR);
  }
  void TearDown() override { rtc::LogMessage::ResetForTesting(); }

  // "0x" and hex digits, then ": ".
  static bool IsAddressPrefix(const std::string& s) {
    // Five is the shortest prefix: "0x", one digit and ": ". Testing the size first also keeps
    // size() - 2 from wrapping below zero.
    if (s.size() < 5 || s.compare(0, 2, "0x") != 0 || s.compare(s.size() - 2, 2, ": ") != 0) {
      return false;
    }
    // The first character that is no hex digit must be the final colon: in "0x1f: " that is index
    // 4, and 6 - 2 = 4.
    return s.find_first_not_of("0123456789abcdef", 2) == s.size() - 2;
  }
  // True when a line of `sink` is the object's address, ": " and `text`.
  static bool Has(const std::optional<LogCapture>& sink, const std::string& text) {
    for (const std::string& line : sink->lines()) {
      const size_t pos = line.find(text);
      // Nothing but the address may stand before the text, so an expected line logged with a
      // function name has to include that name.
      if (pos != std::string::npos && IsAddressPrefix(line.substr(0, pos))) return true;
    }
    return false;
  }
  // The severity the line was logged at: the strictest sink that got it.
  rtc::LoggingSeverity SeverityOf(const std::string& text) const {
    if (Has(error_, text)) return rtc::LS_ERROR;
    if (Has(warning_, text)) return rtc::LS_WARNING;
    if (Has(info_, text)) return rtc::LS_INFO;
    // No row expects LS_NONE, so a line that was never logged fails the comparison.
    return rtc::LS_NONE;
  }

  std::optional<LogCapture> info_, warning_, error_;
};

TEST_P(AudioLogLineTest, TextSeverityAndPrefix) {
  // A failed ASSERT inside an action returns from that action only; the checks below still run and
  // report the lines it did not reach.
  GetParam().action();
  std::string all;
  for (const std::string& line : info_->lines()) all += line;
  // Each text is looked up on its own: order is not checked and extra lines are allowed.
  for (const std::string& text : GetParam().lines) {
    EXPECT_EQ(SeverityOf(text), GetParam().severity) << "line: " << text << "\nlog:\n" << all;
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, AudioLogLineTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zarvo
