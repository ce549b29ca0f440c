#include "testing/product_server.h"

#include <openssl/evp.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace qmtest {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percentDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The query items of an address, decoded, in order.
std::vector<std::pair<std::string, std::string>> queryItems(std::string_view url) {
  std::vector<std::pair<std::string, std::string>> items;
  const auto question = url.find('?');
  if (question == std::string_view::npos) return items;
  std::string_view query = url.substr(question + 1);
  query = query.substr(0, query.find('#'));
  while (!query.empty()) {
    const auto end = query.find('&');
    const std::string_view item = query.substr(0, end);
    const auto equals = item.find('=');
    items.emplace_back(percentDecode(item.substr(0, equals)),
                       equals == std::string_view::npos ? std::string() : percentDecode(item.substr(equals + 1)));
    if (end == std::string_view::npos) break;
    query = query.substr(end + 1);
  }
  return items;
}

void oauthError(ServerResponse& response, int status, const std::string& error) {
  response.status = status;
  response.setBody(nlohmann::json{{"error", error}}.dump(), "application/json");
}

}  // namespace

void ProductServer::unauthorized(ServerResponse& response) {
  response.status = 401;
  response.setBody(R"({"error":"unauthorized"})", "application/json");
}

std::string ProductServer::s256(const std::string& verifier) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(verifier.data(), verifier.size(), digest, &length, EVP_sha256(), nullptr);
  unsigned char encoded[128];
  const int size = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
  std::string out;
  for (int i = 0; i < size; ++i) {
    char c = static_cast<char>(encoded[i]);
    if (c == '=') continue;
    out.push_back(c == '+' ? '-' : c == '/' ? '_' : c);
  }
  return out;
}

ProductServer::ProductServer(LoopbackServerOptions options) : server_(std::move(options)) {
  defaultAccountId_ = "user-1";
  accounts_[defaultAccountId_] = Account{defaultAccountId_, "ada@example.com", 1200};
  server_.post("/oauth/token", route(&ProductServer::serveToken));
  server_.get("/users/me", route(&ProductServer::serveUser));
  server_.get("/posts/desktop/usage", route(&ProductServer::serveUsage));
  server_.post("/posts/desktop", route(&ProductServer::serveDictation));
  server_.post("/posts/desktop/usage/local", route(&ProductServer::serveLocalUsage));
  server_.post("/meetings/recording-token", route(&ProductServer::serveRecordingToken));
  server_.post("/meetings", route(&ProductServer::serveMeeting));
  addPostRoutes();
}

ProductServer::~ProductServer() { server_.stop(); }

LoopbackServer::Handler ProductServer::route(void (ProductServer::*serve)(const ReceivedRequest&, ServerResponse&)) {
  return [this, serve](const ReceivedRequest& request, ServerResponse& response) {
    std::optional<Step> step;
    {
      std::lock_guard lock(mutex_);
      auto it = steps_.find(request.path);
      if (it != steps_.end() && !it->second.empty()) {
        step = std::move(it->second.front());
        it->second.erase(it->second.begin());
      }
    }
    if (!step || step->serveFirst) (this->*serve)(request, response);
    if (step) step->adjust(request, response);
  };
}

void ProductServer::addAccount(Account account) {
  std::lock_guard lock(mutex_);
  accounts_[account.id] = std::move(account);
}

void ProductServer::setLifetimeWordsUsed(const std::string& accountId, std::int64_t words) {
  std::lock_guard lock(mutex_);
  accounts_.at(accountId).lifetimeWordsUsed = words;
}

std::string ProductServer::mint(const std::string& prefix) { return prefix + "-" + std::to_string(++counter_) + "-x/y+z"; }

std::string ProductServer::approve(const std::string& authorizationURL, const std::string& accountId) {
  std::map<std::string, std::string> items;
  for (auto& [name, value] : queryItems(authorizationURL)) items.emplace(name, value);
  auto require = [&](const std::string& name, const std::optional<std::string>& expected) {
    auto it = items.find(name);
    if (it == items.end() || it->second.empty()) throw std::runtime_error("the sign-in page lacks \"" + name + "\"");
    if (expected && it->second != *expected) {
      throw std::runtime_error("the sign-in page has \"" + name + "\" = \"" + it->second + "\"");
    }
    return it->second;
  };
  require("client_id", std::string(kClientId));
  const std::string redirect = require("redirect_uri", std::string(kRedirectURI));
  require("response_type", std::string("code"));
  require("scope", std::string("user:read"));
  require("code_challenge_method", std::string("S256"));
  const std::string state = require("state", std::nullopt);
  const std::string challenge = require("code_challenge", std::nullopt);

  std::lock_guard lock(mutex_);
  const std::string id = accountId.empty() ? defaultAccountId_ : accountId;
  if (!accounts_.count(id)) throw std::runtime_error("no account " + id);
  const std::string code = "code-" + std::to_string(++counter_);
  codes_[code] = Grant{id, challenge, redirect};
  return redirect + "?code=" + code + "&state=" + state;
}

