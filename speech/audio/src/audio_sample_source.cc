#include "hearken/audio_sample_source.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace hearken {
namespace {

// The shared copy rule of every source.
void copyRange(const float* samples, std::int64_t sampleCount, float* destination, std::int64_t offset,
               std::int64_t count) {
  if (count < 1 || sampleCount == 0) return;
  offset = std::max<std::int64_t>(offset, 0);
  if (offset >= sampleCount) return;
  const std::int64_t n = std::min(count, sampleCount - offset);
  std::memmove(destination, samples + offset, static_cast<std::size_t>(n) * sizeof(float));
}

}  // namespace

void ArrayAudioSampleSource::copySamples(float* destination, std::int64_t offset, std::int64_t count) const {
  copyRange(samples_.data(), sampleCount(), destination, offset, count);
}

struct DiskBackedAudioSampleSource::Mapping {
  void* address = nullptr;
  std::size_t length = 0;
  ~Mapping() {
    if (address && length) ::munmap(address, length);
  }
};

DiskBackedAudioSampleSource DiskBackedAudioSampleSource::map(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) throw std::filesystem::filesystem_error("open", file, std::error_code(errno, std::generic_category()));
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    throw std::filesystem::filesystem_error("stat", file, std::error_code(error, std::generic_category()));
  }
  auto mapping = std::make_shared<Mapping>();
  mapping->length = static_cast<std::size_t>(st.st_size);
  if (mapping->length > 0) {
    void* address = ::mmap(nullptr, mapping->length, PROT_READ, MAP_PRIVATE, fd, 0);
    if (address == MAP_FAILED) {
      const int error = errno;
      ::close(fd);
      throw std::filesystem::filesystem_error("mmap", file, std::error_code(error, std::generic_category()));
    }
    mapping->address = address;
  }
  ::close(fd);
  DiskBackedAudioSampleSource source;
  source.sampleCount_ = static_cast<std::int64_t>(mapping->length / floatStride);
  source.mapping_ = std::move(mapping);
  source.file_ = file;
  return source;
}

void DiskBackedAudioSampleSource::copySamples(float* destination, std::int64_t offset, std::int64_t count) const {
  if (!mapping_) return;
  copyRange(static_cast<const float*>(mapping_->address), sampleCount_, destination, offset, count);
}

void DiskBackedAudioSampleSource::cleanup() const {
  std::error_code ignored;
  std::filesystem::remove(file_, ignored);
}

}  // namespace hearken
