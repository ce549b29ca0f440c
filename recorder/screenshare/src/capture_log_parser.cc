#include "plenum/screenshare/capture_log_parser.h"

#include <charconv>
#include <functional>
#include <vector>

#include "base/regex.h"

namespace plenum::CaptureLogParser {

namespace {

using Build = std::function<std::optional<CaptureLogEvent>(const base::RegexMatch&)>;

std::optional<std::int64_t> decimal(const std::string& text) {
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

struct Pattern {
  base::Regex regex;
  Build build;
};

base::Regex compiled(std::string_view pattern) {
  auto regex = base::Regex::compile(pattern);
  // Fixed texts: failing to compile one is a programming error.
  if (!regex) std::abort();
  return std::move(*regex);
}

const std::vector<Pattern>& patterns() {
  static const std::vector<Pattern> all = [] {
    using E = CaptureLogEvent;
    std::vector<Pattern> list;
    list.push_back({compiled(R"re(initWithDesktopIndependentWindow.*self = (0x[0-9a-f]+), windowID = (0x[0-9a-f]+))re"),
                    [](const base::RegexMatch& m) -> std::optional<E> {
                      return E{E::ReplaydWindowInit{m.group(1), m.group(2)}};
                    }});
    list.push_back(
        {compiled(R"re(initWithDisplay.*self = (0x[0-9a-f]+), displayID = (0x[0-9a-f]+), shareAll = (\w+))re"),
         [](const base::RegexMatch& m) -> std::optional<E> {
           return E{E::ReplaydDisplayInit{m.group(1), m.group(2), m.group(3) == "YES"}};
         }});
    list.push_back({compiled(R"re(\[SLContentFilter dealloc\].*self = (0x[0-9a-f]+))re"),
                    [](const base::RegexMatch& m) -> std::optional<E> { return E{E::ReplaydDealloc{m.group(1)}}; }});
    list.push_back(
        {compiled(R"re(\w+ +(.+?)\[(\d+):\w+\].*Begin sharing controller for window <([^\s:]+):.*windowNumber=([0-9a-f]+))re"),
         [](const base::RegexMatch& m) -> std::optional<E> {
           auto pid = decimal(m.group(2));
           if (!pid) return std::nullopt;
           return E{E::AppKitBegin{*pid, m.group(4), m.group(3)}};
         }});
    list.push_back({compiled(R"re(\w+ +(.+?)\[(\d+):\w+\].*Cleaning up sharing controller.*windowNumber=([0-9a-f]+))re"),
                    [](const base::RegexMatch& m) -> std::optional<E> {
                      auto pid = decimal(m.group(2));
                      if (!pid) return std::nullopt;
                      return E{E::AppKitClean{*pid, m.group(3)}};
                    }});
    list.push_back(
        {compiled(R"re(Process (.+?)\.(\d+) Created.*"(Capturing|screen capture|Native desktop[^"]*)".* id:(\d+))re"),
         [](const base::RegexMatch& m) -> std::optional<E> {
           auto pid = decimal(m.group(2));
           if (!pid) return std::nullopt;
           return E{E::PowerdCreate{*pid, m.group(4), m.group(3)}};
         }});
    list.push_back(
        {compiled(R"re(Process (.+?)\.(\d+) Released.*"(Capturing|screen capture|Native desktop[^"]*)".* id:(\d+))re"),
         [](const base::RegexMatch& m) -> std::optional<E> {
           auto pid = decimal(m.group(2));
           if (!pid) return std::nullopt;
           return E{E::PowerdRelease{*pid, m.group(4), m.group(3)}};
         }});
    return list;
  }();
  return all;
}

}  // namespace

std::optional<CaptureLogEvent> parse(std::string_view line) {
  for (const auto& pattern : patterns()) {
    if (auto match = pattern.regex.find(line)) return pattern.build(*match);
  }
  return std::nullopt;
}

}  // namespace plenum::CaptureLogParser
