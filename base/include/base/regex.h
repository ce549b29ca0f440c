#pragma once
// Regex: a regular expression in ICU syntax, compiled once and usable from
// many threads at once (each call works on its own matcher).
//
// Every match operation runs with ICU's time limit and stack limit, so a
// catastrophic pattern over untrusted text stops early; hitting a limit
// counts as no match (from that point on) and is counted in limitHits().
// Offsets are UTF-8 byte offsets into the searched text.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace base {

struct RegexOptions {
  bool caseInsensitive = false;
  bool anchorsMatchLines = false;         // ^ and $ at every line
  bool dotMatchesLineSeparators = false;  // . also matches \n
};

struct RegexLimits {
  // ICU's time limit, in steps of its match engine; one unit is roughly a
  // millisecond of work. 0 means no limit.
  int32_t timeLimit = 100;
  // Bytes of backtracking stack a match may use. 0 means no limit.
  int32_t stackLimit = 1 << 20;
};

struct RegexGroup {
  size_t begin = 0;
  size_t end = 0;
  std::string text;
  bool operator==(const RegexGroup&) const = default;
};

struct RegexMatch {
  // groups[0] is the whole match; groups[i] the i-th capture group, nullopt
  // when that group took no part in the match.
  std::vector<std::optional<RegexGroup>> groups;

  size_t begin() const { return groups[0]->begin; }
  size_t end() const { return groups[0]->end; }
  const std::string& text() const { return groups[0]->text; }
  // The text of group i, or empty when the group did not match or does not exist.
  std::string group(size_t i) const;
};

class Regex {
 public:
  // Compiles `pattern`; a syntax error is a failure with code
  // "regex.invalidPattern" naming the error and its offset.
  static Result<Regex> compile(std::string_view pattern, RegexOptions options = {},
                               RegexLimits limits = {});

  // The first match at or after byte `from`.
  std::optional<RegexMatch> find(std::string_view text, size_t from = 0) const;
  bool contains(std::string_view text) const { return find(text).has_value(); }
  // All non-overlapping matches, in order.
  std::vector<RegexMatch> findAll(std::string_view text) const;
  // True when the whole of `text` matches.
  bool fullMatch(std::string_view text) const;
  // Replaces every match with `replacement`, in which "$1" and "${name}"
  // stand for groups and "\$" for a dollar sign. Text after a point where a
  // limit was hit is kept unchanged. A replacement naming a group the
  // pattern lacks fails with code "regex.invalidReplacement".
  Result<std::string> replaceAll(std::string_view text, std::string_view replacement) const;

  // Number of capture groups, and the number of a named group.
  size_t groupCount() const;
  std::optional<size_t> groupIndex(std::string_view name) const;

  // How often a match operation on this pattern (and its copies) stopped at
  // the time or stack limit. Thread-safe.
  uint64_t limitHits() const;

 private:
  friend class RegexRun;
  struct Shared;
  explicit Regex(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

}  // namespace base
