#include "plenum/utils/log_redaction.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <nlohmann/json.hpp>

#include "base/json.h"

namespace plenum {
namespace {

constexpr int kMaxNesting = 8;  // nested configuration texts unwrapped at most this deep
// Arrays and objects entered, counting those of the texts a value sits in:
// one bound for the whole walk, so the recursion below stays shallow.
constexpr std::size_t kMaxDepth = base::json::kMaxNestingDepth;

std::string normalizedKey(std::string_view key) {
  std::string normalized;
  for (char c : key) {
    if (c == '_' || c == '-') continue;
    normalized.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return normalized;
}

nlohmann::json redact(const nlohmann::json& value, std::size_t depth, int texts);

nlohmann::json redactText(const std::string& text, std::size_t depth, int texts) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (texts < kMaxNesting && first != std::string::npos && (text[first] == '{' || text[first] == '[')) {
    auto nested = base::json::parseBounded(text, kMaxDepth - depth);
    if (nested) {
      return redact(*nested, depth, texts + 1).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    // Too deep to look into: it may hide anything.
    if (nested.error().code == "json.depth") return kRedacted;
  }
  return redactUrl(text);
}

// `value` sits inside `depth` arrays and objects (at most kMaxDepth).
nlohmann::json redact(const nlohmann::json& value, std::size_t depth, int texts) {
  if (value.is_structured() && depth == kMaxDepth) return kRedacted;
  if (value.is_object()) {
    nlohmann::json result = nlohmann::json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
      result[it.key()] = isSecretKey(it.key()) && !it->is_null() ? nlohmann::json(kRedacted)
                                                                  : redact(*it, depth + 1, texts);
    }
    return result;
  }
  if (value.is_array()) {
    nlohmann::json result = nlohmann::json::array();
    for (const auto& element : value) result.push_back(redact(element, depth + 1, texts));
    return result;
  }
  if (value.is_string()) return redactText(value.get<std::string>(), depth, texts);
  return value;
}

// False only when redact() would give the value back unchanged: no secret
// member, nothing too deep, no text that may hold an address or a nested
// configuration. Copies nothing.
bool mayNeedRedaction(const nlohmann::json& value, std::size_t depth) {
  if (value.is_structured() && depth == kMaxDepth) return true;
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (isSecretKey(it.key()) && !it->is_null()) return true;
      if (mayNeedRedaction(*it, depth + 1)) return true;
    }
    return false;
  }
  if (value.is_array()) {
    for (const auto& element : value) {
      if (mayNeedRedaction(element, depth + 1)) return true;
    }
    return false;
  }
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && (text[first] == '{' || text[first] == '[')) return true;
    return text.find("://") != std::string::npos;
  }
  return false;
}

}  // namespace

bool isSecretKey(std::string_view key) {
  static constexpr std::array<std::string_view, 12> kSecretWords = {
      "token",  "secret",     "password",   "passwd",    "credential", "apikey",
      "authorization", "cookie", "privatekey", "accesskey", "passcode", "pwd"};
  const std::string normalized = normalizedKey(key);
  return std::any_of(kSecretWords.begin(), kSecretWords.end(), [&](std::string_view word) {
    return normalized.find(word) != std::string::npos;
  });
}

std::string redactUrl(std::string_view text) {
  const auto scheme = text.find("://");
  if (scheme == std::string_view::npos || scheme == 0) return std::string(text);
  for (std::size_t i = 0; i < scheme; ++i) {
    const char c = text[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') {
      return std::string(text);
    }
  }
  const std::size_t authorityStart = scheme + 3;
  const std::size_t authorityEnd = std::min(text.find_first_of("/?#", authorityStart), text.size());
  std::string result(text.substr(0, authorityStart));
  std::string_view authority = text.substr(authorityStart, authorityEnd - authorityStart);
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    result += kRedacted;
    result += '@';
    authority.remove_prefix(at + 1);
  }
  result += authority;

  std::string_view rest = text.substr(authorityEnd);
  const auto query = rest.find('?');
  if (query == std::string_view::npos) return result + std::string(rest);
  result += rest.substr(0, query + 1);
  rest.remove_prefix(query + 1);
  const auto fragment = rest.find('#');
  std::string_view parameters = rest.substr(0, fragment);
  bool firstParameter = true;
  while (true) {
    const auto amp = parameters.find('&');
    std::string_view parameter = parameters.substr(0, amp);
    if (!firstParameter) result += '&';
    firstParameter = false;
    const auto equals = parameter.find('=');
    if (equals != std::string_view::npos && isSecretKey(parameter.substr(0, equals))) {
      result += parameter.substr(0, equals + 1);
      result += kRedacted;
    } else {
      result += parameter;
    }
    if (amp == std::string_view::npos) break;
    parameters.remove_prefix(amp + 1);
  }
  if (fragment != std::string_view::npos) result += rest.substr(fragment);
  return result;
}

nlohmann::json redactSecrets(const nlohmann::json& value) { return redact(value, 0, 0); }

std::string redactedJsonText(const nlohmann::json& value) {
  std::string text;
  appendRedactedJsonText(text, value);
  return text;
}

void appendRedactedJsonText(std::string& out, const nlohmann::json& value,
                            std::optional<std::string_view> serializedText) {
  if (mayNeedRedaction(value, 0)) return base::json::appendSerialized(out, redact(value, 0, 0));
  if (serializedText) {
    out += *serializedText;
  } else {
    base::json::appendSerialized(out, value);
  }
}

}  // namespace plenum
