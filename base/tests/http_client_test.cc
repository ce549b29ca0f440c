#include "base/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

#include "base/manual_scheduler.h"
#include "testing/loopback_server.h"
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

}  // namespace
}  // namespace base
