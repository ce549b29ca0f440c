#include "hearken/hf_tree_lister.h"

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "hearken/download_error.h"
#include "hearken/download_utils.h"
#include "hearken/url.h"

namespace hearken {
namespace {

std::string_view trimChars(std::string_view text, std::string_view chars) {
  const auto first = text.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(chars);
  return text.substr(first, last - first + 1);
}

// True when the bytes are well-formed UTF-8.
bool isUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    std::size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || i + length > bytes.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// The first `count` characters (code points) of UTF-8 text.
std::string firstCharacters(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  std::size_t seen = 0;
  while (i < text.size() && seen < count) {
    const auto c = static_cast<unsigned char>(text[i]);
    i += c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : 4;
    ++seen;
  }
  return std::string(text.substr(0, std::min(i, text.size())));
}

}  // namespace

void DownloadUtils::rejectHTMLResponse(std::string_view body, const std::string& folder) {
  std::string_view head = body.substr(0, 512);
  // A cut in the middle of a character at byte 512 is not a reason to call
  // the page undecodable.
  std::size_t end = head.size();
  while (end > 0 && end > head.size() - 3 && !isUtf8(head.substr(0, end))) --end;
  if (isUtf8(head.substr(0, end))) {
    const std::string_view text = base::text::trim(head.substr(0, end));
    if (text.starts_with("<") || looksLikeHTML(head)) {
      throw DownloadError::htmlErrorResponse(folder, firstCharacters(text, 100));
    }
    return;
  }
  if (looksLikeHTML(head)) throw DownloadError::htmlErrorResponse(folder, "");
}

HFTreeLister::HFTreeLister(HubSession& session) : session_(session), logger_(session.makeLogger("HFTreeLister")) {}

std::pair<std::string, base::HttpResponse> HFTreeLister::fetchPage(const std::string& url,
                                                                   const CancellationToken& token) {
  if (session_.offlineMode()) {
    const auto parsed = Url::parse(url);
    throw DownloadError::networkDisabled("listTree(" + (parsed ? parsed->path : url) + ")");
  }
  base::HttpResponse response = session_.send(session_.makeRequest(url), token);
  std::string body = std::move(response.body);
  response.body.clear();
  return {std::move(body), std::move(response)};
}

std::optional<std::string> HFTreeLister::nextPageURL(const base::HttpResponse& response, std::string_view pageUrl) {
  auto header = response.headers.get("Link");
  if (!header) return std::nullopt;
  std::string_view rest(*header);
  while (true) {
    const auto open = rest.find('<');
    if (open == std::string_view::npos) return std::nullopt;
    const auto close = rest.find('>', open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    const std::string target(rest.substr(open + 1, close - open - 1));
    const auto comma = rest.find(',', close + 1);
    const std::string parameters =
        base::text::asciiLower(rest.substr(close + 1, comma == std::string_view::npos ? std::string_view::npos : comma - close - 1));
    if (const auto rel = parameters.find("rel="); rel != std::string::npos) {
      std::string_view value(parameters);
      value = value.substr(rel + 4);
      value = value.substr(0, value.find(';'));
      value = trimChars(trimChars(value, " \t"), "\"");
      std::size_t start = 0;
      while (start < value.size()) {
        auto space = value.find(' ', start);
        auto piece = value.substr(start, space == std::string_view::npos ? std::string_view::npos : space - start);
        if (piece == "next") return resolveReference(response.url.empty() ? pageUrl : response.url, target);
        if (space == std::string_view::npos) break;
        start = space + 1;
      }
    }
    if (comma == std::string_view::npos) return std::nullopt;
    rest = rest.substr(comma + 1);
  }
}

std::vector<RemoteFile> HFTreeLister::listTree(const std::string& repo, const std::string& folder,
                                               const Filter& filter, const PageFetch& fetch) {
  std::vector<RemoteFile> out;
  std::set<std::string> visitedFolders;
  listFolder(repo, folder, filter, fetch, 0, visitedFolders, out);
  return out;
}

void HFTreeLister::listFolder(const std::string& repo, const std::string& folder, const Filter& filter,
                              const PageFetch& fetch, int depth, std::set<std::string>& visitedFolders,
                              std::vector<RemoteFile>& out) {
  visitedFolders.insert(folder);
  std::set<std::string> visitedPages;
  std::string url = session_.registry().apiModels(
      repo, folder.empty() ? std::string("tree/main") : "tree/main/" + percentEncodePath(folder));
  const auto origin = Url::parse(url);
  while (true) {
    if (!visitedPages.insert(url).second) {
      logger_.warning("Pagination cursor for " + (folder.empty() ? std::string("repo root") : folder) + " repeats " +
                      url + "; stopping after " + std::to_string(visitedPages.size()) + " page(s).");
      return;
    }
    auto [body, response] = fetch(url);
    if (response.status == 429 || response.status == 503) {
      const std::string where = folder.empty() ? std::string("listing files") : "listing files in " + folder;
      throw DownloadError::rateLimited(response.status, "Rate limited while " + where + " (HTTP " +
                                                            std::to_string(response.status) + ")");
    }
    DownloadUtils::rejectHTMLResponse(body, folder);
    const auto json = nlohmann::json::parse(body);  // a parse error propagates
    if (!json.is_array()) throw DownloadError::invalidResponse();
    for (const auto& entry : json) {
      if (!entry.is_object()) throw DownloadError::invalidResponse();
    }
    for (const auto& entry : json) {
      const auto path = entry.find("path");
      const auto type = entry.find("type");
      if (path == entry.end() || !path->is_string() || type == entry.end() || !type->is_string()) continue;
      const std::string entryPath = path->get<std::string>();
      if (!isSafeRelativePath(entryPath)) {
        logger_.warning("Skipping unsafe path in listing: " + entryPath);
        continue;
      }
      if (*type == "directory") {
        if (!filter(entryPath, true)) continue;
        if (visitedFolders.count(entryPath)) {
          logger_.warning("Folder " + entryPath + " listed twice; skipping it");
          continue;
        }
        if (depth + 1 > maxDepth) {
          logger_.warning("Folder " + entryPath + " is nested too deeply; skipping it");
          continue;
        }
        listFolder(repo, entryPath, filter, fetch, depth + 1, visitedFolders, out);
      } else if (*type == "file") {
        if (!filter(entryPath, false)) continue;
        RemoteFile file{entryPath, -1, std::nullopt};
        if (auto size = entry.find("size"); size != entry.end() && size->is_number_integer()) {
          file.size = size->get<std::int64_t>();
        }
        if (auto lfs = entry.find("lfs"); lfs != entry.end() && lfs->is_object()) {
          if (auto oid = lfs->find("oid"); oid != lfs->end() && oid->is_string()) {
            const std::string value = oid->get<std::string>();
            if (value.size() == 64 && value.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
              file.sha256 = value;
            }
          }
        }
        out.push_back(std::move(file));
      }
    }
    auto next = nextPageURL(response, url);
    if (!next) return;
    const auto nextParsed = Url::parse(*next);
    if (!origin || !nextParsed || nextParsed->origin() != origin->origin()) {
      logger_.warning("Ignoring next page on another origin: " + redactUserInfo(*next));
      return;
    }
    url = *next;
  }
}

}  // namespace hearken
