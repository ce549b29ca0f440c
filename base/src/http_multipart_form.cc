#include "base/http_multipart_form.h"

#include <openssl/rand.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace base {

namespace {

std::string randomBoundary() {
  unsigned char bytes[18];
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random bytes for a multipart boundary");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string boundary = "qm-";
  for (unsigned char b : bytes) {
    boundary += kHex[b >> 4];
    boundary += kHex[b & 0xF];
  }
  boundary.resize(40, '0');
  return boundary;
}

// Names and file names go inside a quoted header parameter: the characters
// that would end the quotes or the line are percent-encoded.
std::string quotedParameter(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"': out += "%22"; break;
      case '\r': out += "%0D"; break;
      case '\n': out += "%0A"; break;
      default: out += c;
    }
  }
  out += '"';
  return out;
}

}  // namespace

bool HttpMultipartForm::isValidBoundary(std::string_view boundary) {
  if (boundary.empty() || boundary.size() > 70 || boundary.back() == ' ') return false;
  for (char c : boundary) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::string_view("'()+_,-./:=? ").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

HttpMultipartForm::HttpMultipartForm() : boundary_(randomBoundary()) {}

HttpMultipartForm::HttpMultipartForm(std::string boundary) : boundary_(std::move(boundary)) {
  if (!isValidBoundary(boundary_)) throw std::invalid_argument("invalid multipart boundary");
}

HttpMultipartForm& HttpMultipartForm::addField(std::string name, std::string value) {
  parts_.push_back(Part{std::move(name), std::move(value), std::nullopt, {}, {}});
  return *this;
}

HttpMultipartForm& HttpMultipartForm::addFile(std::string name, std::filesystem::path file,
                                              std::string fileName, std::string contentType) {
  parts_.push_back(Part{std::move(name), {}, std::move(file), std::move(fileName), std::move(contentType)});
  return *this;
}

std::string HttpMultipartForm::contentType() const { return "multipart/form-data; boundary=" + boundary_; }

std::string HttpMultipartForm::partHead(const Part& part) const {
  std::string head = "--" + boundary_ + "\r\n";
  head += "Content-Disposition: form-data; name=" + quotedParameter(part.name);
  if (part.file) head += "; filename=" + quotedParameter(part.fileName);
  head += "\r\n";
  if (part.file && !part.contentType.empty()) head += "Content-Type: " + part.contentType + "\r\n";
  head += "\r\n";
  return head;
}

std::string HttpMultipartForm::closing() const { return "--" + boundary_ + "--\r\n"; }

Result<std::string> HttpMultipartForm::encode() const {
  std::string body;
  for (const auto& part : parts_) {
    body += partHead(part);
    if (part.file) {
      std::ifstream in(*part.file, std::ios::binary);
      if (!in) return failure("http.body", "cannot read " + part.file->string());
      body.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (in.bad()) return failure("http.body", "cannot read " + part.file->string());
    } else {
      body += part.value;
    }
    body += "\r\n";
  }
  body += closing();
  return body;
}

}  // namespace base
