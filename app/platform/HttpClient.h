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
    // Reading stops past this many bytes of the answer's body (none: no limit).
    std::optional<size_t> maxBodyBytes;
};

struct Response {
    // Set when no HTTP answer arrived (refused, timed out, TLS failure, ...).
    std::optional<std::string> error;
    bool timedOut = false;
    int status = 0;
    std::string body;
    // The body went past the request's limit: reading stopped and `body` is empty.
    bool bodyTooLarge = false;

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

// One shared HTTP session: no cache, TLS certificates verified, no redirect to
// another origin (scheme, host and port), a time-out per request. Call from the main thread;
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
