#pragma once
// ProductServer: a fake of the product's API server and of the sign-in step
// of its web site, on a LoopbackServer, for tests of the application.
//
// API routes:
//   POST /oauth/token          grant_type "authorization_code" (one-time code,
//                              redirect address and PKCE S256 checked) and
//                              "refresh_token"; errors as 400/401 with an
//                              OAuth "error" body
//   GET  /users/me             {"id","email"} for a valid bearer token, else 401
//   GET  /posts/desktop/usage  {"lifetime_words_used"} for a valid bearer token, else 401
//   POST /posts/desktop        a dictation: a multipart form whose last part is
//                              "file"; 201 {"text", "usage"} with the scripted
//                              transcription (the account's word count grows by
//                              its words); 401 without a valid bearer token; 400
//                              with a validation body when there is no file part
//   POST /posts/desktop/usage/local  {"entries":[{"words","durationMs","at",...}]}
//                              of on-device dictations: 201 (the account's word
//                              count grows by their words), 422 for a malformed
//                              entry, 400 without "entries", 401 without a
//                              valid bearer token
//   POST /meetings/recording-token  {} → {"uploadToken","recordingId"} (see
//                              setRecordingToken); 401 without a valid bearer token
//   POST /meetings             a finished meeting ({"platform","startedAt",
//                              "endedAt","durationSeconds","speakers",
//                              "utterances",...}): 201 {"id","taskId"}; 400 when
//                              a required member is missing or of another
//                              type; 401 without a valid bearer token
//   POST /posts/generate-upload-url  {"filename"}: 200 {"url","timestamp","filename"},
//                              a one-time upload address on this server
//                              ("/uploads/<file>?signature=..."); 401 without a
//                              valid bearer token
//   PUT  /uploads/<file>       the audio for that address, no token (the
//                              signature is checked): 200; 403 otherwise
//   POST /posts                {"filename","timestamp","keyboardLocale","style",
//                              "source"} of an uploaded file: 201 {"taskId"};
//                              422 with a JSON error body for anything else
//   GET  /posts/tasks/<id>     {"id","status","data"}: "processing" first, then
//                              "completed" with {"postId"} (see TaskScript)
//   GET  /posts/<id>           the post's JSON object; 404 for an unknown one
//   (every /posts route: 401 without a valid bearer token)
//
// The web site's part is approve(): what the site does once the user signed
// in on the page the application opened. Tests script failures per path
// (adjustNext/failNext), revoke tokens, and add routes of their own on
// server() that use authorize() to find the signed-in account.
// Thread-safe.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "testing/loopback_server.h"

namespace qmtest {

class ProductServer {
 public:
  struct Account {
    std::string id;
    std::string email;
    std::int64_t lifetimeWordsUsed = 0;
  };
  struct Tokens {
    std::string accessToken;
    std::string refreshToken;
  };
  using Adjust = std::function<void(const ReceivedRequest& request, ServerResponse& response)>;

  static constexpr const char* kClientId = "lyrujexey_nufew_lym";
  static constexpr const char* kRedirectURI = "quillmate://oauth-callback";

  // One account: "user-1", "ada@example.com", 1200 words.
  ProductServer() : ProductServer(LoopbackServerOptions{}) {}
  explicit ProductServer(LoopbackServerOptions options);
  // Stops the server first, so no request is served from state that is going.
  ~ProductServer();

  std::string baseUrl() const { return server_.baseUrl(); }
  LoopbackServer& server() { return server_; }

  // --- Accounts.
  void addAccount(Account account);
  void setLifetimeWordsUsed(const std::string& accountId, std::int64_t words);
  const std::string& defaultAccountId() const { return defaultAccountId_; }

  // --- The web site's sign-in: checks that `authorizationURL` carries the
  // fixed items of a PKCE request (client id, redirect address, response
  // type "code", scope, method "S256", a state and a challenge), mints a
  // one-time code bound to the challenge, and returns the redirect address
  // with "code" and "state". Throws std::runtime_error naming what is wrong.
  std::string approve(const std::string& authorizationURL, const std::string& accountId = {});

  // --- Tokens.
  // Tokens as a sign-in would give them, without the browser.
  Tokens issueTokens(const std::string& accountId = {});
  void revokeAccessToken(const std::string& token);
  void revokeRefreshToken(const std::string& token);
  bool isValidAccessToken(const std::string& token) const;
  // "expires_in" of token replies; nullopt leaves it out (default 3600).
  void setExpiresIn(std::optional<std::int64_t> seconds);
  // Whether refresh replies carry a new refresh token (and retire the old
  // one). Default true.
  void setRotateRefreshTokens(bool rotate);

  // --- Dictations.
  // The text every later dictation is transcribed as (default "Hello world").
  void setTranscription(std::string text);

