/*
 * Runs HTTP requests on one shared libsoup session and reports each through a single completion
 * callback. send builds the SoupMessage, starts a per-request timeout source and sends the message
 * asynchronously. onSent then reads the body in 64 KiB chunks through readMore and onRead until
 * end of stream, an error or the size limit, and finish turns the outcome into a Response. A
 * Task::State shared by the Task and the in-flight Exchange holds the cancellable and the flags
 * that choose the error text; a timeout, a redirect elsewhere and the caller's cancel all act by
 * cancelling that one GCancellable.
 */
#include "app/platform/HttpClient.h"

#include "app/platform/I18n.h"

#include <cstring>
#include <libsoup/soup.h>

namespace vp::http {

// The timeout source and the restarted handler get a raw pointer to this state. It stays valid
// because finish stops the timer and the Exchange destructor disconnects the handler while a
// shared owner still holds the state.
struct Task::State {
    std::function<void(Response)> completion;
    GCancellable* cancellable = g_cancellable_new();
    GSource* timer = nullptr;
    GUri* origin = nullptr; // of the address asked for
    std::optional<size_t> maxBodyBytes;
    bool cancelledByCaller = false;
    bool timedOut = false;
    bool foreignRedirect = false;

    ~State() {
        stopTimer();
        g_object_unref(cancellable);
        if (origin)
            g_uri_unref(origin);
    }
    // Destroying the source stops a pending timeout; the unref drops the reference that
    // g_timeout_source_new returned.
    void stopTimer() {
        if (timer) {
            g_source_destroy(timer);
            g_source_unref(timer);
            timer = nullptr;
        }
    }
};

// The flag is set before cancelling, so finish, and the invalid-URL idle callback, skip the
// completion: a task cancelled by its caller never hears back.
void Task::cancel() {
    if (!state_->cancelledByCaller) {
        state_->cancelledByCaller = true;
        state_->stopTimer();
        g_cancellable_cancel(state_->cancellable);
    }
}

namespace {

struct Exchange {
    std::shared_ptr<Task::State> state;
    SoupMessage* message;
    GInputStream* stream = nullptr;
    Response response;

