// Text, token timings and confidence of decoded tokens, and the boundary
// de-duplication of overlapping windows.
#include <algorithm>
#include <charconv>
#include <numeric>

#include "base/text.h"
#include "hearken/asr_constants.h"
#include "hearken/asr_manager.h"

namespace hearken {

namespace {

constexpr double kFrameSeconds = ASRConstants::secondsPerEncoderFrame;

std::string replaceWordMarkers(std::string text) {
  for (auto at = text.find(kWordMarker); at != std::string::npos; at = text.find(kWordMarker, at)) {
    text.replace(at, kWordMarker.size(), " ");
  }
  return text;
}

// TDT_EMISSION_DELAY_FRAMES as a decimal integer with an optional sign;
// 1 when missing or not such an integer (or beyond ±1e9 frames).
std::int64_t emissionDelay(const Environment& environment) {
  const auto value = environment("TDT_EMISSION_DELAY_FRAMES");
  if (!value || value->empty()) return 1;
  std::string_view text = *value;
  if (text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return 1;
  std::int64_t delay = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), delay);
  if (error != std::errc() || end != text.data() + text.size()) return 1;
  if (delay > 1'000'000'000 || delay < -1'000'000'000) return 1;
  return delay;
}

}  // namespace

std::string AsrManager::convertTokensToText(const std::vector<int>& tokenIds) const {
  if (tokenIds.empty()) return {};
  const auto pieces = vocabulary();
  std::string joined;
  for (int id : tokenIds) {
    if (auto it = pieces->find(id); it != pieces->end()) joined += it->second;
  }
  return std::string(base::text::trim(replaceWordMarkers(std::move(joined)), base::text::TrimSet::whitespace));
}

std::vector<TokenTiming> AsrManager::makeTokenTimings(const std::vector<int>& tokenIds, const std::vector<int>& frames,
                                                      const std::vector<float>& confidences,
                                                      const std::vector<int>& durations) const {
  const std::size_t n = tokenIds.size();
  if (n == 0 || frames.size() != n || confidences.size() != n) return {};
  // Durations of another length than the tokens count as absent, so that no
  // token is dropped from the timings.
  const bool durationsGiven = durations.size() == n;
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return frames[a] < frames[b]; });

  const std::int64_t delay = emissionDelay(services_.environment);
  const auto pieces = vocabulary();
  std::vector<TokenTiming> timings;
  timings.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = order[k];
    const double start = static_cast<double>(std::max<std::int64_t>(0, frames[i] - delay)) * kFrameSeconds;
    const int duration = durationsGiven ? durations[i] : 0;
    double end = 0;
    if (durationsGiven && duration > 0) {
      end = start + std::max(kFrameSeconds, duration * kFrameSeconds);
    } else if (k + 1 < n) {
      const double next = static_cast<double>(std::max<std::int64_t>(0, frames[order[k + 1]] - delay)) * kFrameSeconds;
      end = std::max(start + kFrameSeconds, next);
    } else {
      end = start + kFrameSeconds;
    }
    if (end <= start + 0.001) end = start + 0.001;
    auto piece = pieces->find(tokenIds[i]);
    std::string text = piece != pieces->end() ? replaceWordMarkers(piece->second) : "token_" + std::to_string(tokenIds[i]);
    timings.push_back({std::move(text), tokenIds[i], start, end, confidences[i]});
  }
  return timings;
}

float AsrManager::computeConfidence(std::size_t tokenCount, bool textIsEmpty,
                                    const std::vector<float>& confidences) const {
  if (textIsEmpty) return ASRConstants::minConfidence;
  if (confidences.empty() || confidences.size() != tokenCount) {
    logger_.warning("Expected token confidences but got none - this should not happen");
    return 0.5f;
  }
  float sum = 0;
  for (float c : confidences) sum += c;
  const float mean = sum / static_cast<float>(tokenCount);
  return std::max(std::min(mean, ASRConstants::maxConfidence), ASRConstants::minConfidence);
}

std::pair<std::vector<int>, int> AsrManager::removeDuplicateTokenSequence(const std::vector<int>& previous,
                                                                          const std::vector<int>& current,
                                                                          int maxOverlap) const {
  std::vector<int> rest = current;
  int removed = 0;
  if (!previous.empty() && !rest.empty() && previous.back() == rest.front() &&
      (rest.front() == 7883 || rest.front() == 7948 || rest.front() == 7952)) {
    rest.erase(rest.begin());
    removed = 1;
  }
  const auto p = static_cast<std::ptrdiff_t>(previous.size());
  const auto q = static_cast<std::ptrdiff_t>(rest.size());
  for (std::ptrdiff_t k = std::min({p, q, static_cast<std::ptrdiff_t>(maxOverlap)}); k >= 2; --k) {
    if (std::equal(previous.end() - k, previous.end(), rest.begin())) {
      logger_.debug("Found exact suffix-prefix overlap of length " + std::to_string(k));
      return {std::vector<int>(rest.begin() + k, rest.end()), removed + static_cast<int>(k)};
    }
  }
  const std::ptrdiff_t tail = std::min<std::ptrdiff_t>(p, 15);
  const std::ptrdiff_t bound = config_.tdtConfig.boundarySearchFrames;
  for (std::ptrdiff_t length = std::min(q, tail); length >= 2; --length) {
    for (std::ptrdiff_t j = p - tail; j + length <= p; ++j) {
      for (std::ptrdiff_t s = 0; s < std::min(q - length + 1, bound); ++s) {
        if (std::equal(previous.begin() + j, previous.begin() + j + length, rest.begin() + s)) {
          logger_.debug("Found duplicate sequence length=" + std::to_string(length) + " at currStart=" +
                        std::to_string(s) + " (boundarySearch=" + std::to_string(bound) + ")");
          return {std::vector<int>(rest.begin() + s + length, rest.end()), removed + static_cast<int>(s + length)};
        }
      }
    }
  }
  return {rest, removed};
}

}  // namespace hearken
