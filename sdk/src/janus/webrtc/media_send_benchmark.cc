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

std::unique_ptr<SrtpSession> session() {
  uint8_t material[30];
  std::mt19937 random(7);
  for (uint8_t& b : material) b = static_cast<uint8_t>(random());
  return SrtpSession::create(material, material + SrtpSession::kMasterKeySize);
}

void BM_SrtpProtectRtp(benchmark::State& state) {
  auto srtp = session();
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
BENCHMARK(BM_SrtpProtectRtp)->Arg(100)->Arg(1200);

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