  // --- Meetings.
  // What later recording-token requests answer (default "upload-token-1"
  // and "recording-1"; no recording id leaves the member out).
  void setRecordingToken(std::string uploadToken, std::optional<std::string> recordingId);
  // The ids given to the meetings saved so far, in order.
  std::vector<std::string> savedMeetingIds() const;
  // --- Posts of the modes note, message and article.
  struct TaskScript {
    int pendingPolls = 1;  // polls answered with `pendingStatus` first
    std::string pendingStatus = "processing";
    std::string finalStatus = "completed";
    // "data" as JSON text; unset: {"postId": "<the post>"}; empty: no "data".
    std::optional<std::string> data;
  };
  // A post as it was created, with the audio uploaded for it.
  struct Quill {
    std::string filename;
    double timestamp = 0;
    std::string keyboardLocale;
    std::string style;
    std::string source;
    std::string audio;
    std::string taskId;
    std::string postId;
  };
  // How the tasks of posts created from now on go.
  void setTaskScript(TaskScript script);
  // The "paragraphs" and "grammarParagraphs" of posts created from now on
  // (default {"Hello world"} and none).
  void setPostParagraphs(std::vector<std::string> paragraphs, std::vector<std::string> grammarParagraphs = {});
  // A post the server holds (a meeting's, with its "summary", for example).
  void addPost(const std::string& postId, std::string json);
  std::vector<Quill> quills() const;

  // --- Misbehaviour for the next request of `path`, queued in order.
  // adjustNext() changes the response the server built (its effects, such
  // as a rotated refresh token, have happened); failNext() answers instead
  // of the server, which then does nothing.
  void adjustNext(const std::string& path, Adjust adjust);
  void failNext(const std::string& path, int status, std::string body = {},
                std::string contentType = "application/json");

  // --- For routes of later tests: the account of the request's bearer token.
  std::optional<Account> authorize(const ReceivedRequest& request) const;

  // Requests received for `path` (all of them for an empty path).
  std::vector<ReceivedRequest> requests(const std::string& path = {}) const;

  static std::string s256(const std::string& verifier);

 private:
  struct Step {
    Adjust adjust;
    bool serveFirst = true;
  };
  struct Grant {
    std::string accountId;
    std::string challenge;
    std::string redirectURI;
  };

  // The answer to a request without a valid bearer token.
  static void unauthorized(ServerResponse& response);
  void serveToken(const ReceivedRequest& request, ServerResponse& response);
  void serveUser(const ReceivedRequest& request, ServerResponse& response);
  void serveUsage(const ReceivedRequest& request, ServerResponse& response);
  void serveDictation(const ReceivedRequest& request, ServerResponse& response);
  void serveLocalUsage(const ReceivedRequest& request, ServerResponse& response);
  void serveRecordingToken(const ReceivedRequest& request, ServerResponse& response);
  void serveMeeting(const ReceivedRequest& request, ServerResponse& response);
  void serveUploadURL(const ReceivedRequest& request, ServerResponse& response);
  void serveUpload(const ReceivedRequest& request, ServerResponse& response);
  void serveCreateQuill(const ReceivedRequest& request, ServerResponse& response);
  void serveTask(const ReceivedRequest& request, ServerResponse& response);
  void servePost(const ReceivedRequest& request, ServerResponse& response);
  void addPostRoutes();
  // Wraps a route: applies the queued adjustment of its path, if any.
  LoopbackServer::Handler route(void (ProductServer::*serve)(const ReceivedRequest&, ServerResponse&));
  std::string tokenReply(const std::string& accountId, const std::optional<std::string>& refreshToken);
  std::string mint(const std::string& prefix);

  LoopbackServer server_;
  mutable std::mutex mutex_;
  std::string defaultAccountId_;
  std::map<std::string, Account> accounts_;
  std::map<std::string, Grant> codes_;
  std::map<std::string, std::string> accessTokens_;   // token -> account id
  std::map<std::string, std::string> refreshTokens_;  // token -> account id
  std::map<std::string, std::vector<Step>> steps_;
  std::optional<std::int64_t> expiresIn_ = 3600;
  bool rotateRefreshTokens_ = true;
  std::string transcription_ = "Hello world";
  std::uint64_t counter_ = 0;
  std::string uploadToken_ = "upload-token-1";
  std::optional<std::string> recordingId_ = "recording-1";
  std::vector<std::string> savedMeetingIds_;

  struct PendingUpload {
    double timestamp = 0;
    std::string signature;
    std::optional<std::string> audio;
  };
  struct Task {
    std::string postId;
    TaskScript script;
    int polls = 0;
  };
  std::map<std::string, PendingUpload> uploads_;  // by file name
  std::map<std::string, Task> tasks_;
  std::map<std::string, std::string> posts_;  // post id -> JSON
  std::vector<Quill> quills_;
  TaskScript taskScript_;
  std::vector<std::string> paragraphs_{"Hello world"};
  std::vector<std::string> grammarParagraphs_;
};

}  // namespace qmtest
