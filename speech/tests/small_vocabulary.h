#pragma once
// The small vocabulary the recognizer tests speak: token ids and their pieces.

#include "hearken/vocabulary.h"

namespace hearken::test {

// Token ids of the small vocabulary.
enum Word : int { kThe = 1, kQuick, kBrown, kFox, kJumps, kOver, kLazy, kDog, kHello, kWorld, kS, kPeriod, kCapitalThe };

inline Vocabulary smallVocabulary() {
  return {{0, "<unk>"},       {kThe, "\u2581the"},    {kQuick, "\u2581quick"}, {kBrown, "\u2581brown"},
          {kFox, "\u2581fox"}, {kJumps, "\u2581jumps"}, {kOver, "\u2581over"},  {kLazy, "\u2581lazy"},
          {kDog, "\u2581dog"}, {kHello, "\u2581hello"}, {kWorld, "\u2581world"}, {kS, "s"},
          {kPeriod, "."},      {kCapitalThe, "\u2581The"}};
}

}  // namespace hearken::test
