// An Opus encoder for a microphone that may play a file in a loop, as a
// load test's does. Every 20 ms block is encoded, but once the stream has
// for a second (kSettledBlocks) produced exactly the packets it produced
// for the same blocks before (same block, same block before it), the
// encoder has settled into the loop: from then on those packets are sent
// again instead of encoding the blocks again, which is what encoding them
// would give. Besides the blocks whose last two encodings matched, that
// holds for every packet made since the encoder last took up the stream
// (its run): the rest of the first pass, and the blocks of the second whose
// first encoding, from a cold encoder, differed. A block kept from an
// earlier run whose encodings differed ends the replay. Some inputs never settle so: a tone
// periodic on the block grid is the same block over and over, which the encoder's state answers
// with ever different packets. Once the blocks themselves have repeated for
// kRepeatedBlocks in a row, the packets last made for them are replayed
// too: packets the encoder made for the same audio, not bit for bit what
// encoding it again would give. The first block that does not match ends
// the replay: the encoder first takes the last blocks it skipped
// (kRewarmBlocks) so that its state follows the stream again, then encodes
// as usual.
// Bounded: once kMaxBytes of blocks and packets are kept, new blocks are
// encoded without being kept.
#ifndef SDK_AUDIO_LOOPING_OPUS_ENCODER_H_
#define SDK_AUDIO_LOOPING_OPUS_ENCODER_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "audio/opus_encoder.h"

namespace lumo {

class LoopingOpusEncoder {
 public:
  using Packet = std::shared_ptr<const std::vector<uint8_t>>;
  static constexpr int kSettledBlocks = 50;
  static constexpr int kRepeatedBlocks = 500;
  static constexpr size_t kRewarmBlocks = 4;
  static constexpr size_t kMaxBytes = 4 * 1024 * 1024;

  // Null for a rate or channel count libopus does not take.
  static std::unique_ptr<LoopingOpusEncoder> create(int sampleRate, int channels);

  int sampleRate() const { return encoder_->sampleRate(); }
  int channels() const { return encoder_->channels(); }
  // Interleaved samples of one block (20 ms, every channel).
  size_t blockSamples() const {
    return encoder_->samplesPerPacket() * static_cast<size_t>(encoder_->channels());
  }

  // The packet of the stream's next block of blockSamples() samples; null
  // when the encoding fails.
  Packet encode(const int16_t* block);

  bool replaying() const { return replaying_; }
  size_t blocksKept() const { return entries_.size(); }

 private:
  struct Entry {
    uint64_t previous;           // hash of the block before it
    std::vector<int16_t> block;  // compared in full: a hash match is not enough
    Packet packet;               // of its last encoding
    bool settled = false;        // its last two encodings gave the same packet
    uint64_t run = 0;            // the encoder's run that made the packet
  };

  explicit LoopingOpusEncoder(std::unique_ptr<OpusPacketEncoder> encoder);
  Entry* lookup(uint64_t key, const int16_t* block);
  Packet encodeAndKeep(uint64_t key, uint64_t hash, const int16_t* block);
  void rewarm();

  std::unique_ptr<OpusPacketEncoder> encoder_;
  std::unordered_map<uint64_t, Entry> entries_;  // by the block's and its predecessor's hash
  uint64_t previous_ = 0;                        // hash of the stream's last block
  int settledRun_ = 0;   // blocks in a row whose encoding repeated the kept packet
  int repeatedRun_ = 0;  // blocks in a row that were kept before
  bool replaying_ = false;
  uint64_t run_ = 0;  // counts the runs of unbroken encoding (rewarm() and failures end one)
  bool replayingRepeats_ = false;             // the replay follows repeatedRun_, not settledRun_
  std::deque<std::vector<int16_t>> skipped_;  // the last blocks replayed, for rewarm()
  size_t bytes_ = 0;
};

}  // namespace lumo

#endif  // SDK_AUDIO_LOOPING_OPUS_ENCODER_H_
