#include "http_body_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <type_traits>

namespace base {

HttpBodyReader::HttpBodyReader(const HttpBody& body) {
  std::visit(
      [&](const auto& content) {
        using T = std::decay_t<decltype(content)>;
        if constexpr (std::is_same_v<T, HttpBody::Bytes>) {
          segments_.push_back(Segment{content.data, std::nullopt, 0});
        } else if constexpr (std::is_same_v<T, HttpBody::File>) {
          segments_.push_back(Segment{{}, content.path, 0});
        } else if constexpr (std::is_same_v<T, HttpMultipartForm>) {
          for (const auto& part : content.parts()) {
            segments_.push_back(Segment{ownedTexts_.emplace_back(content.partHead(part)), std::nullopt, 0});
            if (part.file) {
              segments_.push_back(Segment{{}, *part.file, 0});
            } else {
              segments_.push_back(Segment{part.value, std::nullopt, 0});
            }
            segments_.push_back(Segment{"\r\n", std::nullopt, 0});
          }
          segments_.push_back(Segment{ownedTexts_.emplace_back(content.closing()), std::nullopt, 0});
        }
      },
      body.content());
}

HttpBodyReader::~HttpBodyReader() { closeFile(); }

bool HttpBodyReader::fail(std::string message) {
  error_ = std::move(message);
  closeFile();
  return false;
}

bool HttpBodyReader::prepare() {
  size_ = 0;
  for (auto& segment : segments_) {
    if (segment.file) {
      std::error_code ec;
      auto status = std::filesystem::status(*segment.file, ec);
      if (ec || !std::filesystem::is_regular_file(status)) {
        return fail("cannot read the body file " + segment.file->string());
      }
      segment.size = static_cast<std::int64_t>(std::filesystem::file_size(*segment.file, ec));
      if (ec) return fail("cannot read the body file " + segment.file->string());
    } else {
      segment.size = static_cast<std::int64_t>(segment.text.size());
    }
    size_ += segment.size;
  }
  return true;
}

void HttpBodyReader::closeFile() { fd_.reset(); }

void HttpBodyReader::rewind() {
  closeFile();
  segment_ = 0;
  offset_ = 0;
  error_.clear();
}

std::optional<std::size_t> HttpBodyReader::read(char* buffer, std::size_t capacity) {
  std::size_t filled = 0;
  while (filled < capacity && segment_ < segments_.size()) {
    Segment& segment = segments_[segment_];
    auto remaining = static_cast<std::size_t>(segment.size - offset_);
    if (remaining == 0) {
      closeFile();
      ++segment_;
      offset_ = 0;
      continue;
    }
    std::size_t want = std::min(remaining, capacity - filled);
    if (!segment.file) {
      std::memcpy(buffer + filled, segment.text.data() + offset_, want);
    } else {
      if (!fd_.isValid()) {
        fd_.reset(::open(segment.file->c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd_.isValid() || (offset_ > 0 && ::lseek(fd_.get(), offset_, SEEK_SET) != offset_)) {
          fail("cannot open the body file " + segment.file->string() + ": " + std::strerror(errno));
          return std::nullopt;
        }
      }
      ssize_t got = ::read(fd_.get(), buffer + filled, want);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        fail("cannot read the body file " + segment.file->string() + ": " + std::strerror(errno));
        return std::nullopt;
      }
      if (got == 0) {
        fail("the body file " + segment.file->string() + " became shorter while it was sent");
        return std::nullopt;
      }
      want = static_cast<std::size_t>(got);
    }
    filled += want;
    offset_ += static_cast<std::int64_t>(want);
  }
  return filled;
}

}  // namespace base
