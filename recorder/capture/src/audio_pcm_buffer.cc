#include "plenum/capture/audio_pcm_buffer.h"

#include <algorithm>
#include <new>
#include <utility>

namespace plenum {

namespace {

// Larger buffers are refused: 64 MiB per buffer is minutes of audio.
constexpr std::uint64_t kMaxBufferBytes = 64ull << 20;

}  // namespace

AudioPCMBuffer::AudioPCMBuffer(AudioFormat format, std::uint32_t frameCapacity)
    : format_(std::move(format)), frameCapacity_(frameCapacity) {}

std::shared_ptr<AudioPCMBuffer> AudioPCMBuffer::make(const AudioFormat& format, std::uint32_t frameCapacity) {
  if (!format.isValid() || frameCapacity == 0) return nullptr;
  const std::uint64_t bytes = static_cast<std::uint64_t>(frameCapacity) * format.bytesPerFrame();
  if (bytes > kMaxBufferBytes) return nullptr;
  try {
    std::shared_ptr<AudioPCMBuffer> buffer(new AudioPCMBuffer(format, frameCapacity));
    buffer->buffers_.resize(format.bufferCount());
    for (auto& each : buffer->buffers_) {
      each.storage.assign(bytes, std::byte{0});
      each.byteSize = static_cast<std::uint32_t>(bytes);
    }
    return buffer;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void AudioPCMBuffer::setFrameLength(std::uint32_t frames) { frameLength_ = std::min(frames, frameCapacity_); }

std::span<std::byte> AudioPCMBuffer::bufferData(std::size_t index) { return buffers_[index].storage; }

std::span<const std::byte> AudioPCMBuffer::bufferData(std::size_t index) const { return buffers_[index].storage; }

void AudioPCMBuffer::setByteSize(std::size_t index, std::uint32_t bytes) {
  buffers_[index].byteSize = std::min<std::uint32_t>(bytes, static_cast<std::uint32_t>(buffers_[index].storage.size()));
}

float* AudioPCMBuffer::floatChannelData(std::uint32_t channel) {
  return const_cast<float*>(std::as_const(*this).floatChannelData(channel));
}

const float* AudioPCMBuffer::floatChannelData(std::uint32_t channel) const {
  if (format_.commonFormat != AudioCommonFormat::pcmFormatFloat32 || channel >= format_.channelCount) return nullptr;
  if (format_.interleaved) return reinterpret_cast<const float*>(buffers_[0].storage.data()) + channel;
  return reinterpret_cast<const float*>(buffers_[channel].storage.data());
}

}  // namespace plenum
