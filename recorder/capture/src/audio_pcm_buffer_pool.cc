#include "plenum/capture/audio_pcm_buffer_pool.h"

#include <algorithm>
#include <bit>

#include "plenum/utils/format.h"

namespace plenum {

namespace {

constexpr double kOversizedMilliseconds = 500;

std::uint32_t clampCapacity(std::uint32_t capacity) { return capacity < 2 ? 1 : capacity; }

// The size class of a capacity: the next power of two at or above it (the
// capacity itself beyond 2^31). Capture paths ask for a slightly different
// frame count on nearly every callback; a miss allocates the class's
// capacity, and any idle buffer between the request and its class serves it,
// so a stream of varying counts settles on a few buffers instead of
// allocating (and keeping) one per count.
std::uint32_t sizeClass(std::uint32_t capacity) {
  if (capacity > (1u << 31)) return capacity;
  return std::bit_ceil(capacity);
}

}  // namespace

AudioPCMBufferLease::AudioPCMBufferLease(std::shared_ptr<AudioPCMBuffer> buffer, std::function<void()> releaseImpl)
    : buffer_(std::move(buffer)), releaseImpl_(std::move(releaseImpl)) {}

AudioPCMBufferLease::~AudioPCMBufferLease() { release(); }

void AudioPCMBufferLease::release() {
  if (auto action = std::exchange(releaseImpl_, nullptr)) action();
}

std::string BufferRequester::label() const { return file + ":" + std::to_string(line) + " " + function; }

AudioPCMBufferPool::FormatKey AudioPCMBufferPool::FormatKey::of(const AudioFormat& format) {
  return FormatKey{format.sampleRate, format.channelCount, format.commonFormat, format.interleaved};
}

AudioPCMBufferPool::AudioPCMBufferPool(PlenumLogger logger, std::int64_t maxPerKey)
    : logger_(std::move(logger)), maxPerKey_(maxPerKey < 2 ? 1 : maxPerKey) {}

std::shared_ptr<AudioPCMBufferPool> AudioPCMBufferPool::create(PlenumLogger logger, std::int64_t maxPerKey,
                                                               bool prewarmDefaults) {
  std::shared_ptr<AudioPCMBufferPool> pool(new AudioPCMBufferPool(std::move(logger), maxPerKey));
  if (prewarmDefaults) {
    AudioFormat planar = AudioFormat::float32Mono(48000);
    AudioFormat interleaved = planar;
    interleaved.interleaved = true;
    pool->prewarm({{planar, 96000, 4}, {interleaved, 512, 4}});
  }
  return pool;
}

AudioPCMBufferLeasePtr AudioPCMBufferPool::checkout(const AudioFormat& format, std::uint32_t frameCapacity,
                                                    const std::optional<BufferRequester>& requester) {
  const FormatKey formatKey = FormatKey::of(format);
  const std::uint32_t capacity = clampCapacity(frameCapacity);
  const std::uint32_t largest = sizeClass(capacity);
  std::shared_ptr<AudioPCMBuffer> reused;
  Key reusedKey;
  {
    std::lock_guard lock(lock_);
    // The smallest idle buffer of the format that holds the request, within
    // the request's size class (keys order by format, then capacity).
    for (auto it = buffers_.lower_bound(Key{formatKey, capacity});
         it != buffers_.end() && it->first.format == formatKey && it->first.frameCapacity <= largest; ++it) {
      if (it->second.empty()) continue;
      reused = std::move(it->second.back());
      it->second.pop_back();
      reusedKey = it->first;
      break;
    }
  }
  if (reused) {
    for (std::size_t i = 0; i < reused->bufferCount(); ++i) reused->setByteSize(i, reused->capacityBytes());
    return leaseFor(std::move(reused), reusedKey);
  }
  auto fresh = allocate(format, capacity, largest, true, requester);
  return fresh ? leaseFor(std::move(fresh), Key{formatKey, largest}) : nullptr;
}

AudioPCMBufferLeasePtr AudioPCMBufferPool::leaseFor(std::shared_ptr<AudioPCMBuffer> buffer, const Key& key) {
  return std::make_shared<AudioPCMBufferLease>(
      buffer, [weak = weak_from_this(), buffer, key] {
        if (auto pool = weak.lock()) pool->giveBack(buffer, key);
      });
}

void AudioPCMBufferPool::giveBack(const std::shared_ptr<AudioPCMBuffer>& buffer, const Key& key) {
  buffer->setFrameLength(0);
  std::lock_guard lock(lock_);
  auto& idle = buffers_[key];
  if (static_cast<std::int64_t>(idle.size()) < maxPerKey_) idle.push_back(buffer);
}

std::shared_ptr<AudioPCMBuffer> AudioPCMBufferPool::allocate(const AudioFormat& format, std::uint32_t capacity,
                                                             std::uint32_t allocated, bool logging,
                                                             const std::optional<BufferRequester>& requester) {
  if (logging) {
    std::string line = "AudioPCMBufferPool miss; allocating new buffer (rate " + formatDouble(format.sampleRate) +
                       ", channels " + std::to_string(format.channelCount) + ", format " +
                       std::string(toString(format.commonFormat)) + ", interleaved " +
                       (format.interleaved ? "true" : "false") + ", capacity " + std::to_string(capacity);
    if (requester) line += ", requested by " + requester->label();
    logger_.warn(line + ")");
    const double milliseconds = static_cast<double>(capacity) / format.sampleRate * 1000;
    if (milliseconds > kOversizedMilliseconds) {
      bool first = false;
      {
        std::lock_guard lock(lock_);
        first = !std::exchange(hasLoggedOversizedAllocationForCurrentRecording_, true);
      }
      if (first) {
        logger_.error("AUDIO PIPELINE ERROR: allocated buffer with duration " + formatDouble(milliseconds) + "ms");
      }
    }
  }
  auto buffer = AudioPCMBuffer::make(format, allocated);
  if (!buffer) {
    logger_.error(requester ? "AudioPCMBufferPool allocation failed (requested by " + requester->label() + ")"
                            : std::string("AudioPCMBufferPool allocation failed"));
  }
  return buffer;
}

void AudioPCMBufferPool::resetOversizedAllocationLog() {
  std::lock_guard lock(lock_);
  hasLoggedOversizedAllocationForCurrentRecording_ = false;
}

void AudioPCMBufferPool::prewarm(const std::vector<PrewarmSpec>& specs) {
  for (const auto& spec : specs) {
    if (spec.count < 1) continue;
    const std::uint32_t capacity = clampCapacity(spec.frameCapacity);
    std::vector<std::shared_ptr<AudioPCMBuffer>> made;
    for (std::int64_t i = 0; i < spec.count; ++i) {
      if (auto buffer = allocate(spec.format, capacity, capacity, false, std::nullopt)) made.push_back(std::move(buffer));
    }
    if (made.empty()) continue;
    std::lock_guard lock(lock_);
    auto& idle = buffers_[Key{FormatKey::of(spec.format), capacity}];
    const std::int64_t room = maxPerKey_ - static_cast<std::int64_t>(idle.size());
    for (std::int64_t i = 0; i < room && i < static_cast<std::int64_t>(made.size()); ++i) idle.push_back(made[i]);
  }
}

std::size_t AudioPCMBufferPool::idleCount(const Key& key) const {
  std::lock_guard lock(lock_);
  auto it = buffers_.find(key);
  return it == buffers_.end() ? 0 : it->second.size();
}

void AudioPCMBufferPool::copyPCMFrames(const AudioPCMBuffer& from, AudioPCMBuffer& to, std::uint32_t startFrame,
                                       std::uint32_t frameCount) {
  const std::uint64_t bytesPerFrame = from.format().bytesPerFrame();
  const std::uint32_t frames = std::min(to.frameCapacity(), frameCount);
  const std::uint64_t offset = static_cast<std::uint64_t>(startFrame) * bytesPerFrame;
  const std::uint64_t budget = static_cast<std::uint64_t>(frames) * bytesPerFrame;
  const std::size_t count = std::min(from.bufferCount(), to.bufferCount());
  std::uint64_t copiedFrames = count > 0 ? frames : 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t available = from.byteSize(i) > offset ? from.byteSize(i) - offset : 0;
    std::uint64_t length = std::min({available, budget, static_cast<std::uint64_t>(to.bufferData(i).size())});
    // Whole frames only, so that the frame length below tells the truth.
    if (bytesPerFrame > 0) length -= length % bytesPerFrame;
    if (length > 0) std::copy_n(from.bufferData(i).data() + offset, length, to.bufferData(i).data());
    to.setByteSize(i, static_cast<std::uint32_t>(length));
    copiedFrames = std::min(copiedFrames, bytesPerFrame > 0 ? length / bytesPerFrame : 0);
  }
  to.setFrameLength(static_cast<std::uint32_t>(copiedFrames));
}

}  // namespace plenum
