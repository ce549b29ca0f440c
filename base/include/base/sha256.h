#pragma once
// SHA-256 digests as lower-case hex text.

#include <memory>
#include <string>
#include <string_view>

namespace base {

// An incremental SHA-256: feed bytes with update(), then read hexDigest()
// once. Not thread-safe; one instance per digest.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // The digest of everything fed so far, as 64 lower-case hex digits. Ends
  // the digest: a later update() starts a new one.
  std::string hexDigest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The SHA-256 of `bytes` as 64 lower-case hex digits.
std::string sha256Hex(std::string_view bytes);

}  // namespace base
