#include "base/http_client.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <optional>

#include "base/manual_scheduler.h"
#include "testing/loopback_server.h"
#include "testing/network_namespace.h"
#include "testing/temp_dir.h"

namespace base {
namespace {

using namespace std::chrono_literals;
using qmtest::LoopbackServer;
using qmtest::ReceivedRequest;
using qmtest::ServerResponse;

class HttpClientTest : public ::testing::Test {
 protected:
  // Runs the request to its end on the scheduler, as the app's main thread would.
  HttpResult run(HttpRequest request) {
    std::optional<HttpResult> result;
    client.start(std::move(request), scheduler, [&](HttpResult r) { result = std::move(r); });
    EXPECT_TRUE(scheduler.runUntil([&] { return result.has_value(); }));
    return result.value_or(failure(HttpError{HttpErrorKind::other, 0, "no completion"}));
  }

  LoopbackServer server;
  ManualScheduler scheduler;
  HttpClient client;  // after the servers: goes first, closing its connections
};

TEST_F(HttpClientTest, GetAndPostRoundTripWithHeaders) {
  server.get("/items/(\\d+)", [](const ReceivedRequest& request, ServerResponse& response) {
    response.headers.add("X-Item", request.matches.at(0));
    response.headers.add("Link", "<a>; rel=\"prev\"");
    response.headers.add("Link", "<b>; rel=\"next\"");
    response.setBody("{\"ok\":true}", "application/json");
  });
  server.respond("POST", "/echo", 201, "created");

  HttpRequest get = HttpRequest::get(server.url("/items/42?q=a%20b"));
  get.headers.add("X-Trace", "one");
  get.headers.add("X-Trace", "two");
  auto got = run(get);
  ASSERT_TRUE(got.ok()) << got.error().message;
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body, "{\"ok\":true}");
  EXPECT_EQ(got->headers.get("x-item"), "42");
  EXPECT_EQ(got->headers.get("CONTENT-TYPE"), "application/json");
  EXPECT_EQ(got->headers.getAll("link"), (std::vector<std::string>{"<a>; rel=\"prev\"", "<b>; rel=\"next\""}));
  EXPECT_EQ(got->url, server.url("/items/42?q=a%20b"));
  EXPECT_EQ(got->expectedContentLength, 11);

  auto post = run(HttpRequest::post(server.url("/echo"), HttpBody::bytes("{\"a\":1}", "application/json")));
  ASSERT_TRUE(post.ok());
  EXPECT_EQ(post->status, 201);
  EXPECT_EQ(post->body, "created");

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/items/42");
  EXPECT_EQ(requests[0].queryValue("q"), "a b");
  EXPECT_EQ(requests[0].headers.getAll("X-Trace"), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].body, "{\"a\":1}");
  EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
  EXPECT_FALSE(requests[1].header("Expect").has_value());
}

TEST_F(HttpClientTest, ErrorStatusIsAResponseNotAFailure) {
  auto result = run(HttpRequest::get(server.url("/missing")));
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->status, 404);
  EXPECT_FALSE(result->isSuccess());
}

TEST_F(HttpClientTest, MultipartFormStreamsFilePartsFromDisk) {
  qmtest::TempDir dir;
  std::string audio(300 * 1024, '\0');
  for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<char>(i * 7);
  auto file = dir.write("take 1.m4a", audio);
  server.respond("POST", "/posts/desktop", 201, "{}");

  HttpMultipartForm form("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
  form.addField("fullText", "Hello \"world\"\r\n").addField("selection", "").addFile("file", file, "take 1.m4a",
                                                                                           "audio/m4a");
  HttpRequest request = HttpRequest::post(server.url("/posts/desktop"), HttpBody::form(form));
  request.headers.add("Authorization", "Bearer token-1");
  HttpProgress last;
  request.onProgress = [&](const HttpProgress& progress) { last = progress; };
  auto result = run(request);
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->status, 201);

  auto received = server.lastRequest().value();
  EXPECT_EQ(received.header("Content-Type"), "multipart/form-data; boundary=3F2504E0-4F89-11D3-9A0C-0305E82C3301");
  EXPECT_EQ(received.header("Authorization"), "Bearer token-1");
  ASSERT_EQ(received.parts.size(), 3u);
  EXPECT_EQ(received.parts[0], (qmtest::ReceivedPart{"fullText", "", "", "Hello \"world\"\r\n"}));
  EXPECT_EQ(received.parts[1], (qmtest::ReceivedPart{"selection", "", "", ""}));
  EXPECT_EQ(received.parts[2].name, "file");
  EXPECT_EQ(received.parts[2].fileName, "take 1.m4a");
  EXPECT_EQ(received.parts[2].contentType, "audio/m4a");
  EXPECT_TRUE(received.parts[2].content == audio);
  auto encoded = form.encode();
  ASSERT_TRUE(encoded.ok());
  EXPECT_EQ(last.bytesSent, static_cast<std::int64_t>(encoded->size()));
  EXPECT_EQ(last.bytesToSend, static_cast<std::int64_t>(encoded->size()));
}

