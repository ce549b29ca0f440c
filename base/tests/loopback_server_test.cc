#include "testing/loopback_server.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "base/http_client.h"

namespace qmtest {
namespace {

using namespace std::chrono_literals;

class LoopbackServerTest : public ::testing::Test {
 protected:
  base::HttpResult send(base::HttpRequest request) { return client.sendAndWait(std::move(request)); }

  LoopbackServer server;
  base::HttpClient client;
};

TEST_F(LoopbackServerTest, RecordsEveryMethodAndAnswers404WhenNothingMatches) {
  server.on("PATCH", "/items/([a-z]+)", [](const ReceivedRequest& request, ServerResponse& response) {
    response.setBody("patched " + request.matches.at(0) + " with " + request.body, "text/plain");
  });
  server.respond("DELETE", "/items/.*", 204, "");
  server.respond("GET", "/head", 200, "body not sent");

  base::HttpRequest patch = base::HttpRequest::post(server.url("/items/abc"), base::HttpBody::bytes("{}"));
  patch.method = "PATCH";
  auto patched = send(patch);
  ASSERT_TRUE(patched.ok()) << patched.error().message;
  EXPECT_EQ(patched->body, "patched abc with {}");

  base::HttpRequest del = base::HttpRequest::get(server.url("/items/abc"));
  del.method = "DELETE";
  EXPECT_EQ(send(del)->status, 204);
  base::HttpRequest head = base::HttpRequest::get(server.url("/head"));
  head.method = "HEAD";
  auto headResult = send(head);
  EXPECT_EQ(headResult->status, 200);
  EXPECT_TRUE(headResult->body.empty());
  EXPECT_EQ(send(base::HttpRequest::get(server.url("/nowhere?x=1")))->status, 404);

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].method, "PATCH");
  EXPECT_EQ(requests[0].matches, std::vector<std::string>{"abc"});
  EXPECT_EQ(requests[1].method, "DELETE");
  EXPECT_EQ(requests[2].method, "HEAD");
  EXPECT_EQ(requests[3].path, "/nowhere");
  EXPECT_EQ(requests[3].queryValue("x"), "1");
  EXPECT_FALSE(requests[3].header("REMOTE_ADDR").has_value());
  server.clearRequests();
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(LoopbackServerTest, ChunkedBodiesCanBeWholeOrCut) {
  std::string body(20000, 'q');
  server.get("/whole", [&](const ReceivedRequest&, ServerResponse& response) {
    response.setBody(body, "application/octet-stream");
    response.chunked = true;
  });
  server.get("/cut", [&](const ReceivedRequest&, ServerResponse& response) {
    response.setBody(body, "application/octet-stream");
    response.chunked = true;
    response.cutAfterBytes = 5000;
  });
  auto whole = send(base::HttpRequest::get(server.url("/whole")));
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole->body, body);
  EXPECT_EQ(whole->expectedContentLength, -1);
  EXPECT_EQ(whole->headers.get("Transfer-Encoding"), "chunked");

  auto cut = send(base::HttpRequest::get(server.url("/cut")));
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().kind, base::HttpErrorKind::networkConnectionLost);
}

TEST_F(LoopbackServerTest, ReleasedStallsFinishTheResponse) {
  server.get("/stalled", [](const ReceivedRequest&, ServerResponse& response) {
    response.setBody("0123456789", "text/plain");
    response.stallAfterBytes = 4;
  });
  auto pending = client.send(base::HttpRequest::get(server.url("/stalled")));
  ASSERT_TRUE(server.waitForRequests(1));
  // The stall starts after the request is recorded; release until the body completes.
  while (pending.wait_for(10ms) != std::future_status::ready) server.releaseStalls();
  auto result = pending.get();
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->body, "0123456789");
}

TEST_F(LoopbackServerTest, AReleaseEndsTheHeadStallOfARequestAlreadySeenThoughItsHandlerWaitsLater) {
  std::promise<void> released;
  std::shared_future<void> releasedSeen = released.get_future().share();
  server.get("/stalled", [releasedSeen](const ReceivedRequest&, ServerResponse& response) {
    releasedSeen.wait();  // the test releases before this handler's stall begins
    response.status = 401;
    response.stallBeforeHead = 1h;
  });
  auto pending = client.send(base::HttpRequest::get(server.url("/stalled")));
  ASSERT_TRUE(server.waitForRequests(1));
  server.releaseStalls();
  released.set_value();
  ASSERT_EQ(pending.wait_for(30s), std::future_status::ready) << "the stall outlived its release";
  auto result = pending.get();
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->status, 401);
}

}  // namespace
}  // namespace qmtest
