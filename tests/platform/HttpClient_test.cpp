#include "app/platform/HttpClient.h"
#include "services/TestServer.h"
#include "support/MainLoop.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using vp::http::HttpClient;
using vp::http::Response;

TEST(HttpClient, SendsMethodHeadersAndBodyAndHandsBackTheAnswer) {
    vp::test::TestServer server;
    server.status = 503;
    vp::http::Request request;
    request.method = "POST";
    request.url = server.url() + "/api/x";
    request.headers = {{"Content-Type", "application/json"}, {"X-Signature", "abc"}};
    request.body = std::string("{\"a\":\"\0\"}", 9);
    std::optional<Response> answer;
    HttpClient::shared().send(request, [&](Response r) { answer = std::move(r); });
    ASSERT_TRUE(vp::test::runUntil([&] { return answer.has_value(); }, 5s));
    EXPECT_FALSE(answer->error);
    EXPECT_EQ(answer->status, 503);
    EXPECT_EQ(answer->body, "{}");
    EXPECT_FALSE(answer->isSuccess());
    ASSERT_EQ(server.requests.size(), 1u);
    EXPECT_EQ(server.requests[0].method, "POST");
    EXPECT_EQ(server.requests[0].path, "/api/x");
    EXPECT_EQ(server.requests[0].headers.at("content-type"), "application/json");
    EXPECT_EQ(server.requests[0].headers.at("x-signature"), "abc");
    EXPECT_EQ(server.requests[0].body, *request.body);
}

TEST(HttpClient, TimesOutRefusesAndCancels) {
    vp::test::TestServer server;
    server.mode = vp::test::TestServer::Mode::never;

    vp::http::Request slow;
    slow.url = server.url() + "/slow";
    slow.timeout = 200ms;
    std::optional<Response> timedOut;
    auto started = std::chrono::steady_clock::now();
    HttpClient::shared().send(slow, [&](Response r) { timedOut = std::move(r); });
    ASSERT_TRUE(vp::test::runUntil([&] { return timedOut.has_value(); }, 5s));
    EXPECT_TRUE(timedOut->timedOut);
    EXPECT_TRUE(timedOut->error);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);

    vp::http::Request refused;
    refused.url = "http://127.0.0.1:" + std::to_string(vp::test::closedPort()) + "/";
    std::optional<Response> failed;
    HttpClient::shared().send(refused, [&](Response r) { failed = std::move(r); });
    ASSERT_TRUE(vp::test::runUntil([&] { return failed.has_value(); }, 5s));
    EXPECT_TRUE(failed->error);
    EXPECT_FALSE(failed->timedOut);

    bool called = false;
    auto task = HttpClient::shared().send(slow, [&](Response) { called = true; });
    ASSERT_TRUE(vp::test::runUntil([&] { return server.requests.size() == 2; }, 5s));
    task->cancel();
    vp::test::runFor(400ms); // past the time-out: still never called
    EXPECT_FALSE(called);
}
