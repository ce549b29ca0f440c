// Joining the token streams of overlapping chunks: find where neighbouring
// chunks agree, keep one copy, choose between the two versions of the
// stretches between agreements, repair a word the seam cuts, and drop words
// that repeat their neighbour in another letter case.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "base/text.h"
#include "hearken/chunk_processor.h"

namespace hearken {

namespace {

constexpr double kFrameSeconds = 0.08;

struct IndexedToken {
  std::size_t index;
  ChunkProcessor::TokenRecord token;
  double start;
  double end;
};

using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;

bool startsWord(std::string_view piece) { return piece.starts_with(kWordMarker) || piece.starts_with(' '); }

std::string_view withoutWordStart(std::string_view piece) {
  if (piece.starts_with(kWordMarker)) return piece.substr(kWordMarker.size());
  if (piece.starts_with(' ')) return piece.substr(1);
  return piece;
}

// Calls visit(code point, byte offset, length) until it returns false.
template <class Visit>
void forEachCodePoint(std::string_view text, Visit&& visit) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t at = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (!visit(c, static_cast<std::size_t>(at), static_cast<std::size_t>(i - at))) return;
  }
}

bool isPunctuationOrSymbol(UChar32 c) { return c >= 0 && (U_GET_GC_MASK(c) & (U_GC_P_MASK | U_GC_S_MASK)) != 0; }

bool isTrimmed(UChar32 c) {
  return c == '\t' || (c >= 0 && ((U_GET_GC_MASK(c) & (U_GC_P_MASK | U_GC_ZS_MASK)) != 0));
}

// The text without punctuation and white space (spaces and tabs) at both ends.
std::string_view trimPunctuation(std::string_view text) {
  std::size_t first = text.size();
  std::size_t last = 0;
  forEachCodePoint(text, [&](UChar32 c, std::size_t at, std::size_t length) {
    if (!isTrimmed(c)) {
      first = std::min(first, at);
      last = at + length;
    }
    return true;
  });
  return first >= last ? std::string_view() : text.substr(first, last - first);
}

bool startsWithLetter(std::string_view text) {
  bool letter = false;
  forEachCodePoint(text, [&](UChar32 c, std::size_t, std::size_t) {
    letter = c >= 0 && (U_GET_GC_MASK(c) & U_GC_L_MASK) != 0;
    return false;
  });
  return letter;
}

const std::string* piece(const Vocabulary& vocabulary, int id) {
  auto it = vocabulary.find(id);
  return it == vocabulary.end() ? nullptr : &it->second;
}

bool isBoundary(const std::unordered_set<int>& boundaries, const ChunkProcessor::TokenRecord& record) {
  return boundaries.count(record.token) > 0;
}

bool tokensAgree(const IndexedToken& a, const IndexedToken& b, const ChunkProcessor::CaseVariantMap& caseVariants,
                 double tolerance) {
  bool same = a.token.token == b.token.token;
  if (!same && caseVariants) {
    auto x = caseVariants->find(a.token.token);
    auto y = caseVariants->find(b.token.token);
    same = x != caseVariants->end() && y != caseVariants->end() && x->second == y->second;
  }
  return same && std::fabs(a.start - b.start) < tolerance;
}

IndexedToken indexed(const ChunkProcessor::TokenStream& stream, std::size_t i) {
  const double start = stream[i].timestamp * kFrameSeconds;
  return {i, stream[i], start, start + kFrameSeconds};
}

void append(ChunkProcessor::TokenStream& to, const ChunkProcessor::TokenStream& from, std::size_t begin,
            std::size_t end) {
  if (begin < end && begin < from.size()) {
    to.insert(to.end(), from.begin() + static_cast<std::ptrdiff_t>(begin),
              from.begin() + static_cast<std::ptrdiff_t>(std::min(end, from.size())));
  }
}

