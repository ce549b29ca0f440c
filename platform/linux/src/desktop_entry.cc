#include "desktop_entry.h"

#include <algorithm>
#include <sstream>
#include <vector>

namespace platform::native {

namespace {

// The characters an Exec argument may hold only inside double quotes.
constexpr std::string_view kExecReserved = " \t\"'\\><~|&;$*?#()`";

std::string trim(const std::string& s) {
  auto first = s.find_first_not_of(" \t");
  auto last = s.find_last_not_of(" \t");
  return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
}

// The string value of an entry with its escapes (\s \n \t \r \\) resolved.
std::string unescapeValue(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    switch (text[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      default: out += text[i];
    }
  }
  return out;
}

}  // namespace

std::map<std::string, std::string> readDesktopGroup(const std::string& text, std::string_view group) {
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  bool inGroup = false;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      inGroup = trim(line) == group;
      continue;
    }
    auto equals = line.find('=');
    if (!inGroup || equals == std::string::npos) continue;
    // The first value of a key counts.
    values.emplace(trim(line.substr(0, equals)), trim(line.substr(equals + 1)));
  }
  return values;
}

std::string escapeDesktopValue(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::string desktopExecLine(const std::filesystem::path& executable) {
  const std::string& path = executable.native();
  if (!executable.is_absolute() || path.find_first_of("\n\r") != std::string::npos) return {};
  // A literal % is %%. The path is quoted only when it holds a character
  // that needs it: xdg-open without a known desktop takes the Exec value's
  // first word as it stands, quotes and all, and cannot start a quoted one.
  const bool quote = path.find_first_of(kExecReserved) != std::string::npos;
  std::string word = quote ? "\"" : "";
  for (char c : path) {
    // Inside double quotes, ", `, $ and \ take a backslash.
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) word += '\\';
    if (c == '%') word += '%';
    word += c;
  }
  if (quote) word += '"';
  return escapeDesktopValue(word);
}

std::optional<std::filesystem::path> desktopExecProgram(std::string_view exec) {
  const std::string value = unescapeValue(exec);
  std::string program;
  std::size_t i = 0;
  while (i < value.size() && value[i] == ' ') ++i;
  if (i < value.size() && value[i] == '"') {
    for (++i; i < value.size() && value[i] != '"'; ++i) {
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      program += value[i];
    }
    if (i == value.size()) return std::nullopt;  // no closing quote
  } else {
    for (; i < value.size() && value[i] != ' '; ++i) program += value[i];
  }
  // A literal % is written %%.
  for (auto at = program.find("%%"); at != std::string::npos; at = program.find("%%", at + 1)) program.erase(at, 1);
  if (program.empty()) return std::nullopt;
  return std::filesystem::path(program);
}

std::string withDesktopValue(const std::string& text, std::string_view group, std::string_view key,
                             std::string_view value) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  const std::string entry = std::string(key) + "=" + std::string(value);
  bool inGroup = false;
  std::optional<std::size_t> groupEnd;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string line = trim(lines[i]);
    if (!line.empty() && line.front() == '[') {
      if (inGroup) break;
      inGroup = line == group;
      if (inGroup) groupEnd = i + 1;
      continue;
    }
    if (!inGroup) continue;
    auto equals = line.find('=');
    if (equals != std::string::npos && trim(line.substr(0, equals)) == key) {
      lines[i] = entry;
      groupEnd.reset();
      inGroup = false;
      break;
    }
    if (!line.empty()) groupEnd = i + 1;
  }
  if (groupEnd) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*groupEnd), entry);
  } else if (std::none_of(lines.begin(), lines.end(), [&](const std::string& l) { return l == entry; })) {
    if (!lines.empty() && !trim(lines.back()).empty()) lines.emplace_back();
    lines.push_back(std::string(group));
    lines.push_back(entry);
  }
  std::string out;
  for (const auto& line : lines) out += line + "\n";
  return out;
}

}  // namespace platform::native
