#pragma once
// HttpBodyReader: streams a request body (bytes, a file, or a multipart form
// with file parts) in pieces, reading files from disk as it goes. The sizes of
// files are fixed when the reader is prepared; a file that shrinks later
// makes read() fail, one that grows is sent up to its prepared size.
// Not thread-safe; it lives inside one transfer.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <deque>
#include <vector>

#include "base/http_body.h"
#include "base/unique_fd.h"

namespace base {

class HttpBodyReader {
 public:
  // `body` must outlive the reader (its bytes are not copied).
  explicit HttpBodyReader(const HttpBody& body);
  ~HttpBodyReader();
  HttpBodyReader(const HttpBodyReader&) = delete;
  HttpBodyReader& operator=(const HttpBodyReader&) = delete;

  // Sizes the files. False (see error()) when one cannot be read.
  bool prepare();
  std::int64_t size() const { return size_; }

  // Copies up to `capacity` bytes into `buffer`: the count, 0 at the end,
  // or nullopt on a read failure (see error()).
  std::optional<std::size_t> read(char* buffer, std::size_t capacity);
  // Starts again from the first byte.
  void rewind();

  const std::string& error() const { return error_; }

 private:
  struct Segment {
    std::string_view text;                        // when not a file
    std::optional<std::filesystem::path> file;
    std::int64_t size = 0;
  };
  void closeFile();
  bool fail(std::string message);

  std::deque<std::string> ownedTexts_;  // multipart heads and delimiters (stable addresses)
  std::vector<Segment> segments_;
  std::int64_t size_ = 0;
  std::size_t segment_ = 0;
  std::int64_t offset_ = 0;  // within the current segment
  UniqueFd fd_;  // the file of the current segment, once opened
  std::string error_;
};

}  // namespace base