// The longest common subsequence of the two overlaps under agreement.
Pairs alignOverlaps(const std::vector<IndexedToken>& left, const std::vector<IndexedToken>& right,
                    const ChunkProcessor::CaseVariantMap& caseVariants, double tolerance) {
  const std::size_t rows = left.size() + 1;
  const std::size_t columns = right.size() + 1;
  std::vector<int> table(rows * columns, 0);
  auto at = [&](std::size_t i, std::size_t j) -> int& { return table[i * columns + j]; };
  for (std::size_t i = 1; i < rows; ++i) {
    for (std::size_t j = 1; j < columns; ++j) {
      at(i, j) = tokensAgree(left[i - 1], right[j - 1], caseVariants, tolerance) ? at(i - 1, j - 1) + 1
                                                                                 : std::max(at(i - 1, j), at(i, j - 1));
    }
  }
  Pairs pairs;
  for (std::size_t i = left.size(), j = right.size(); i > 0 && j > 0;) {
    if (tokensAgree(left[i - 1], right[j - 1], caseVariants, tolerance)) {
      pairs.emplace_back(i - 1, j - 1);
      --i;
      --j;
    } else if (at(i, j - 1) >= at(i - 1, j)) {
      --j;
    } else {
      --i;
    }
  }
  std::reverse(pairs.begin(), pairs.end());
  return pairs;
}

ChunkProcessor::TokenStream mergeUsingMatches(const Pairs& matches, const std::vector<IndexedToken>& leftOverlap,
                                              const std::vector<IndexedToken>& rightOverlap,
                                              const ChunkProcessor::TokenStream& left,
                                              const ChunkProcessor::TokenStream& right,
                                              const ChunkProcessor::WordBoundaryTokens& boundaries) {
  std::vector<std::size_t> a, b;
  for (const auto& [l, r] : matches) {
    a.push_back(leftOverlap[l].index);
    b.push_back(rightOverlap[r].index);
  }
  ChunkProcessor::TokenStream result;
  append(result, left, 0, a[0]);
  for (std::size_t h = 0; h < a.size(); ++h) {
    result.push_back(left[a[h]]);
    if (h + 1 == a.size()) break;
    const std::size_t leftGap = a[h + 1] > a[h] + 1 ? a[h + 1] - a[h] - 1 : 0;
    const std::size_t rightGap = b[h + 1] > b[h] + 1 ? b[h + 1] - b[h] - 1 : 0;
    if (rightGap > leftGap) {
      append(result, right, b[h] + 1, b[h + 1]);
    } else {
      append(result, left, a[h] + 1, a[h + 1]);
    }
  }
  const std::size_t tail = b.back() + 1;
  if (tail >= right.size()) return result;
  if (!boundaries || isBoundary(*boundaries, right[tail])) {
    append(result, right, tail, right.size());
    return result;
  }
  // The seam falls inside a word: take the right chunk's version of it.
  const auto wordStart = ChunkProcessor::lastBoundaryIndex(right, b.back(), *boundaries);
  if (wordStart && ChunkProcessor::dropTrailingPartialWord(result, *boundaries)) {
    append(result, right, *wordStart, right.size());
    return result;
  }
  std::size_t leftEnd = a.back() + 1;
  while (leftEnd < left.size() && !isBoundary(*boundaries, left[leftEnd])) ++leftEnd;
  append(result, left, a.back() + 1, leftEnd);
  std::size_t rightBegin = tail;
  while (rightBegin < right.size() && !isBoundary(*boundaries, right[rightBegin])) ++rightBegin;
  append(result, right, rightBegin < right.size() ? rightBegin : tail, right.size());
  return result;
}

}  // namespace

bool ChunkProcessor::containsNonPunctuation(std::string_view text) {
  bool other = false;
  forEachCodePoint(text, [&](UChar32 c, std::size_t, std::size_t) {
    other = !isPunctuationOrSymbol(c);
    return !other;
  });
  return other;
}

ChunkProcessor::WordBoundaryTokens ChunkProcessor::wordBoundaryTokens(const Vocabulary& vocabulary) {
  if (vocabulary.empty()) return std::nullopt;
  std::unordered_set<int> ids;
  for (const auto& [id, text] : vocabulary) {
    if (!text.empty() && (startsWord(text) || !containsNonPunctuation(text))) ids.insert(id);
  }
  return ids;
}

