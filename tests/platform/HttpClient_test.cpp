/*
 * Runs the shared HttpClient against local TestServer instances, turning the main loop until each
 * completion callback has stored its Response. The tests check what reaches the server and what
 * comes back: method, headers, a body with an embedded NUL, error statuses, time-outs, refused
 * connections, cancellation, redirects kept within their origin, and a body limit that stops
 * reading even when the answer never ends.
 */
#include "app/platform/HttpClient.h"
#include "services/TestServer.h"
#include "support/MainLoop.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using vp::http::HttpClient;
using vp::http::Response;

TEST(HttpClient, SendsMethodHeadersAndBodyAndHandsBackTheAnswer) {
    vp::test::TestServer server;
    // A 503 must come back as a status with no error set, so an HTTP error status is not treated
    // as a transport failure.
    server.status = 503;
    vp::http::Request request;
    request.method = "POST";
    request.url = server.url() + "/api/x";
    request.headers = {{"Content-Type", "application/json"}, {"X-Signature", "abc"}};
    // The length is given explicitly so the NUL inside the body is kept; the server must receive
    // all nine bytes.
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
    // In this mode the server takes the request but never answers, so only the client's own
    // time-out can end it.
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
    // The bound sits well above the 200 ms time-out but below the 5 s wait, so a time-out that was
    // not applied would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);

    vp::http::Request refused;
    // Points at a port from closedPort, so the call is expected to fail as an error without a
    // time-out.
    refused.url = "http://127.0.0.1:" + std::to_string(vp::test::closedPort()) + "/";
    std::optional<Response> failed;
    HttpClient::shared().send(refused, [&](Response r) { failed = std::move(r); });
    ASSERT_TRUE(vp::test::runUntil([&] { return failed.has_value(); }, 5s));
    EXPECT_TRUE(failed->error);
    EXPECT_FALSE(failed->timedOut);

    bool called = false;
    auto task = HttpClient::shared().send(slow, [&](Response) { called = true; });
    // The cancel waits until the server has seen this second slow request, so the request is
    // already in flight when it is cancelled.
    ASSERT_TRUE(vp::test::runUntil([&] { return server.requests.size() == 2; }, 5s));
    task->cancel();
    vp::test::runFor(400ms); // past the time-out: still never called
    EXPECT_FALSE(called);
}

// A redirect is followed only within the origin asked for; the other address hears nothing.
TEST(HttpClient, FollowsNoRedirectToAnotherOrigin) {
    vp::test::TestServer server, elsewhere;
    server.redirects["/moved"] = server.url() + "/here";
    server.redirects["/away"] = elsewhere.url() + "/there";
    // Same port under localhost instead of the server's own address, so only the host differs and
    // the redirect still counts as another origin.
    server.redirects["/other-host"] =
        "http://localhost:" + server.url().substr(server.url().rfind(':') + 1) + "/here";
    auto fetch = [](const std::string& url) {
        vp::http::Request request;
        request.url = url;
        std::optional<Response> answer;
        HttpClient::shared().send(request, [&](Response r) { answer = std::move(r); });
        EXPECT_TRUE(vp::test::runUntil([&] { return answer.has_value(); }, 5s)) << url;
        // A missing answer gives a default Response, so the checks that follow fail instead of
        // touching an empty optional.
        return answer.value_or(Response{});
    };

    Response moved = fetch(server.url() + "/moved");
    EXPECT_FALSE(moved.error);
    EXPECT_EQ(moved.status, 200);
    EXPECT_EQ(server.requests.back().path, "/here");

    for (const char* path : {"/away", "/other-host"}) {
        const size_t before = server.requests.size();
        Response away = fetch(server.url() + path);
        EXPECT_EQ(away.error, "A redirect to another address was refused.") << path;
        // Only the redirecting request itself reaches the server; the refused target is never
        // fetched.
        EXPECT_EQ(server.requests.size(), before + 1) << path;
    }
    EXPECT_TRUE(elsewhere.requests.empty());
}

// Reading stops at the limit, even when the answer never ends.
TEST(HttpClient, StopsReadingPastTheBodyLimit) {
    vp::test::TestServer server;
    auto fetch = [&](std::optional<size_t> limit) {
        vp::http::Request request;
        request.url = server.url() + "/big";
        request.maxBodyBytes = limit;
        std::optional<Response> answer;
        HttpClient::shared().send(request, [&](Response r) { answer = std::move(r); });
        EXPECT_TRUE(vp::test::runUntil([&] { return answer.has_value(); }, 10s));
        return answer.value_or(Response{});
    };
    // 1 MiB; a body of exactly the limit is still accepted whole.
    const size_t limit = 1024 * 1024;
    server.responseBody = std::string(limit, 'a');
    Response exact = fetch(limit);
    EXPECT_FALSE(exact.bodyTooLarge);
    EXPECT_EQ(exact.body.size(), limit);

    // One byte over the limit flags the response and drops its body, while a nullopt limit reads
    // all limit + 1 bytes.
    server.responseBody += "b";
    Response over = fetch(limit);
    EXPECT_FALSE(over.error);
    EXPECT_EQ(over.status, 200);
    EXPECT_TRUE(over.bodyTooLarge);
    EXPECT_TRUE(over.body.empty());
    EXPECT_EQ(fetch(std::nullopt).body.size(), limit + 1);

    server.mode = vp::test::TestServer::Mode::endless;
    Response endless = fetch(limit);
    EXPECT_FALSE(endless.error);
    EXPECT_TRUE(endless.bodyTooLarge);
    // Samples the server's sent-byte count twice, 300 ms apart; an unchanged count shows the
    // client stopped reading and the server stopped sending.
    vp::test::runFor(300ms);
    const size_t written = server.endlessBytes;
    vp::test::runFor(300ms);
    EXPECT_EQ(server.endlessBytes, written) << "the answer is still being sent";
}
