#pragma once
// TeamsTexts: the texts of the Teams interface that the scrapers look for,
// per interface language and key. The table is the UTF-8 file
// data/teams_texts.json, compiled in unchanged at build time: a list of keys
// and, per language, its (key, text) pairs in key order. A language marked
// "partial" holds only some keys; a lookup of a key it lacks finds nothing
// (there is no per-key fallback to another language).
//
// Immutable after construction; thread-safe.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plenum {

class TeamsTexts {
 public:
  struct Language {
    std::string tag;  // lower case, e.g. "pt-br"
    bool partial = false;
    std::vector<std::pair<std::string, std::string>> texts;  // in key order
  };

  // The table compiled into the program, read once.
  static const TeamsTexts& shared();
  // Reads a table in the data file's form; throws std::runtime_error naming
  // the fault when the document is not such a table (not JSON, a member
  // missing or of the wrong type). Content faults (a key unknown, repeated,
  // out of order or missing) are left to problems().
  static TeamsTexts parse(std::string_view json);

  const std::vector<std::string>& keys() const { return keys_; }
  const std::vector<Language>& languages() const { return languages_; }

  // The table that serves a language tag: the table of the same tag,
  // compared without regard to case ("en-ca" takes "en-gb"), else the first
  // table of the same primary language ("de-at" takes "de-de"); none for the
  // bare "en", an empty tag or an unknown language.
  const Language* match(std::string_view tag) const;
  const Language* find(std::string_view tag) const;  // exact tag, any case
  static std::optional<std::string_view> text(const Language& language, std::string_view key);

  // What is wrong with the table's content, one line per fault; empty when
  // sound.
  std::vector<std::string> problems() const;

 private:
  std::vector<std::string> keys_;
  std::vector<Language> languages_;
};

}  // namespace plenum