ChunkProcessor::CaseVariantMap ChunkProcessor::caseVariantMap(const Vocabulary& vocabulary) {
  if (vocabulary.empty()) return std::nullopt;
  std::map<std::string, std::vector<int>> groups;
  std::map<int, const std::string*> ordered;
  for (const auto& [id, text] : vocabulary) ordered.emplace(id, &text);
  for (const auto& [id, text] : ordered) groups[base::text::toLower(*text)].push_back(id);
  std::unordered_map<int, int> map;
  for (const auto& [key, ids] : groups) {
    if (ids.size() < 2) continue;
    int representative = ids.front();
    for (int id : ids) {
      if (*ordered.at(id) == key) {
        representative = id;
        break;
      }
    }
    for (int id : ids) map[id] = representative;
  }
  if (map.empty()) return std::nullopt;
  return map;
}

ChunkProcessor::TokenStream ChunkProcessor::mergeChunkStreams(const std::vector<TokenStream>& streams,
                                                              const Vocabulary& vocabulary) const {
  if (streams.empty()) return {};
  if (streams.size() == 1) {
    TokenStream only = streams.front();
    if (only.size() > 1) sortByTimestamp(only);
    return only;
  }
  const auto boundaries = wordBoundaryTokens(vocabulary);
  const auto caseVariants = caseVariantMap(vocabulary);
  TokenStream merged = streams.front();
  for (std::size_t i = 1; i < streams.size(); ++i) merged = mergeChunkTokens(merged, streams[i], boundaries, caseVariants);
  if (merged.size() > 1) sortByTimestamp(merged);
  return removeCaseVariantDuplicates(merged, vocabulary);
}

ChunkProcessor::TokenStream ChunkProcessor::mergeChunkTokens(const TokenStream& left, const TokenStream& right,
                                                             const WordBoundaryTokens& boundaries,
                                                             const CaseVariantMap& caseVariants) const {
  if (left.empty()) return right;
  if (right.empty()) return left;
  const double rightStart = right.front().timestamp * kFrameSeconds;
  const double leftEnd = left.back().timestamp * kFrameSeconds + kFrameSeconds;
  if (rightStart >= leftEnd) {
    TokenStream joined = left;
    joined.insert(joined.end(), right.begin(), right.end());
    return joined;
  }
  const double overlap = overlapSeconds_;
  std::vector<IndexedToken> leftOverlap, rightOverlap;
  for (std::size_t i = 0; i < left.size(); ++i) {
    auto token = indexed(left, i);
    if (token.end > rightStart - overlap) leftOverlap.push_back(token);
  }
  for (std::size_t i = 0; i < right.size(); ++i) {
    auto token = indexed(right, i);
    if (token.start < leftEnd + overlap) rightOverlap.push_back(token);
  }
  if (leftOverlap.size() < 2 || rightOverlap.size() < 2) {
    return mergeAtMidpoint(left, right, boundaries, leftEnd, rightStart, kFrameSeconds);
  }
  const double tolerance = 0.5 * overlap;
  std::size_t bestLength = 0, bestLeft = 0, bestRight = 0;
  for (std::size_t j = 0; j < leftOverlap.size(); ++j) {
    for (std::size_t k = 0; k < rightOverlap.size(); ++k) {
      std::size_t length = 0;
      while (j + length < leftOverlap.size() && k + length < rightOverlap.size() &&
             tokensAgree(leftOverlap[j + length], rightOverlap[k + length], caseVariants, tolerance)) {
        ++length;
      }
      if (length > bestLength) {
        bestLength = length;
        bestLeft = j;
        bestRight = k;
      }
    }
  }
  const std::size_t shortestRun = leftOverlap.size() < 4 ? 1 : leftOverlap.size() / 2;
  if (bestLength > 0 && bestLength >= shortestRun) {
    Pairs run;
    for (std::size_t i = 0; i < bestLength; ++i) run.emplace_back(bestLeft + i, bestRight + i);
    return mergeUsingMatches(run, leftOverlap, rightOverlap, left, right, boundaries);
  }
  const Pairs aligned = alignOverlaps(leftOverlap, rightOverlap, caseVariants, tolerance);
  if (!aligned.empty()) return mergeUsingMatches(aligned, leftOverlap, rightOverlap, left, right, boundaries);
  return mergeAtMidpoint(left, right, boundaries, leftEnd, rightStart, kFrameSeconds);
}

