// The per-packet cost of the sending side without the network: SRTP
// protection of one packet, and a whole access unit made into protected
// RTP packets in reused buffers (payloader, history, SRTP), as the sender
// does before its one system call per frame.
#include <benchmark/benchmark.h>

#include <random>

#include "janus/webrtc/packet_batch.h"
#include "janus/webrtc/rtp_history.h"
#include "janus/webrtc/srtp_session.h"
#include "rtp/rtp_packet.h"

namespace lumo {
namespace janus {
namespace {

std::unique_ptr<SrtpSession> session(
    SrtpSession::Suite suite = SrtpSession::Suite::kAesCm128HmacSha1_80) {
  uint8_t material[30];
  std::mt19937 random(7);
  for (uint8_t& b : material) b = static_cast<uint8_t>(random());
  return SrtpSession::create(suite, material, material + SrtpSession::kMasterKeySize);
}

// range(1): 0 AES-CM with HMAC-SHA1, 1 AES-GCM.
SrtpSession::Suite suiteOf(int64_t arg) {
  return arg == 1 ? SrtpSession::Suite::kAeadAes128Gcm : SrtpSession::Suite::kAesCm128HmacSha1_80;
}

void BM_SrtpProtectRtp(benchmark::State& state) {
  auto srtp = session(suiteOf(state.range(1)));
  const size_t payload = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> packet;
  packet.reserve(PacketBatch::kCapacity);
  uint16_t sequence = 0;
  for (auto _ : state) {
    packet.assign(kRtpHeaderSize + payload, 0x5a);
    writeRtpHeader(RtpHeader{false, 96, sequence++, 0, 0x11223344}, packet.data());
    if (!srtp->protectRtp(&packet)) state.SkipWithError("protect failed");
    benchmark::DoNotOptimize(packet.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload));
}
BENCHMARK(BM_SrtpProtectRtp)->ArgsProduct({{100, 1200}, {0, 1}});

// Unprotecting a received packet, as every subscription does; packets are
// protected ahead in runs of 1024 outside the timing.
void BM_SrtpUnprotectRtp(benchmark::State& state) {
  const SrtpSession::Suite suite = suiteOf(state.range(1));
  auto out = session(suite);
  auto in = session(suite);
  const size_t payload = static_cast<size_t>(state.range(0));
  std::vector<std::vector<uint8_t>> packets(1024);
  size_t next = packets.size();
  uint16_t sequence = 0;
  for (auto _ : state) {
    if (next == packets.size()) {
      state.PauseTiming();
      for (std::vector<uint8_t>& packet : packets) {
        packet.assign(kRtpHeaderSize + payload, 0x5a);
        writeRtpHeader(RtpHeader{false, 96, sequence++, 0, 0x11223344}, packet.data());
        out->protectRtp(&packet);
      }
      next = 0;
      state.ResumeTiming();
    }
    std::vector<uint8_t>& packet = packets[next++];
    int size = static_cast<int>(packet.size());
    if (!in->unprotectRtp(packet.data(), &size)) state.SkipWithError("unprotect failed");
    benchmark::DoNotOptimize(packet.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * payload));
}
BENCHMARK(BM_SrtpUnprotectRtp)->ArgsProduct({{1200}, {0, 1}});

// A 5 kB P-frame: about what 1 Mbit/s at 25 frames/s gives.
void BM_AccessUnitToProtectedPackets(benchmark::State& state) {
  std::vector<uint8_t> unit = {0, 0, 0, 1, 0x09, 0x30, 0, 0, 0, 1, 0x41};
  unit.resize(5000, 0x77);
  auto srtp = session();
  H264Payloader payloader(H264Payloader::Options{kMaxRtpPayload, true, true});
  PacketBatch batch;
  RtpHistory history(1024, 1 << 20);
  uint16_t sequence = 0;
  for (auto _ : state) {
    batch.clear();
    PacketBatchPayloads payloads(&batch, kRtpHeaderSize);
    payloader.packetize(unit.data(), unit.size(), &payloads);
    for (size_t i = 0; i < batch.size(); ++i) {
      writeRtpHeader(RtpHeader{i + 1 == batch.size(), 96, sequence, 0, 0x11223344},
                     batch[i].data());
      history.store(sequence++, batch[i].data(), batch[i].size());
      srtp->protectRtp(&batch[i]);
    }
    benchmark::DoNotOptimize(batch[0].data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_AccessUnitToProtectedPackets);

}  // namespace
}  // namespace janus
}  // namespace lumo
