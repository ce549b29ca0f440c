#include "base/text_numbers.h"

#include <gtest/gtest.h>

namespace {

TEST(TextNumbersTest, TheFirstRunOfNumbersReadAsADecimalInteger) {
  const struct {
    const char* text;
    std::optional<std::int64_t> number;
  } cases[] = {
      {"Screen 2", 2},
      {"Display 12 of 3", 12},
      {"Entire screen", std::nullopt},
      {"", std::nullopt},
      {"\xd8\xb4\xd8\xa7\xd8\xb4\xd8\xa9 \xd9\xa2", std::nullopt},  // Arabic-Indic two: a number, not decimal ASCII
      {"Screen \xef\xbc\x92 then 3", std::nullopt},                 // fullwidth two is the first run
      {"Screen 2\xc2\xbd", std::nullopt},                            // "2½": one run, unreadable
      {"99999999999999999999", std::nullopt},                        // does not fit
      {"x007y", 7},
  };
  for (const auto& c : cases) EXPECT_EQ(base::text::firstNumber(c.text), c.number) << c.text;
}

}  // namespace
