#pragma once
// HttpMultipartForm: a multipart/form-data body made of text fields and file
// parts. File parts are streamed from disk when the request is sent; they are
// not loaded into memory. A regular value type.
//
// Layout, for each part in the order added (CR LF = "\r\n"):
//   "--" boundary CR LF
//   Content-Disposition: form-data; name="<name>"[; filename="<file name>"] CR LF
//   [Content-Type: <type> CR LF]                  (file parts with a type)
//   CR LF
//   <value or file bytes> CR LF
// and at the end: "--" boundary "--" CR LF.
// Values and file bytes are copied unchanged. In a name or file name, '"', CR
// and LF are written as %22, %0D and %0A so they cannot break the header line.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace base {

class HttpMultipartForm {
 public:
  struct Part {
    std::string name;
    std::string value;                  // text fields
    std::optional<std::filesystem::path> file;  // file parts
    std::string fileName;               // file parts: the filename= parameter
    std::string contentType;            // file parts: empty means no Content-Type line

    bool operator==(const Part&) const = default;
  };

  // A random boundary of 40 characters ("qm-" and hexadecimal digits).
  HttpMultipartForm();
  // A chosen boundary: 1 to 70 characters of RFC 2046 (letters, digits and
  // '()+_,-./:=? and space, not ending in a space); throws
  // std::invalid_argument otherwise.
  explicit HttpMultipartForm(std::string boundary);

  HttpMultipartForm& addField(std::string name, std::string value);
  HttpMultipartForm& addFile(std::string name, std::filesystem::path file, std::string fileName,
                             std::string contentType);

  const std::string& boundary() const { return boundary_; }
  // "multipart/form-data; boundary=" + boundary.
  std::string contentType() const;
  const std::vector<Part>& parts() const { return parts_; }

  // The header lines of a part, from its "--" boundary line to the empty
  // line; the part's content follows them.
  std::string partHead(const Part& part) const;
  // The closing delimiter written after the last part's content and its CR LF.
  std::string closing() const;

  // The whole body in memory (reads the files); for small bodies and tests.
  Result<std::string> encode() const;

  static bool isValidBoundary(std::string_view boundary);

  bool operator==(const HttpMultipartForm&) const = default;

 private:
  std::string boundary_;
  std::vector<Part> parts_;
};

}  // namespace base