ProductServer::Tokens ProductServer::issueTokens(const std::string& accountId) {
  std::lock_guard lock(mutex_);
  const std::string id = accountId.empty() ? defaultAccountId_ : accountId;
  Tokens tokens{mint("access"), mint("refresh")};
  accessTokens_[tokens.accessToken] = id;
  refreshTokens_[tokens.refreshToken] = id;
  return tokens;
}

void ProductServer::revokeAccessToken(const std::string& token) {
  std::lock_guard lock(mutex_);
  accessTokens_.erase(token);
}

void ProductServer::revokeRefreshToken(const std::string& token) {
  std::lock_guard lock(mutex_);
  refreshTokens_.erase(token);
}

bool ProductServer::isValidAccessToken(const std::string& token) const {
  std::lock_guard lock(mutex_);
  return accessTokens_.count(token) > 0;
}

void ProductServer::setExpiresIn(std::optional<std::int64_t> seconds) {
  std::lock_guard lock(mutex_);
  expiresIn_ = seconds;
}

void ProductServer::setRotateRefreshTokens(bool rotate) {
  std::lock_guard lock(mutex_);
  rotateRefreshTokens_ = rotate;
}

void ProductServer::setTranscription(std::string text) {
  std::lock_guard lock(mutex_);
  transcription_ = std::move(text);
}

void ProductServer::adjustNext(const std::string& path, Adjust adjust) {
  std::lock_guard lock(mutex_);
  steps_[path].push_back(Step{std::move(adjust), true});
}

void ProductServer::failNext(const std::string& path, int status, std::string body, std::string contentType) {
  std::lock_guard lock(mutex_);
  steps_[path].push_back(Step{[status, body, contentType](const ReceivedRequest&, ServerResponse& response) {
                                response.status = status;
                                response.setBody(body, contentType);
                              },
                              false});
}

std::optional<ProductServer::Account> ProductServer::authorize(const ReceivedRequest& request) const {
  auto header = request.header("Authorization");
  if (!header || !header->starts_with("Bearer ")) return std::nullopt;
  std::lock_guard lock(mutex_);
  auto token = accessTokens_.find(header->substr(7));
  if (token == accessTokens_.end()) return std::nullopt;
  return accounts_.at(token->second);
}

std::vector<ReceivedRequest> ProductServer::requests(const std::string& path) const {
  std::vector<ReceivedRequest> matching;
  for (auto& request : server_.requests()) {
    if (path.empty() || request.path == path) matching.push_back(std::move(request));
  }
  return matching;
}

// Caller holds mutex_.
std::string ProductServer::tokenReply(const std::string& accountId, const std::optional<std::string>& refreshToken) {
  const std::string accessToken = mint("access");
  accessTokens_[accessToken] = accountId;
  const Account& account = accounts_.at(accountId);
  nlohmann::json reply{{"access_token", accessToken},
                       {"token_type", "Bearer"},
                       {"user", {{"id", account.id}, {"email", account.email}}}};
  if (refreshToken) reply["refresh_token"] = *refreshToken;
  if (expiresIn_) reply["expires_in"] = *expiresIn_;
  return reply.dump();
}