    ~Exchange() {
        if (stream)
            g_object_unref(stream);
        // Disconnects the restarted handler, whose data is the raw state pointer.
        g_signal_handlers_disconnect_by_data(message, state.get());
        g_object_unref(message);
    }
};

constexpr gsize kReadChunk = 64 * 1024;

int portOf(GUri* uri) {
    const int port = g_uri_get_port(uri);
    if (port > 0)
        return port;
    return g_ascii_strcasecmp(g_uri_get_scheme(uri), "https") == 0 ? 443 : 80;
}

bool sameOrigin(GUri* a, GUri* b) {
    // Scheme and host are compared without regard to case, and a missing host counts as empty.
    return a && b && g_ascii_strcasecmp(g_uri_get_scheme(a), g_uri_get_scheme(b)) == 0 &&
           g_ascii_strcasecmp(g_uri_get_host(a) ? g_uri_get_host(a) : "",
                              g_uri_get_host(b) ? g_uri_get_host(b) : "") == 0 &&
           portOf(a) == portOf(b);
}

// A redirect elsewhere is not followed: the request is dropped before it goes out again.
void onRestarted(SoupMessage* message, gpointer data) {
    auto* state = static_cast<Task::State*>(data);
    // restarted fires before the message is sent again, as after a redirect. A new origin sets the
    // flag, so finish reports a refused redirect rather than the cancel's own error.
    if (!sameOrigin(state->origin, soup_message_get_uri(message))) {
        state->foreignRedirect = true;
        g_cancellable_cancel(state->cancellable);
    }
}

void finish(std::unique_ptr<Exchange> exchange, GError* error) {
    auto& state = *exchange->state;
    state.stopTimer();
    Response response = std::move(exchange->response);
    // Any error discards the partial body and status. The flags, checked in this order, pick the
    // text, so a timeout is reported even if a foreign redirect was also seen.
    if (error) {
        response = Response{};
        if (state.timedOut) {
            response.timedOut = true;
            response.error = _("The request timed out.");
        } else if (state.foreignRedirect) {
            response.error = _("A redirect to another address was refused.");
        } else {
            response.error = error->message;
        }
    }
    auto stateRef = exchange->state;
    // Resetting the Exchange releases the stream and the message; the stateRef copy keeps the
    // flags and the completion alive for the lines below.
    exchange.reset(); // the answer's stream is closed before the caller hears of it
    if (!stateRef->cancelledByCaller && stateRef->completion) {
        // Moved out before the call, so the completion runs at most once.
        auto completion = std::move(stateRef->completion);
        completion(std::move(response));
    }
}

void readMore(std::unique_ptr<Exchange> exchange);

void onRead(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Exchange> exchange(static_cast<Exchange*>(data));
    GError* error = nullptr;
    GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
    if (!bytes) {
        finish(std::move(exchange), error);
        g_clear_error(&error);
        return;
    }
    gsize size = 0;
    const void* chunk = g_bytes_get_data(bytes, &size);
    // A zero-length read marks the end of the body, and the response is finished without error.
    if (size == 0) {
        g_bytes_unref(bytes);
        finish(std::move(exchange), nullptr);
        return;
    }
    auto& response = exchange->response;
    const auto& limit = exchange->state->maxBodyBytes;
    // Example: with a 100 KiB limit and 64 KiB already held, another 64 KiB chunk would make 128
    // KiB, so the body is emptied and bodyTooLarge set, with no error text.
    if (limit && response.body.size() + size > *limit) {
        // Nothing past the limit is read: an answer that large is not what was asked for.
        g_bytes_unref(bytes);
        response.body.clear();
        response.body.shrink_to_fit();
        response.bodyTooLarge = true;
        finish(std::move(exchange), nullptr);
        return;
    }
    response.body.append(static_cast<const char*>(chunk), size);
    g_bytes_unref(bytes);
    readMore(std::move(exchange));
}

void readMore(std::unique_ptr<Exchange> exchange) {
    GInputStream* stream = exchange->stream;
    GCancellable* cancellable = exchange->state->cancellable;
    // The async read takes ownership of the Exchange through the raw pointer, and onRead wraps it
    // again, so one side owns it at a time.
    g_input_stream_read_bytes_async(stream, kReadChunk, G_PRIORITY_DEFAULT, cancellable, onRead,
                                    exchange.release());
}

void onSent(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Exchange> exchange(static_cast<Exchange*>(data));
    GError* error = nullptr;
    // On failure, a cancel included, the Exchange goes straight to finish with that error;
    // otherwise the status is recorded and body reading starts.
    exchange->stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
    if (!exchange->stream) {
        finish(std::move(exchange), error);
        g_clear_error(&error);
        return;
    }
    exchange->response.status = static_cast<int>(soup_message_get_status(exchange->message));
    readMore(std::move(exchange));
}

gboolean onTimeout(gpointer data) {
    // timedOut is set before cancelling, so finish can tell a timeout from other cancels;
    // returning G_SOURCE_REMOVE makes the source fire only once.
    auto* state = static_cast<Task::State*>(data);
    state->timedOut = true;
    g_cancellable_cancel(state->cancellable);
    return G_SOURCE_REMOVE;
}

} // namespace

HttpClient& HttpClient::shared() {
    static HttpClient* client = new HttpClient; // lives for the whole process
    return *client;
}

HttpClient::HttpClient() {
    // No SoupCache feature is added, so nothing is ever answered from a cache;
    // the default TLS database verifies certificates. Time-outs are per request.
    session_ = soup_session_new_with_options("timeout", 0u, "idle-timeout", 60u, nullptr);
}

HttpClient::~HttpClient() {
    g_object_unref(session_);
}

std::shared_ptr<Task> HttpClient::send(Request request, std::function<void(Response)> completion) {
    auto state = std::make_shared<Task::State>();
    state->completion = std::move(completion);
    auto task = std::make_shared<Task>(state);

    SoupMessage* message = soup_message_new(request.method.c_str(), request.url.c_str());
    // soup_message_new gives null for an address it cannot parse.
    if (!message) {
        // Answered later, like any other failure, so callers see one flow.
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto& pending = *static_cast<std::shared_ptr<Task::State>*>(data);
                if (!pending->cancelledByCaller && pending->completion) {
                    Response response;
                    response.error = _("The address is not a valid URL.");
                    auto completion = std::move(pending->completion);
                    completion(std::move(response));
                }
                return G_SOURCE_REMOVE;
            },
            new std::shared_ptr<Task::State>(state),
            [](gpointer data) { delete static_cast<std::shared_ptr<Task::State>*>(data); });
        return task;
    }
    // The original address, kept to compare each redirect target against in onRestarted.
    state->origin = g_uri_ref(soup_message_get_uri(message));
    state->maxBodyBytes = request.maxBodyBytes;

    SoupMessageHeaders* headers = soup_message_get_request_headers(message);
    for (const auto& [name, value] : request.headers)
        soup_message_headers_replace(headers, name.c_str(), value.c_str());
    if (request.body) {
        GBytes* body = g_bytes_new(request.body->data(), request.body->size());
        soup_message_set_request_body_from_bytes(message, nullptr, body);
        g_bytes_unref(body);
    }
    g_signal_connect(message, "restarted", G_CALLBACK(onRestarted), state.get());

    // The timeout is in milliseconds and runs on the thread-default main context. It covers the
    // whole exchange, body reading included, until finish stops it.
    state->timer = g_timeout_source_new(static_cast<guint>(request.timeout.count()));
    g_source_set_callback(state->timer, onTimeout, state.get(), nullptr);
    g_source_attach(state->timer, g_main_context_get_thread_default());

    // The Exchange takes over the message reference from soup_message_new and releases it in its
    // destructor.
    soup_session_send_async(session_, message, G_PRIORITY_DEFAULT, state->cancellable, onSent,
                            new Exchange{state, message});
    return task;
}

} // namespace vp::http
