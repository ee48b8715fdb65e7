// Round trips of the kit's audio codecs through independent peers: FFmpeg's
// own codecs (libavcodec and the ffmpeg program) and libopus used directly.
#include <gtest/gtest.h>
#include <opus/opus.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio_signal_testutil.h"
#include "modules/audio_coding/codecs/aac/audio_decoder_aac.h"
#include "modules/audio_coding/codecs/aac/audio_encoder_aac.h"
#include "modules/audio_coding/codecs/audio_decoder_factory.h"
#include "modules/audio_coding/codecs/g711/audio_encoder_g711.h"
#include "modules/audio_coding/codecs/g722/audio_encoder_g722.h"
#include "modules/audio_coding/codecs/opus/audio_encoder_opus.h"
#include "modules/audio_coding/codecs/pcm16b/audio_encoder_pcm16b.h"
#include "rtc_base/logging.h"

namespace webrtc {
namespace {

using audiotest::Sine;
using audiotest::ToneSnrDb;
using Packet = std::vector<uint8_t>;
using Packets = std::vector<Packet>;

CodecInst Inst(int pltype, const char* name, int rate, int pacsize, int channels, int bitrate) {
  CodecInst inst{};
  inst.pltype = pltype;
  snprintf(inst.plname, sizeof(inst.plname), "%s", name);
  inst.plfreq = rate;
  inst.pacsize = pacsize;
  inst.channels = channels;
  inst.rate = bitrate;
  return inst;
}

// Feeds pcm through the encoder in 10 ms blocks; collects packets and their
// timestamps.
Packets EncodeAll(AudioEncoder& encoder, const std::vector<int16_t>& pcm,
                  std::vector<uint32_t>* timestamps = nullptr) {
  const size_t block = static_cast<size_t>(encoder.SampleRateHz() / 100) * encoder.NumChannels();
  std::vector<uint8_t> out(encoder.MaxEncodedBytes());
  Packets packets;
  uint32_t ts = 0;
  for (size_t off = 0; off + block <= pcm.size(); off += block) {
    const auto info =
        encoder.Encode(ts, pcm.data() + off, block / encoder.NumChannels(), out.size(), out.data());
    ts += encoder.RtpTimestampRateHz() / 100;
    if (info.encoded_bytes == 0) continue;
    packets.emplace_back(out.begin(), out.begin() + info.encoded_bytes);
    if (timestamps) timestamps->push_back(info.encoded_timestamp);
  }
  return packets;
}

std::vector<int16_t> DecodeAll(AudioDecoder& decoder, const Packets& packets, int rate) {
  std::vector<int16_t> pcm;
  std::vector<int16_t> buf(8192);
  for (const auto& p : packets) {
    const int n = decoder.Decode(p.data(), p.size(), rate, buf.size() * 2, buf.data(), nullptr);
    if (n > 0) pcm.insert(pcm.end(), buf.begin(), buf.begin() + n);
  }
  return pcm;
}

struct G711Case {
  const char* name;
  NetEqDecoder mono;
  NetEqDecoder stereo;
  AVCodecID ffmpeg_id;
};

class G711Test : public ::testing::TestWithParam<G711Case> {
 protected:
  std::unique_ptr<AudioEncoderMutable> MakeEncoder(int channels) {
    const CodecInst inst = Inst(0, GetParam().name, 8000, 160, channels, 64000);
    return std::string(GetParam().name) == "PCMU" ? AudioEncoderMutablePcmU::Create(inst)
                                                  : AudioEncoderMutablePcmA::Create(inst);
  }
};

TEST_P(G711Test, OursDecodedByFfmpegKeepsChannels) {
  auto encoder = MakeEncoder(2);
  ASSERT_TRUE(encoder);
  EXPECT_EQ(encoder->Num10MsFramesInNextPacket(), 2);
  EXPECT_EQ(encoder->MaxEncodedBytes(), 320u);
  const auto pcm = Sine(8000, {500, 1300}, 12000, 8000);
  const Packets packets = EncodeAll(*encoder, pcm);
  ASSERT_EQ(packets.size(), 50u);
  const auto decoded = audiotest::FfmpegDecode(GetParam().ffmpeg_id, 8000, 2, packets);
  ASSERT_EQ(decoded.size(), pcm.size());
  EXPECT_GT(ToneSnrDb(decoded, 2, 0, 8000, 500, 0), 30);
  EXPECT_GT(ToneSnrDb(decoded, 2, 1, 8000, 1300, 0), 30);
}

TEST_P(G711Test, FfmpegEncodedDecodedByOurs) {
  const auto pcm = Sine(8000, {700}, 15000, 8000);
  const Packets packets = audiotest::FfmpegEncode(GetParam().ffmpeg_id, 8000, 1, pcm, 160);
  ASSERT_FALSE(packets.empty());
  std::unique_ptr<AudioDecoder> decoder(CreateAudioDecoder(GetParam().mono));
  ASSERT_TRUE(decoder);
  ASSERT_EQ(decoder->Init(), 0);
  const auto decoded = DecodeAll(*decoder, packets, 8000);
  ASSERT_EQ(decoded.size(), pcm.size());
  EXPECT_GT(ToneSnrDb(decoded, 1, 0, 8000, 700, 0), 30);
  std::unique_ptr<AudioDecoder> stereo(CreateAudioDecoder(GetParam().stereo));
  ASSERT_TRUE(stereo);
  EXPECT_EQ(stereo->Channels(), 2u);
}

// Decoding is one fixed table: bit-exact with FFmpeg. Encoding differs only
// near segment edges, where FFmpeg rounds to the nearer level and we keep the
// G.711 decision value at the edge: then the codes must be neighbours.
TEST_P(G711Test, EveryCodeAndSampleAgreesWithFfmpeg) {
  Packet codes(256);
  for (int i = 0; i < 256; ++i) codes[i] = static_cast<uint8_t>(i);
  std::unique_ptr<AudioDecoder> decoder(CreateAudioDecoder(GetParam().mono));
  EXPECT_EQ(DecodeAll(*decoder, {codes}, 8000),
            audiotest::FfmpegDecode(GetParam().ffmpeg_id, 8000, 1, {codes}));

  std::vector<int16_t> all(65536);
  for (int i = 0; i < 65536; ++i) all[i] = static_cast<int16_t>(i - 32768);
  all.push_back(32767);  // whole 20 ms packets: 65600 samples
  all.resize(65600, 0);
  Packet theirs;
  for (const auto& p : audiotest::FfmpegEncode(GetParam().ffmpeg_id, 8000, 1, all, 80)) {
    theirs.insert(theirs.end(), p.begin(), p.end());
  }
  auto encoder = MakeEncoder(1);
  Packet ours;
  for (const auto& p : EncodeAll(*encoder, all)) ours.insert(ours.end(), p.begin(), p.end());
  ASSERT_EQ(ours.size(), all.size());
  ASSERT_EQ(theirs.size(), all.size());
  // Codes in level order: µ-law inverts all bits, A-law toggles 0x55 (sign aside).
  const uint8_t mask = GetParam().ffmpeg_id == AV_CODEC_ID_PCM_MULAW ? 0x7F : 0x55;
  int mismatches = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    if (ours[i] == theirs[i]) continue;
    ++mismatches;
    const int a = (ours[i] ^ mask) & 0x7F, b = (theirs[i] ^ mask) & 0x7F;
    ASSERT_EQ(ours[i] & 0x80, theirs[i] & 0x80) << "sample " << all[i];
    ASSERT_EQ(std::abs(a - b), 1) << "sample " << all[i];
  }
  EXPECT_LT(mismatches, 1312);  // under 2 % of the samples
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, G711Test,
    ::testing::Values(G711Case{"PCMU", NetEqDecoder::kDecoderPCMu, NetEqDecoder::kDecoderPCMu_2ch,
                               AV_CODEC_ID_PCM_MULAW},
                      G711Case{"PCMA", NetEqDecoder::kDecoderPCMa, NetEqDecoder::kDecoderPCMa_2ch,
                               AV_CODEC_ID_PCM_ALAW}),
    [](const auto& info) { return std::string(info.param.name); });

// RTP payloads of payload type `pt` from a pcap capture (Ethernet or raw IPv4
// link, IPv4/UDP).
Packets RtpPayloadsFromPcap(const std::vector<uint8_t>& file, int pt) {
  Packets payloads;
  if (file.size() < 24) return payloads;
  auto le32 = [&](size_t off) {
    return uint32_t(file[off]) | (file[off + 1] << 8) | (file[off + 2] << 16) |
           (uint32_t(file[off + 3]) << 24);
  };
  const uint32_t link = le32(20);
  const size_t link_header = link == 1 ? 14 : 0;
  for (size_t off = 24; off + 16 <= file.size();) {
    const size_t caplen = le32(off + 8);
    const size_t rec = off + 16;
    off = rec + caplen;
    if (off > file.size()) break;
    const size_t ip = rec + link_header;
    if (ip + 20 > off || (file[ip] >> 4) != 4 || file[ip + 9] != 17) continue;
    const size_t udp = ip + (file[ip] & 0x0F) * 4;
    const size_t rtp = udp + 8;
    if (rtp + 12 > off || (file[rtp] >> 6) != 2 || (file[rtp + 1] & 0x7F) != pt) continue;
    const size_t payload = rtp + 12 + (file[rtp] & 0x0F) * 4;
    if (payload < off) payloads.emplace_back(file.begin() + payload, file.begin() + off);
  }
  return payloads;
}

TEST(G711Test, RealCaptureDecodesBitExactLikeFfmpeg) {
  const std::string path = audiotest::TestDataDir() + "/g711a-rtp.pcap";
  const auto file = audiotest::ReadFile(path);
  if (file.empty()) GTEST_SKIP() << "test media not found: " << path;
  const Packets payloads = RtpPayloadsFromPcap(file, 8);
  ASSERT_GT(payloads.size(), 200u);
  std::unique_ptr<AudioDecoder> decoder(CreateAudioDecoder(NetEqDecoder::kDecoderPCMa));
  const auto ours = DecodeAll(*decoder, payloads, 8000);
  EXPECT_EQ(ours.size(), payloads.size() * 240);  // 30 ms packets
  EXPECT_EQ(ours, audiotest::FfmpegDecode(AV_CODEC_ID_PCM_ALAW, 8000, 1, payloads));
}

TEST(Pcm16BTest, WritesNetworkByteOrderReadByFfmpeg) {
  auto encoder = AudioEncoderMutablePcm16B::Create(Inst(108, "L16", 16000, 320, 1, 256000));
  ASSERT_TRUE(encoder);
  const auto pcm = Sine(16000, {1000}, 20000, 3200);
  const Packets packets = EncodeAll(*encoder, pcm);
  ASSERT_EQ(packets.size(), 10u);
  EXPECT_EQ(packets[0].size(), 640u);
  EXPECT_EQ(audiotest::FfmpegDecode(AV_CODEC_ID_PCM_S16BE, 16000, 1, packets), pcm);
}

TEST(Pcm16BTest, RefusesRatesOffTheTenMillisecondGrid) {
  EXPECT_FALSE(AudioEncoderMutablePcm16B::Create(Inst(108, "L16", 16000, 100, 1, 256000)));
  EXPECT_FALSE(AudioEncoderMutablePcm16B::Create(Inst(108, "L16", 22050, 441, 1, 256000)));
  EXPECT_TRUE(AudioEncoderMutablePcm16B::Create(Inst(130, "L16", 44100, 441, 1, 705600)));
}

TEST(G722Test, OursDecodedByFfmpegAtSixteenKilohertz) {
  auto encoder = AudioEncoderMutableG722::Create(Inst(9, "G722", 16000, 320, 1, 64000));
  ASSERT_TRUE(encoder);
  EXPECT_EQ(encoder->SampleRateHz(), 16000);
  EXPECT_EQ(encoder->RtpTimestampRateHz(), 8000);
  EXPECT_EQ(encoder->MaxEncodedBytes(), 160u);
  const auto pcm = Sine(16000, {1000}, 12000, 16000);
  std::vector<uint32_t> timestamps;
  const Packets packets = EncodeAll(*encoder, pcm, &timestamps);
  ASSERT_EQ(packets.size(), 50u);
  EXPECT_EQ(packets[0].size(), 160u);
  EXPECT_EQ(timestamps[1] - timestamps[0], 160u);  // 20 ms on the 8 kHz RTP clock
  const auto decoded = audiotest::FfmpegDecode(AV_CODEC_ID_ADPCM_G722, 16000, 1, packets);
  ASSERT_EQ(decoded.size(), pcm.size());
  EXPECT_GT(ToneSnrDb(decoded, 1, 0, 16000, 1000, 800), 25);
}

TEST(G722Test, FfmpegProgramEncodedDecodedByOurs) {
  if (!audiotest::HaveFfmpegProgram()) GTEST_SKIP() << "ffmpeg program not installed";
  const std::string path = audiotest::TempPath(".g722");
  ASSERT_TRUE(
      audiotest::RunFfmpeg("-f lavfi -i sine=frequency=1000:sample_rate=16000:duration=1 "
                           "-ac 1 -c:a g722 -f g722 " +
                           path));
  const auto bytes = audiotest::ReadFile(path);
  std::remove(path.c_str());
  ASSERT_EQ(bytes.size(), 8000u);
  Packets packets;
  for (size_t off = 0; off < bytes.size(); off += 160) {
    packets.emplace_back(bytes.begin() + off, bytes.begin() + off + 160);
  }
  std::unique_ptr<AudioDecoder> decoder(CreateAudioDecoder(NetEqDecoder::kDecoderG722));
  ASSERT_EQ(decoder->Init(), 0);
  const auto decoded = DecodeAll(*decoder, packets, 16000);
  ASSERT_EQ(decoded.size(), 16000u);
  EXPECT_GT(ToneSnrDb(decoded, 1, 0, 16000, 1000, 800), 25);
}

TEST(G722Test, DecodesRealRecording) {
  const std::string path = audiotest::TestDataDir() + "/hello-world.g722";
  const auto bytes = audiotest::ReadFile(path);
  if (bytes.empty()) GTEST_SKIP() << "test media not found: " << path;
  std::unique_ptr<AudioDecoder> decoder(CreateAudioDecoder(NetEqDecoder::kDecoderG722));
  ASSERT_EQ(decoder->Init(), 0);
  Packets packets;
  for (size_t off = 0; off < bytes.size(); off += 160) {
    packets.emplace_back(bytes.begin() + off, bytes.begin() + std::min(off + 160, bytes.size()));
  }
  const auto decoded = DecodeAll(*decoder, packets, 16000);
  ASSERT_EQ(decoded.size(), 2 * bytes.size());
  double energy = 0;
  for (int16_t s : decoded) energy += double(s) * s;
  EXPECT_GT(energy / decoded.size(), 1e4);  // speech, not silence
}

TEST(G722Test, StereoHasNoDecoder) {
  EXPECT_EQ(CreateAudioDecoder(NetEqDecoder::kDecoderG722_2ch), nullptr);
  EXPECT_FALSE(AudioEncoderMutableG722::Create(Inst(9, "G722", 16000, 320, 2, 64000)));
}

TEST(OpusTest, OursDecodedByLibopusKeepsChannelOrder) {
  auto encoder = AudioEncoderMutableOpus::Create(Inst(111, "opus", 48000, 960, 2, 64000));
  ASSERT_TRUE(encoder);
  EXPECT_EQ(encoder->Num10MsFramesInNextPacket(), 2);
  const auto pcm = Sine(48000, {440, 1000}, 10000, 48000);
  std::vector<uint32_t> timestamps;
  const Packets packets = EncodeAll(*encoder, pcm, &timestamps);
  ASSERT_EQ(packets.size(), 50u);
  EXPECT_EQ(timestamps[1] - timestamps[0], 960u);

  int error = 0;
  OpusDecoder* dec = opus_decoder_create(48000, 2, &error);
  ASSERT_EQ(error, OPUS_OK);
  std::vector<int16_t> decoded;
  std::vector<int16_t> buf(5760 * 2);
  for (const auto& p : packets) {
    const int n = opus_decode(dec, p.data(), p.size(), buf.data(), 5760, 0);
    ASSERT_EQ(n, 960);
    decoded.insert(decoded.end(), buf.begin(), buf.begin() + 2 * n);
  }
  opus_decoder_destroy(dec);
  EXPECT_GT(ToneSnrDb(decoded, 2, 0, 48000, 440, 4800), 20);
  EXPECT_GT(ToneSnrDb(decoded, 2, 1, 48000, 1000, 4800), 20);
  EXPECT_LT(ToneSnrDb(decoded, 2, 0, 48000, 1000, 4800), 0);  // channels not swapped
}

TEST(OpusTest, FfmpegProgramEncodedDecodedByOurs) {
  if (!audiotest::HaveFfmpegProgram()) GTEST_SKIP() << "ffmpeg program not installed";
  const std::string path = audiotest::TempPath(".opus");
  ASSERT_TRUE(audiotest::RunFfmpeg(
      "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 "
      "-f lavfi -i sine=frequency=1000:sample_rate=48000:duration=1 "
      "-filter_complex [0:a][1:a]join=inputs=2:channel_layout=stereo -c:a libopus -b:a 96k " +
      path));
  const Packets packets = audiotest::ReadAudioPackets(path);
  std::remove(path.c_str());
  ASSERT_GT(packets.size(), 40u);
  std::unique_ptr<AudioDecoder> decoder(CreateAudioDecoder(NetEqDecoder::kDecoderOpus_2ch));
  ASSERT_EQ(decoder->Init(), 0);
  auto decoded = DecodeAll(*decoder, packets, 48000);
  ASSERT_GT(decoded.size(), 2u * 44000);
  decoded.resize(2 * 44000);  // the tone ends before the last, padded packet
  EXPECT_GT(ToneSnrDb(decoded, 2, 0, 48000, 440, 4800), 20);
  EXPECT_GT(ToneSnrDb(decoded, 2, 1, 48000, 1000, 4800), 20);
  EXPECT_LT(ToneSnrDb(decoded, 2, 1, 48000, 440, 4800), 0);
}

TEST(OpusTest, DecodesRealFile) {
  const std::string path = audiotest::TestDataDir() + "/opus-stereo-48k.opus";
  const Packets packets = audiotest::ReadAudioPackets(path);
  if (packets.empty()) GTEST_SKIP() << "test media not found: " << path;
  std::unique_ptr<AudioDecoder> decoder(CreateAudioDecoder(NetEqDecoder::kDecoderOpus_2ch));
  ASSERT_EQ(decoder->Init(), 0);
  const Packets first(packets.begin(), packets.begin() + std::min<size_t>(packets.size(), 200));
  const auto decoded = DecodeAll(*decoder, first, 48000);
  EXPECT_GT(decoded.size(), first.size() * 2 * 480);
}

AudioEncoderSoftwareAac::Config AacConfig(int rate, int channels, bool raw) {
  AudioEncoderSoftwareAac::Config config;
  config.sample_rate_hz = rate;
  config.num_channels = channels;
  config.bitrate_bps = 64000 * channels;
  config.payload_type = 116;
  config.raw = raw;
  return config;
}

TEST(AacTest, StartUpDelayThenTimestampsPerFrame) {
  auto encoder = AudioEncoderSoftwareAac::Create(AacConfig(48000, 1, false));
  ASSERT_TRUE(encoder);
  EXPECT_EQ(encoder->Num10MsFramesInNextPacket(), -1);
  const auto pcm = Sine(48000, {1000}, 10000, 4800);
  std::vector<uint8_t> out(encoder->MaxEncodedBytes());
  std::vector<uint32_t> timestamps;
  int first_output_block = -1;
  for (int b = 0; b < 10; ++b) {
    const auto info = encoder->Encode(0, pcm.data() + b * 480, 480, out.size(), out.data());
    if (info.encoded_bytes == 0) continue;
    if (first_output_block < 0) first_output_block = b;
    timestamps.push_back(info.encoded_timestamp);
    EXPECT_EQ(out[0], 0xFF);  // ADTS sync word
    EXPECT_EQ(out[1] & 0xF0, 0xF0);
  }
  EXPECT_GE(first_output_block, 2);  // 1024 samples need three 10 ms blocks, plus codec delay
  ASSERT_GE(timestamps.size(), 1u);
  EXPECT_EQ(timestamps[0], 1024u);
  if (timestamps.size() > 1) {
    EXPECT_EQ(timestamps[1], 2048u);
  }
}

// Output room too small for a packet loses that packet, not the encoder.
TEST(AacTest, TooSmallOutputLosesOnlyThosePackets) {
  auto encoder = AudioEncoderSoftwareAac::Create(AacConfig(48000, 1, false));
  ASSERT_TRUE(encoder);
  const auto pcm = Sine(48000, {1000}, 10000, 48000);
  std::vector<uint8_t> out(encoder->MaxEncodedBytes());
  for (size_t room : {size_t{4}, out.size()}) {
    int packets = 0;
    for (int b = 0; b < 30; ++b) {
      const auto info = encoder->Encode(0, pcm.data() + b * 480, 480, room, out.data());
      if (info.encoded_bytes > 0) ++packets;
    }
    if (room == 4) {
      EXPECT_EQ(packets, 0);
    } else {
      EXPECT_GE(packets, 12) << "room " << room;  // 30 blocks hold 14 frames
    }
  }
}

TEST(AacTest, AdtsDecodedByFfmpegKeepsChannelOrder) {
  auto encoder = AudioEncoderSoftwareAac::Create(AacConfig(48000, 2, false));
  ASSERT_TRUE(encoder);
  const auto pcm = Sine(48000, {440, 1000}, 10000, 48000);
  const Packets packets = EncodeAll(*encoder, pcm);
  ASSERT_GT(packets.size(), 40u);
  const auto decoded = audiotest::FfmpegDecode(AV_CODEC_ID_AAC, 48000, 2, packets);
  ASSERT_GT(decoded.size(), 40000u);
  EXPECT_GT(ToneSnrDb(decoded, 2, 0, 48000, 440, 4800), 20);
  EXPECT_GT(ToneSnrDb(decoded, 2, 1, 48000, 1000, 4800), 20);
}

struct AdtsCase {
  const char* name;
  int rate;
  int channels;
  NetEqDecoder type;
};

class AacAdtsTest : public ::testing::TestWithParam<AdtsCase> {};

// ADTS written by the ffmpeg program decodes to exactly the samples the
// ffmpeg program decodes from the same file.
TEST_P(AacAdtsTest, FfmpegProgramAdtsDecodesLikeFfmpeg) {
  if (!audiotest::HaveFfmpegProgram()) GTEST_SKIP() << "ffmpeg program not installed";
  const AdtsCase& c = GetParam();
  const std::string aac = audiotest::TempPath(".aac");
  const std::string raw = audiotest::TempPath(".s16");
  ASSERT_TRUE(
      audiotest::RunFfmpeg("-f lavfi -i sine=frequency=1000:sample_rate=" + std::to_string(c.rate) +
                           ":duration=1 -ac " + std::to_string(c.channels) + " -c:a aac -b:a " +
                           std::to_string(64 * c.channels) + "k -f adts " + aac));
  ASSERT_TRUE(audiotest::RunFfmpeg("-i " + aac + " -f s16le " + raw));
  const Packets packets = audiotest::SplitAdts(audiotest::ReadFile(aac));
  const auto reference_bytes = audiotest::ReadFile(raw);
  std::remove(aac.c_str());
  std::remove(raw.c_str());
  ASSERT_GT(packets.size(), 5u);
  std::vector<int16_t> reference(reference_bytes.size() / 2);
  std::memcpy(reference.data(), reference_bytes.data(), reference.size() * 2);

  std::unique_ptr<AudioDecoder> decoder(CreateAudioDecoder(c.type));
  ASSERT_EQ(decoder->Init(), 0);
  auto decoded = DecodeAll(*decoder, packets, c.rate);
  EXPECT_EQ(decoded, reference);
  const size_t tone_samples = static_cast<size_t>(c.rate * c.channels * 9 / 10);
  ASSERT_GT(decoded.size(), tone_samples);
  decoded.resize(tone_samples);  // the tone ends before the last, padded frame
  EXPECT_GT(ToneSnrDb(decoded, c.channels, 0, c.rate, 1000, c.rate / 10), 20);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, AacAdtsTest,
    ::testing::Values(AdtsCase{"mono16k", 16000, 1, NetEqDecoder::kDecoderAAC_16kHz},
                      AdtsCase{"stereo32k", 32000, 2, NetEqDecoder::kDecoderAAC_32kHz_2ch},
                      AdtsCase{"mono44k", 44100, 1, NetEqDecoder::kDecoderAAC_44100Hz},
                      AdtsCase{"stereo48k", 48000, 2, NetEqDecoder::kDecoderAAC_48kHz_2ch},
                      AdtsCase{"mono22k", 22050, 1, NetEqDecoder::kDecoderAAC_48kHz}),
    [](const ::testing::TestParamInfo<AdtsCase>& info) { return std::string(info.param.name); });

TEST(AacTest, RawAccessUnitsDecodedWithRateHint) {
  auto encoder = AudioEncoderSoftwareAac::Create(AacConfig(16000, 1, true));
  ASSERT_TRUE(encoder);
  const auto pcm = Sine(16000, {1000}, 10000, 16000);
  const Packets packets = EncodeAll(*encoder, pcm);
  ASSERT_GT(packets.size(), 10u);
  EXPECT_NE(packets[0][0], 0xFF);  // no ADTS header
  std::unique_ptr<AudioDecoder> decoder(CreateAudioDecoder(NetEqDecoder::kDecoderAAC_16kHz));
  ASSERT_EQ(decoder->Init(), 0);
  const auto decoded = DecodeAll(*decoder, packets, 16000);
  EXPECT_GT(decoded.size(), 10000u);
  EXPECT_GT(ToneSnrDb(decoded, 1, 0, 16000, 1000, 3200), 20);
}

TEST(AacTest, GarbageGivesNoSamples) {
  std::unique_ptr<AudioDecoder> decoder(CreateAudioDecoder(NetEqDecoder::kDecoderAAC_48kHz));
  const std::vector<uint8_t> junk(100, 0x55);
  std::vector<int16_t> out(4096);
  EXPECT_LT(decoder->Decode(junk.data(), junk.size(), 48000, out.size() * 2, out.data(), nullptr),
            1);
}

// This header, refused by FAAD2's initialisation, crashed the next decode call
// made on the half-initialised handle.
TEST(AacTest, RefusedFirstPacketIsAnErrorAndTheNextPacketTriesAgain) {
  std::unique_ptr<AudioDecoder> decoder(CreateAudioDecoder(NetEqDecoder::kDecoderAAC_48kHz));
  ASSERT_TRUE(decoder);
  std::vector<uint8_t> bad(512, 0);
  const uint8_t header[] = {0xff, 0xf1, 0x7c, 0x40, 0x08, 0x1f, 0xfc};
  std::copy(std::begin(header), std::end(header), bad.begin());
  std::vector<int16_t> out(8192);
  for (int i = 0; i < 3; ++i) {
    EXPECT_LT(decoder->Decode(bad.data(), bad.size(), 48000, out.size() * 2, out.data(), nullptr),
              1);
  }
  // A good stream afterwards still decodes.
  auto encoder = AudioEncoderSoftwareAac::Create(AacConfig(48000, 1, false));
  ASSERT_TRUE(encoder);
  const Packets packets = EncodeAll(*encoder, Sine(48000, {1000}, 24000, 48000));
  ASSERT_GT(packets.size(), 10u);
  const auto decoded = DecodeAll(*decoder, packets, 48000);
  EXPECT_GT(decoded.size(), 12000u);
}

TEST(IlbcTest, FrameModeFollowsPacketSize) {
  std::unique_ptr<AudioDecoder> decoder(CreateAudioDecoder(NetEqDecoder::kDecoderILBC));
  ASSERT_TRUE(decoder);
  ASSERT_EQ(decoder->Init(), 0);
  std::vector<int16_t> out(2048);
  const struct {
    size_t bytes;
    int samples;
  } cases[] = {{38, 160}, {50, 240}, {76, 320}, {40, -1}};
  for (const auto& c : cases) {
    const std::vector<uint8_t> packet(c.bytes, 0x11);
    EXPECT_EQ(
        decoder->Decode(packet.data(), packet.size(), 8000, out.size() * 2, out.data(), nullptr),
        c.samples)
        << c.bytes << " bytes";
  }
}

TEST(DecoderFactoryTest, TypesWithoutDecoder) {
  for (NetEqDecoder type : {NetEqDecoder::kDecoderISAC, NetEqDecoder::kDecoderISACswb,
                            NetEqDecoder::kDecoderArbitrary}) {
    EXPECT_EQ(CreateAudioDecoder(type), nullptr);
  }
  std::unique_ptr<AudioDecoder> aac(CreateAudioDecoder(NetEqDecoder::kDecoderAAC_48kHz_2ch));
  EXPECT_EQ(aac->Channels(), 2u);
}

TEST(DecoderTest, RefusesOutputThatDoesNotFit) {
  std::unique_ptr<AudioDecoder> decoder(CreateAudioDecoder(NetEqDecoder::kDecoderPCMu));
  const std::vector<uint8_t> packet(160, 0xFF);
  std::vector<int16_t> out(160);
  EXPECT_EQ(decoder->Decode(packet.data(), packet.size(), 8000, 319, out.data(), nullptr), -1);
  EXPECT_EQ(decoder->Decode(packet.data(), packet.size(), 8000, 320, out.data(), nullptr), 160);
}

}  // namespace
}  // namespace webrtc