TEST_F(HttpClientTest, BodyFromFileAndUnreadableFile) {
  qmtest::TempDir dir;
  auto file = dir.write("profile.tar.gz", std::string(70000, 'p'));
  server.respond("PUT", "/upload", 200, "");

  auto put = run(HttpRequest::put(server.url("/upload"), HttpBody::file(file, "application/gzip")));
  ASSERT_TRUE(put.ok()) << put.error().message;
  auto received = server.lastRequest().value();
  EXPECT_EQ(received.method, "PUT");
  EXPECT_EQ(received.body, std::string(70000, 'p'));
  EXPECT_EQ(received.header("Content-Type"), "application/gzip");

  auto missing = run(HttpRequest::put(server.url("/upload"), HttpBody::file(dir / "gone")));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, HttpErrorKind::cannotReadBody);
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(HttpClientTest, StreamsResponseBodyToDataHandler) {
  std::string payload(512 * 1024, 'x');
  for (std::size_t i = 0; i < payload.size(); i += 1000) payload[i] = 'y';
  server.get("/model.bin", [&](const ReceivedRequest&, ServerResponse& response) {
    response.status = 206;
    response.headers.add("Content-Range", "bytes 100-524387/524388");
    response.setBody(payload, "application/octet-stream");
  });

  HttpRequest request = HttpRequest::get(server.url("/model.bin"));
  std::string streamed;
  std::vector<int> heads;
  bool headBeforeData = true;
  request.onResponse = [&](const HttpResponse& head) {
    heads.push_back(head.status);
    headBeforeData = streamed.empty() && head.headers.get("content-range") == "bytes 100-524387/524388" &&
                     head.expectedContentLength == static_cast<std::int64_t>(payload.size());
    return true;
  };
  request.onData = [&](std::string_view chunk) {
    streamed.append(chunk);
    return true;
  };
  HttpProgress last;
  request.onProgress = [&](const HttpProgress& progress) { last = progress; };

  auto result = run(request);
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->status, 206);
  EXPECT_TRUE(result->body.empty());
  EXPECT_TRUE(streamed == payload);
  EXPECT_EQ(heads, std::vector<int>{206});
  EXPECT_TRUE(headBeforeData);
  EXPECT_EQ(last.bytesReceived, static_cast<std::int64_t>(payload.size()));
  EXPECT_EQ(last.bytesExpected, static_cast<std::int64_t>(payload.size()));
}

TEST_F(HttpClientTest, HandlersCanStopTheTransfer) {
  server.respond("GET", "/file", 200, std::string(100000, 'z'));
  HttpRequest byData = HttpRequest::get(server.url("/file"));
  byData.onData = [](std::string_view) { return false; };
  HttpRequest byHead = HttpRequest::get(server.url("/file"));
  byHead.onResponse = [](const HttpResponse&) { return false; };
  for (auto& request : {byData, byHead}) {
    auto result = run(request);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, HttpErrorKind::aborted);
  }
}

