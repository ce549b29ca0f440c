#pragma once
// StringUtils: edit distances between texts (by user-perceived character,
// canonically equivalent characters being equal) and between sequences.

#include <algorithm>
#include <string_view>
#include <vector>

namespace hearken {

struct StringUtils {
  static int levenshteinDistance(std::string_view a, std::string_view b);

  template <class T>
  static int levenshteinDistance(const std::vector<T>& a, const std::vector<T>& b) {
    if (a.empty()) return static_cast<int>(b.size());
    if (b.empty()) return static_cast<int>(a.size());
    std::vector<int> previous(b.size() + 1);
    std::vector<int> current(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = static_cast<int>(j);
    for (std::size_t i = 1; i <= a.size(); ++i) {
      current[0] = static_cast<int>(i);
      for (std::size_t j = 1; j <= b.size(); ++j) {
        const int substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
        current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
      }
      std::swap(previous, current);
    }
    return previous[b.size()];
  }
};

}  // namespace hearken
