#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

typedef struct _SoupSession SoupSession;

namespace vp::http {

struct Request {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
    std::chrono::milliseconds timeout = std::chrono::seconds(10);
};

struct Response {
    // Set when no HTTP answer arrived (refused, timed out, TLS failure, ...).
    std::optional<std::string> error;
    bool timedOut = false;
    int status = 0;
    std::string body;

    bool isSuccess() const { return !error && status >= 200 && status <= 299; }
};

// A request in flight. cancel() drops it: its completion is then never called.
class Task {
public:
    struct State;
    explicit Task(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void cancel();

private:
    std::shared_ptr<State> state_;
};

// One shared HTTP session: no cache, TLS certificates verified, no redirect
// from https to plain http, a time-out per request. Call from the main thread;
// the completion runs on the main loop.
class HttpClient {
public:
    static HttpClient& shared();
    ~HttpClient();

    std::shared_ptr<Task> send(Request request, std::function<void(Response)> completion);

private:
    HttpClient();
    SoupSession* session_;
};

} // namespace vp::http