TEST_F(HttpClientTest, IdleTimeOutWhenNoByteMoves) {
  struct Case {
    const char* name;
    std::function<void(ServerResponse&)> stall;
  };
  std::vector<Case> cases{
      {"before the head", [](ServerResponse& r) { r.stallBeforeHead = 10s; }},
      {"in the body", [](ServerResponse& r) { r.stallAfterBytes = 10; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.get("/slow", [&](const ReceivedRequest&, ServerResponse& response) {
      response.setBody(std::string(1000, 's'), "text/plain");
      c.stall(response);
    });
    HttpRequest request = HttpRequest::get(server.url("/slow"));
    request.timeout = 150ms;
    auto result = run(request);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, HttpErrorKind::timedOut);
    server.releaseStalls();
  }
}

TEST_F(HttpClientTest, CancelEndsATransferInFlightExactlyOnce) {
  server.get("/stream", [](const ReceivedRequest&, ServerResponse& response) {
    response.setBody(std::string(4096, 'c'), "application/octet-stream");
    response.stallAfterBytes = 100;
  });
  HttpRequest request = HttpRequest::get(server.url("/stream"));
  std::atomic<bool> receiving = false;
  request.onData = [&](std::string_view) {
    receiving = true;
    return true;
  };
  int completions = 0;
  std::optional<HttpResult> result;
  HttpTask task = client.start(request, scheduler, [&](HttpResult r) {
    ++completions;
    result = std::move(r);
  });
  // The server now holds the rest of the body back; cancel mid-body.
  ASSERT_TRUE(scheduler.runUntil([&] { return receiving.load(); }, 2s));
  task.cancel();
  ASSERT_TRUE(scheduler.runUntil([&] { return result.has_value(); }, 2s));
  ASSERT_FALSE(result->ok());
  EXPECT_EQ(result->error().kind, HttpErrorKind::cancelled);
  task.cancel();
  scheduler.runUntilIdle();
  EXPECT_EQ(completions, 1);
  EXPECT_TRUE(task.isCancelled());
}

TEST_F(HttpClientTest, TransportFailuresAreTyped) {
  int closedPort;
  {
    LoopbackServer gone;
    closedPort = gone.port();
  }
  server.get("/cut", [](const ReceivedRequest&, ServerResponse& response) {
    response.setBody(std::string(5000, 'k'), "application/octet-stream");
    response.cutAfterBytes = 1000;
  });
  struct Case {
    std::string url;
    HttpErrorKind kind;
  };
  std::vector<Case> cases{
      {"http://127.0.0.1:" + std::to_string(closedPort) + "/", HttpErrorKind::cannotConnectToHost},
      {server.url("/cut"), HttpErrorKind::networkConnectionLost},
      {"https://127.0.0.1:" + std::to_string(server.port()) + "/", HttpErrorKind::secureConnectionFailed},
      {"ftp://127.0.0.1/file", HttpErrorKind::badURL},
      {"file:///etc/passwd", HttpErrorKind::badURL},
      {"http://exa mple.com/", HttpErrorKind::badURL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto result = run(HttpRequest::get(c.url));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, c.kind) << result.error().message;
    EXPECT_FALSE(result.error().message.empty());
  }
}

// A connection that finds no route to the network at all is a missing
// network; one to a host that is unreachable is the server's failure, with
// the system's error number kept, so that the caller can weigh it against
// the machine's way out. In a network namespace of the test's own, whose
// client and routes are its own.
void connectFailures() {
  ASSERT_TRUE(qmtest::setLoopback(true));
  ASSERT_TRUE(qmtest::ip({{"route", "add", "unreachable", "198.51.100.7/32"}}));
  struct Case {
    const char* url;
    HttpErrorKind kind;
    int osError;
  };
  const Case cases[] = {
      {"http://198.51.100.7/", HttpErrorKind::cannotConnectToHost, EHOSTUNREACH},
      {"http://203.0.113.7/", HttpErrorKind::notConnectedToInternet, ENETUNREACH},
  };
  ManualScheduler scheduler;
  HttpClient client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    std::optional<HttpResult> result;
    client.start(HttpRequest::get(c.url), scheduler, [&](HttpResult r) { result = std::move(r); });
    ASSERT_TRUE(scheduler.runUntil([&] { return result.has_value(); }));
    ASSERT_FALSE(result->ok());
    EXPECT_EQ(result->error().kind, c.kind) << result->error().message;
    EXPECT_EQ(result->error().osError, c.osError);
  }
}