void ProductServer::serveToken(const ReceivedRequest& request, ServerResponse& response) {
  auto contentType = request.header("Content-Type");
  auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (!contentType || contentType->rfind("application/json", 0) != 0 || !body.is_object()) {
    return oauthError(response, 400, "invalid_request");
  }
  auto text = [&](const char* key) {
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  if (request.header("Authorization")) return oauthError(response, 400, "invalid_request");
  if (text("client_id") != kClientId) return oauthError(response, 401, "invalid_client");

  std::lock_guard lock(mutex_);
  const std::string grantType = text("grant_type");
  if (grantType == "authorization_code") {
    auto grant = codes_.find(text("code"));
    if (grant == codes_.end()) return oauthError(response, 400, "invalid_grant");
    const Grant issued = grant->second;
    codes_.erase(grant);  // one use, whatever the outcome
    if (text("redirect_uri") != issued.redirectURI || s256(text("code_verifier")) != issued.challenge) {
      return oauthError(response, 400, "invalid_grant");
    }
    const std::string refreshToken = mint("refresh");
    refreshTokens_[refreshToken] = issued.accountId;
    return response.setBody(tokenReply(issued.accountId, refreshToken), "application/json");
  }
  if (grantType == "refresh_token") {
    auto known = refreshTokens_.find(text("refresh_token"));
    if (known == refreshTokens_.end()) return oauthError(response, 400, "invalid_grant");
    const std::string accountId = known->second;
    std::optional<std::string> rotated;
    if (rotateRefreshTokens_) {
      refreshTokens_.erase(known);
      rotated = mint("refresh");
      refreshTokens_[*rotated] = accountId;
    }
    return response.setBody(tokenReply(accountId, rotated), "application/json");
  }
  oauthError(response, 400, "unsupported_grant_type");
}

void ProductServer::serveUser(const ReceivedRequest& request, ServerResponse& response) {
  auto account = authorize(request);
  if (!account) return unauthorized(response);
  response.setBody(nlohmann::json{{"id", account->id}, {"email", account->email}}.dump(), "application/json");
}

void ProductServer::serveUsage(const ReceivedRequest& request, ServerResponse& response) {
  auto account = authorize(request);
  if (!account) return unauthorized(response);
  response.setBody(nlohmann::json{{"lifetime_words_used", account->lifetimeWordsUsed}}.dump(), "application/json");
}

void ProductServer::serveDictation(const ReceivedRequest& request, ServerResponse& response) {
  auto account = authorize(request);
  if (!account) return unauthorized(response);
  if (request.parts.empty() || request.parts.back().name != "file") {
    response.status = 400;
    return response.setBody(
        R"({"message":[{"property":"file","constraints":{"isDefined":"file should not be empty"}}]})",
        "application/json");
  }
  std::lock_guard lock(mutex_);
  std::int64_t words = 0;
  bool inWord = false;
  for (char c : transcription_) {
    const bool space = c == ' ';
    if (!space && !inWord) ++words;
    inWord = !space;
  }
  Account& stored = accounts_.at(account->id);
  stored.lifetimeWordsUsed += words;
  response.status = 201;
  response.setBody(
      nlohmann::json{{"text", transcription_}, {"usage", {{"lifetime_words_used", stored.lifetimeWordsUsed}}}}.dump(),
      "application/json");
}

void ProductServer::serveLocalUsage(const ReceivedRequest& request, ServerResponse& response) {
  auto account = authorize(request);
  if (!account) return unauthorized(response);
  const auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_object() || !body.contains("entries") || !body["entries"].is_array()) {
    response.status = 400;
    return response.setBody(R"({"message":"entries should be an array"})", "application/json");
  }
  std::int64_t words = 0;
  for (const auto& entry : body["entries"]) {
    if (!entry.is_object() || !entry.contains("words") || !entry["words"].is_number_integer() ||
        !entry.contains("durationMs") || !entry["durationMs"].is_number_integer() || !entry.contains("at") ||
        !entry["at"].is_string()) {
      response.status = 422;
      return response.setBody(R"({"message":"malformed entry"})", "application/json");
    }
    words += entry["words"].get<std::int64_t>();
  }
  std::lock_guard lock(mutex_);
  accounts_.at(account->id).lifetimeWordsUsed += words;
  response.status = 201;
  response.setBody("{}", "application/json");
}

void ProductServer::setRecordingToken(std::string uploadToken, std::optional<std::string> recordingId) {
  std::lock_guard lock(mutex_);
  uploadToken_ = std::move(uploadToken);
  recordingId_ = std::move(recordingId);
}

std::vector<std::string> ProductServer::savedMeetingIds() const {
  std::lock_guard lock(mutex_);
  return savedMeetingIds_;
}

void ProductServer::serveRecordingToken(const ReceivedRequest& request, ServerResponse& response) {
  if (!authorize(request)) return unauthorized(response);
  std::lock_guard lock(mutex_);
  nlohmann::json reply = {{"uploadToken", uploadToken_}};
  if (recordingId_) reply["recordingId"] = *recordingId_;
  response.setBody(reply.dump(), "application/json");
}

void ProductServer::serveMeeting(const ReceivedRequest& request, ServerResponse& response) {
  if (!authorize(request)) return unauthorized(response);
  const auto body = nlohmann::json::parse(request.body, nullptr, false);
  const auto has = [&](const char* key, bool (nlohmann::json::*is)() const noexcept) {
    return body.is_object() && body.contains(key) && (body[key].*is)();
  };
  if (!has("platform", &nlohmann::json::is_string) || !has("startedAt", &nlohmann::json::is_string) ||
      !has("endedAt", &nlohmann::json::is_string) || !has("durationSeconds", &nlohmann::json::is_number_integer) ||
      !has("speakers", &nlohmann::json::is_array) || !has("utterances", &nlohmann::json::is_array)) {
    response.status = 400;
    return response.setBody(R"({"message":"malformed meeting"})", "application/json");
  }
  std::lock_guard lock(mutex_);
  const std::string id = "meeting-" + std::to_string(++counter_);
  savedMeetingIds_.push_back(id);
  response.status = 201;
  response.setBody(nlohmann::json{{"id", id}, {"taskId", "task-" + std::to_string(counter_)}}.dump(), "application/json");
}

}  // namespace qmtest