ChunkProcessor::TokenStream ChunkProcessor::mergeAtMidpoint(const TokenStream& left, const TokenStream& right,
                                                            const WordBoundaryTokens& boundaries, double leftEnd,
                                                            double rightStart, double frameSeconds) {
  const double middle = (leftEnd + rightStart) / 2;
  auto firstAtOrAfter = [&](const TokenStream& stream) {
    std::size_t i = 0;
    while (i < stream.size() && stream[i].timestamp * frameSeconds < middle) ++i;
    return i;
  };
  std::size_t cut = firstAtOrAfter(left);
  std::size_t resume = firstAtOrAfter(right);
  if (boundaries) {
    if (cut > 0 && cut < left.size()) {
      while (cut < left.size() && !isBoundary(*boundaries, left[cut])) ++cut;
    }
    if (resume < right.size()) {
      std::size_t next = resume;
      while (next < right.size() && !isBoundary(*boundaries, right[next])) ++next;
      if (next < right.size()) resume = next;
    }
  }
  TokenStream merged(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(cut));
  append(merged, right, resume, right.size());
  return merged;
}

std::optional<std::size_t> ChunkProcessor::lastBoundaryIndex(const TokenStream& stream, std::size_t atOrBefore,
                                                             const std::unordered_set<int>& boundaries) {
  if (stream.empty()) return std::nullopt;
  for (std::size_t i = std::min(atOrBefore, stream.size() - 1) + 1; i-- > 0;) {
    if (isBoundary(boundaries, stream[i])) return i;
  }
  return std::nullopt;
}

bool ChunkProcessor::dropTrailingPartialWord(TokenStream& stream, const std::unordered_set<int>& boundaries) {
  if (stream.empty()) return false;
  const auto start = lastBoundaryIndex(stream, stream.size() - 1, boundaries);
  if (!start) return false;
  stream.erase(stream.begin() + static_cast<std::ptrdiff_t>(*start), stream.end());
  return true;
}

void ChunkProcessor::sortByTimestamp(TokenStream& stream) {
  std::stable_sort(stream.begin(), stream.end(),
                   [](const TokenRecord& a, const TokenRecord& b) { return a.timestamp < b.timestamp; });
}

ChunkProcessor::TokenStream ChunkProcessor::removeCaseVariantDuplicates(const TokenStream& stream,
                                                                        const Vocabulary& vocabulary) const {
  if (vocabulary.empty() || stream.size() <= 1) return stream;
  const long gap = std::lround(overlapSeconds_ / kFrameSeconds);
  struct Word {
    std::size_t first = 0;
    std::size_t end = 0;
    std::string core;
    int startTimestamp = 0;
    bool endsSentence = false;
  };
  std::vector<Word> words;
  for (std::size_t i = 0; i < stream.size(); ++i) {
    const std::string* text = piece(vocabulary, stream[i].token);
    if (words.empty() || (text && startsWord(*text))) words.push_back({i, i, {}, stream[i].timestamp, false});
    words.back().end = i + 1;
  }
  for (auto& word : words) {
    std::string text;
    for (std::size_t i = word.first; i < word.end; ++i) {
      if (const std::string* p = piece(vocabulary, stream[i].token)) text += withoutWordStart(*p);
    }
    word.core = std::string(trimPunctuation(text));
    word.endsSentence = !text.empty() && std::string_view(".?!:").find(text.back()) != std::string_view::npos;
  }
  std::vector<bool> kept(words.size(), true);
  std::optional<std::size_t> anchor;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (!anchor) {
      anchor = i;
      continue;
    }
    const Word& previous = words[*anchor];
    const Word& word = words[i];
    const std::string lower = base::text::toLower(word.core);
    if (word.core.empty() || previous.core.empty() || word.core == previous.core ||
        lower != base::text::toLower(previous.core) || !startsWithLetter(word.core) || previous.endsSentence ||
        word.startTimestamp - previous.startTimestamp > gap) {
      anchor = i;
    } else if (lower != word.core) {
      kept[i] = false;
    } else {
      kept[*anchor] = false;
      anchor = i;
    }
  }
  TokenStream result;
  for (std::size_t w = 0; w < words.size(); ++w) {
    if (kept[w]) append(result, stream, words[w].first, words[w].end);
  }
  return result;
}

}  // namespace hearken