TEST(HttpClientConnectTest, AnUnreachableHostIsTheServersFailureNoRouteAtAllAMissingNetwork) {
  if (auto refused = qmtest::runInNewNetworkNamespace(connectFailures)) {
    GTEST_SKIP() << "this machine gives no network namespace of our own (unshare: " << *refused
                 << "); run as root or with CAP_SYS_ADMIN";
  }
}

TEST_F(HttpClientTest, HeaderFieldsThatWouldSplitTheRequestAreRefused) {
  for (auto [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"X-Token", "a\r\nX-Injected: 1"}, {"X Bad", "v"}, {"X-Nul", std::string("a\0b", 3)}}) {
    HttpRequest request = HttpRequest::get(server.url("/"));
    request.headers.add(name, value);
    auto result = run(request);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, HttpErrorKind::other);
  }
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(HttpClientTest, RedirectToAnotherPortDropsAuthorization) {
  LoopbackServer other;
  other.respond("GET", "/landing", 200, "there");
  server.redirect("/away", other.url("/landing"));
  server.redirect("/here", server.url("/landing"));
  server.respond("GET", "/landing", 200, "here");

  for (const char* path : {"/away", "/here"}) {
    HttpRequest request = HttpRequest::get(server.url(path));
    request.headers.add("Authorization", "Bearer secret");
    request.headers.add("X-Other", "kept");
    auto result = run(request);
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result->status, 200);
  }
  auto there = other.lastRequest().value();
  EXPECT_FALSE(there.header("Authorization").has_value());
  EXPECT_EQ(there.header("X-Other"), "kept");
  auto here = server.lastRequest().value();
  EXPECT_EQ(here.path, "/landing");
  EXPECT_EQ(here.header("Authorization"), "Bearer secret");
}

TEST_F(HttpClientTest, RedirectPolicy) {
  server.get("/a", [](const ReceivedRequest&, ServerResponse& response) {
    response.redirect("/b", 302);
    response.setBody("moved", "text/plain");
  });
  server.redirect("/b", "/final", 301);
  server.respond("GET", "/final", 200, "done");
  server.redirect("/loop", "/loop");

  auto followed = run(HttpRequest::get(server.url("/a")));
  ASSERT_TRUE(followed.ok());
  EXPECT_EQ(followed->body, "done");
  EXPECT_EQ(followed->url, server.url("/final"));
  EXPECT_FALSE(followed->headers.contains("Location"));

  HttpRequest notFollowed = HttpRequest::get(server.url("/a"));
  notFollowed.followRedirects = false;
  auto first = run(notFollowed);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->status, 302);
  EXPECT_EQ(first->headers.get("location"), "/b");
  EXPECT_EQ(first->body, "moved");

  HttpRequest loop = HttpRequest::get(server.url("/loop"));
  loop.maxRedirects = 3;
  auto looped = run(loop);
  ASSERT_FALSE(looped.ok());
  EXPECT_EQ(looped.error().kind, HttpErrorKind::tooManyRedirects);
}

// A request that keeps its scheme follows redirects on that scheme only: an
// http address sent on to https (the loopback server speaks no TLS, so
// following it fails in the handshake) is refused before any connection.
TEST_F(HttpClientTest, ARedirectToAnotherSchemeIsRefusedWhenTheSchemeIsKept) {
  server.redirect("/elsewhere", "https://127.0.0.1:" + std::to_string(server.port()) + "/final");
  server.redirect("/same", server.url("/final"), 307);
  server.respond("PUT", "/final", 200, "stored");

  HttpRequest kept = HttpRequest::put(server.url("/elsewhere"), HttpBody::bytes("audio"));
  kept.redirectsKeepScheme = true;
  auto refused = run(kept);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, HttpErrorKind::badURL);

  HttpRequest loose = HttpRequest::put(server.url("/elsewhere"), HttpBody::bytes("audio"));
  auto followed = run(loose);
  ASSERT_FALSE(followed.ok());
  EXPECT_NE(followed.error().kind, HttpErrorKind::badURL);  // it went on and failed in TLS

  HttpRequest same = HttpRequest::put(server.url("/same"), HttpBody::bytes("audio"));
  same.redirectsKeepScheme = true;
  auto stored = run(same);
  ASSERT_TRUE(stored.ok()) << stored.error().message;
  EXPECT_EQ(stored->body, "stored");
  EXPECT_EQ(server.lastRequest()->body, "audio");
}

