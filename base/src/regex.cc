#include "base/regex.h"

#include <unicode/regex.h>
#include <unicode/utext.h>

#include <atomic>

namespace base {

struct Regex::Shared {
  std::unique_ptr<icu::RegexPattern> pattern;
  RegexLimits limits;
  size_t groupCount = 0;
  std::atomic<uint64_t> limitHits{0};
};

namespace {

bool isLimit(UErrorCode status) { return status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW; }

// The text of the searched string wrapped for ICU without copying; native
// indices are UTF-8 byte offsets.
class Utf8Text {
 public:
  explicit Utf8Text(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    text_ = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  }
  ~Utf8Text() { utext_close(text_); }
  Utf8Text(const Utf8Text&) = delete;
  Utf8Text& operator=(const Utf8Text&) = delete;
  UText* get() const { return text_; }

 private:
  UText* text_ = nullptr;
};

}  // namespace

// One matcher per call, so a Regex is safe to use from many threads.
class RegexRun {
 public:
  RegexRun(Regex::Shared& shared, std::string_view text) : shared_(shared), text_(text), utext_(text) {
    UErrorCode status = U_ZERO_ERROR;
    matcher_.reset(shared.pattern->matcher(status));
    if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU matcher: ") + u_errorName(status));
    matcher_->reset(utext_.get());
    if (shared.limits.timeLimit > 0) matcher_->setTimeLimit(shared.limits.timeLimit, status);
    matcher_->setStackLimit(shared.limits.stackLimit, status);
  }

  icu::RegexMatcher& matcher() { return *matcher_; }

  // Turns the outcome of a match call into found / not found; a limit
  // counts as not found.
  bool settle(bool found, UErrorCode status) {
    if (isLimit(status)) shared_.limitHits.fetch_add(1, std::memory_order_relaxed);
    return found && U_SUCCESS(status);
  }

  RegexMatch currentMatch() {
    RegexMatch match;
    int32_t groups = matcher_->groupCount();
    for (int32_t i = 0; i <= groups; ++i) {
      UErrorCode status = U_ZERO_ERROR;
      int64_t begin = matcher_->start64(i, status);
      int64_t end = matcher_->end64(i, status);
      if (U_FAILURE(status) || begin < 0) {
        match.groups.emplace_back();
        continue;
      }
      auto b = static_cast<size_t>(begin);
      auto e = static_cast<size_t>(end);
      match.groups.push_back(RegexGroup{b, e, std::string(text_.substr(b, e - b))});
    }
    return match;
  }

 private:
  Regex::Shared& shared_;
  std::string_view text_;
  Utf8Text utext_;
  std::unique_ptr<icu::RegexMatcher> matcher_;
};

std::string RegexMatch::group(size_t i) const {
  return i < groups.size() && groups[i] ? groups[i]->text : std::string();
}

Result<Regex> Regex::compile(std::string_view pattern, RegexOptions options, RegexLimits limits) {
  uint32_t flags = 0;
  if (options.caseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
  if (options.anchorsMatchLines) flags |= UREGEX_MULTILINE;
  if (options.dotMatchesLineSeparators) flags |= UREGEX_DOTALL;

  UErrorCode status = U_ZERO_ERROR;
  UParseError where{};
  Utf8Text text(pattern);
  auto shared = std::make_shared<Shared>();
  shared->pattern.reset(icu::RegexPattern::compile(text.get(), flags, where, status));
  if (U_FAILURE(status)) {
    return failure("regex.invalidPattern", std::string("Invalid regular expression (") + u_errorName(status) +
                                               ") at line " + std::to_string(where.line) + ", offset " +
                                               std::to_string(where.offset));
  }
  shared->limits = limits;
  std::unique_ptr<icu::RegexMatcher> probe(shared->pattern->matcher(status));
  if (U_FAILURE(status)) return failure("regex.invalidPattern", std::string("ICU matcher: ") + u_errorName(status));
  shared->groupCount = static_cast<size_t>(probe->groupCount());
  return Regex(std::move(shared));
}

std::optional<RegexMatch> Regex::find(std::string_view text, size_t from) const {
  if (from > text.size()) return std::nullopt;
  RegexRun run(*shared_, text);
  UErrorCode status = U_ZERO_ERROR;
  bool found = run.matcher().find(static_cast<int64_t>(from), status);
  if (!run.settle(found, status)) return std::nullopt;
  return run.currentMatch();
}

std::vector<RegexMatch> Regex::findAll(std::string_view text) const {
  std::vector<RegexMatch> matches;
  RegexRun run(*shared_, text);
  for (;;) {
    UErrorCode status = U_ZERO_ERROR;
    bool found = run.matcher().find(status);
    if (!run.settle(found, status)) break;
    matches.push_back(run.currentMatch());
  }
  return matches;
}

bool Regex::fullMatch(std::string_view text) const {
  RegexRun run(*shared_, text);
  UErrorCode status = U_ZERO_ERROR;
  bool found = run.matcher().matches(status);
  return run.settle(found, status);
}

Result<std::string> Regex::replaceAll(std::string_view text, std::string_view replacement) const {
  RegexRun run(*shared_, text);
  icu::UnicodeString result;
  icu::UnicodeString with =
      icu::UnicodeString::fromUTF8(icu::StringPiece(replacement.data(), static_cast<int32_t>(replacement.size())));
  for (;;) {
    UErrorCode status = U_ZERO_ERROR;
    bool found = run.matcher().find(status);
    if (!run.settle(found, status)) break;
    run.matcher().appendReplacement(result, with, status);
    if (U_FAILURE(status)) {
      return failure("regex.invalidReplacement",
                     std::string("Invalid replacement (") + u_errorName(status) + "): " + std::string(replacement));
    }
  }
  run.matcher().appendTail(result);
  std::string out;
  result.toUTF8String(out);
  return out;
}

size_t Regex::groupCount() const { return shared_->groupCount; }

std::optional<size_t> Regex::groupIndex(std::string_view name) const {
  UErrorCode status = U_ZERO_ERROR;
  int32_t number = shared_->pattern->groupNumberFromName(
      icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size()))), status);
  if (U_FAILURE(status)) return std::nullopt;
  return static_cast<size_t>(number);
}

uint64_t Regex::limitHits() const { return shared_->limitHits.load(std::memory_order_relaxed); }

}  // namespace base
