/*
 * Encodes a stream block by block and, once it recognises a loop, hands out kept packets instead
 * of running Opus. encode() looks each block up by its own hash and that of the block before it.
 * While replaying, a usable entry supplies the packet; otherwise rewarm() restores the encoder's
 * state and encodeAndKeep() encodes, updates the entry and decides whether replay starts. This
 * state has no lock, so blocks must come in stream order, one call at a time.
 */
#include "audio/looping_opus_encoder.h"

#include <algorithm>
#include <functional>
#include <string_view>

namespace lumo {
namespace {

uint64_t hashBlock(const int16_t* block, size_t samples) {
  return std::hash<std::string_view>()(
      std::string_view(reinterpret_cast<const char*>(block), samples * sizeof(int16_t)));
}

uint64_t combine(uint64_t previous, uint64_t hash) {
  // The mix is not symmetric, so block A after B gets a different key from B after A.
  return hash ^ (previous + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2));
}

}  // namespace

std::unique_ptr<LoopingOpusEncoder> LoopingOpusEncoder::create(int sampleRate, int channels) {
  auto encoder = OpusPacketEncoder::create(sampleRate, channels);
  if (!encoder) return nullptr;
  return std::unique_ptr<LoopingOpusEncoder>(new LoopingOpusEncoder(std::move(encoder)));
}

LoopingOpusEncoder::LoopingOpusEncoder(std::unique_ptr<OpusPacketEncoder> encoder)
    : encoder_(std::move(encoder)) {}

LoopingOpusEncoder::Entry* LoopingOpusEncoder::lookup(uint64_t key, const int16_t* block) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  Entry& entry = it->second;
  // Different pairs of blocks can share a key, so a mismatch here counts as a block not kept.
  if (entry.previous != previous_ || !std::equal(entry.block.begin(), entry.block.end(), block)) {
    return nullptr;
  }
  return &entry;
}

LoopingOpusEncoder::Packet LoopingOpusEncoder::encode(const int16_t* block) {
  const size_t samples = blockSamples();
  const uint64_t hash = hashBlock(block, samples);
  const uint64_t key = combine(previous_, hash);
  if (replaying_) {
    Entry* entry = lookup(key, block);
    if (entry && (entry->settled || entry->run == run_ || replayingRepeats_)) {
      previous_ = hash;
      skipped_.emplace_back(block, block + samples);
      if (skipped_.size() > kRewarmBlocks) skipped_.pop_front();
      return entry->packet;
    }
    rewarm();
  }
  return encodeAndKeep(key, hash, block);
}

// The encoder takes the last blocks it skipped (their packets are not
// sent), so that it encodes the next block as if it had seen the stream.
void LoopingOpusEncoder::rewarm() {
  // Oldest first, as the stream had them: at most four blocks, or 80 ms.
  for (const auto& block : skipped_) encoder_->encode(block.data());
  skipped_.clear();
  // With a new run number, unsettled entries made earlier no longer pass the run test in encode().
  ++run_;
  replaying_ = false;
  replayingRepeats_ = false;
  settledRun_ = 0;
  repeatedRun_ = 0;
}

LoopingOpusEncoder::Packet LoopingOpusEncoder::encodeAndKeep(uint64_t key, uint64_t hash,
                                                             const int16_t* block) {
  std::vector<uint8_t> bytes = encoder_->encode(block);
  // Must come before previous_ is advanced, since lookup() compares the entry with the preceding
  // block's hash.
  Entry* entry = lookup(key, block);
  const uint64_t before = previous_;
  previous_ = hash;
  if (bytes.empty()) {
    ++run_;  // what the encoder's state is after a failure is not known
    settledRun_ = 0;
    repeatedRun_ = 0;
    return nullptr;
  }
  if (entry) {
    entry->run = run_;
    entry->settled = *entry->packet == bytes;
    if (!entry->settled) {
      bytes_ = bytes_ - entry->packet->size() + bytes.size();
      entry->packet = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    }
    settledRun_ = entry->settled ? settledRun_ + 1 : 0;
    ++repeatedRun_;
    // Exact matches take precedence. For one block repeated from the start, the first two calls
    // create entries (their predecessors differ) and the third counts as repeat 1, so repeat 500
    // is call 502 and replay begins with call 503.
    replayingRepeats_ = settledRun_ < kSettledBlocks && repeatedRun_ >= kRepeatedBlocks;
    replaying_ = settledRun_ >= kSettledBlocks || replayingRepeats_;
    return entry->packet;
  }
  settledRun_ = 0;
  repeatedRun_ = 0;
  auto packet = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
  const size_t samples = blockSamples();
  const size_t size = samples * sizeof(int16_t) + packet->size();
  // A key already present here belongs to a colliding entry, which stays; the new block is then
  // sent without being kept.
  if (bytes_ + size <= kMaxBytes && !entries_.count(key)) {
    bytes_ += size;
    entries_.emplace(
        key, Entry{before, std::vector<int16_t>(block, block + samples), packet, false, run_});
  }
  return packet;
}

}  // namespace lumo