// The server reads the request on a connection kept from an earlier request,
// then closes it without answering: the classic case in which a transport
// would send the request again on a new connection.
TEST(HttpClientDroppedConnectionTest, RequestsWithABodyAreSentOnceAndFail) {
  LoopbackServer server(qmtest::LoopbackServerOptions{.keepAlive = true});
  server.respond("GET", "/warm", 200, "ok");
  server.on("*", "/drop", [](const ReceivedRequest&, ServerResponse& response) { response.dropConnection = true; });
  HttpClient client;  // after the server: goes first, closing its connections

  struct Case {
    std::string method;
    HttpBody body;
    std::size_t timesSeen;
  };
  HttpMultipartForm form;
  form.addField("fullText", "hello");
  const std::vector<Case> cases{
      {"POST", HttpBody::form(form), 1},
      {"POST", HttpBody::bytes("{\"a\":1}", "application/json"), 1},
      {"POST", HttpBody(), 1},
      {"PUT", HttpBody::bytes(std::string(5000, 'u')), 1},
      {"PATCH", HttpBody::bytes("{}"), 1},
      // An idempotent request may be sent again; this also shows that the
      // connection really was reused, so the cases above prove something.
      {"GET", HttpBody(), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    ASSERT_TRUE(client.sendAndWait(HttpRequest::get(server.url("/warm"))).ok());
    server.clearRequests();
    HttpRequest request = HttpRequest::post(server.url("/drop"), c.body);
    request.method = c.method;
    auto result = client.sendAndWait(request);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, HttpErrorKind::networkConnectionLost) << result.error().message;
    EXPECT_EQ(server.requestCount(), c.timesSeen);
  }
}

TEST_F(HttpClientTest, BlockingSendFromABackgroundThread) {
  server.respond("GET", "/ping", 200, "pong");
  auto future = std::async(std::launch::async, [&] { return client.sendAndWait(HttpRequest::get(server.url("/ping"))); });
  auto result = future.get();
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->body, "pong");
}

TEST_F(HttpClientTest, ShutdownCancelsRequestsInFlightAndLaterOnes) {
  server.get("/hang", [](const ReceivedRequest&, ServerResponse& response) { response.stallBeforeHead = 10s; });
  std::optional<HttpResult> inFlight;
  client.start(HttpRequest::get(server.url("/hang")), scheduler, [&](HttpResult r) { inFlight = std::move(r); });
  ASSERT_TRUE(server.waitForRequests(1));
  client.shutdown();
  auto later = client.send(HttpRequest::get(server.url("/hang"))).get();

  scheduler.runUntilIdle();
  ASSERT_TRUE(inFlight.has_value());
  ASSERT_FALSE(inFlight->ok());
  EXPECT_EQ(inFlight->error().kind, HttpErrorKind::cancelled);
  ASSERT_FALSE(later.ok());
  EXPECT_EQ(later.error().kind, HttpErrorKind::cancelled);
  EXPECT_EQ(server.requestCount(), 1u);
}

TEST_F(HttpClientTest, ProxyIsPerRequestAndTheEnvironmentIsIgnored) {
  LoopbackServer proxy;
  proxy.respond("GET", ".*", 200, "via proxy");
  server.respond("GET", "/direct", 200, "direct");

  HttpRequest proxied = HttpRequest::get("http://models.example.invalid/file.bin");
  proxied.proxy = proxy.baseUrl();
  auto viaProxy = run(proxied);
  ASSERT_TRUE(viaProxy.ok()) << viaProxy.error().message;
  EXPECT_EQ(viaProxy->body, "via proxy");
  EXPECT_EQ(proxy.lastRequest()->header("Host"), "models.example.invalid");

  ::setenv("http_proxy", proxy.baseUrl().c_str(), 1);
  auto direct = run(HttpRequest::get(server.url("/direct")));
  ::unsetenv("http_proxy");
  ASSERT_TRUE(direct.ok());
  EXPECT_EQ(direct->body, "direct");
  EXPECT_EQ(proxy.requestCount(), 1u);
}

}  // namespace
}  // namespace base
