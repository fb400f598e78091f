#include "app/platform/HttpClient.h"

#include <cstring>
#include <libsoup/soup.h>

namespace vp::http {

struct Task::State {
    std::function<void(Response)> completion;
    GCancellable* cancellable = g_cancellable_new();
    GSource* timer = nullptr;
    bool secureOrigin = false;
    bool cancelledByCaller = false;
    bool timedOut = false;
    bool insecureRedirect = false;

    ~State() {
        stopTimer();
        g_object_unref(cancellable);
    }
    void stopTimer() {
        if (timer) {
            g_source_destroy(timer);
            g_source_unref(timer);
            timer = nullptr;
        }
    }
};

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
};

bool isHttps(GUri* uri) {
    return uri && g_ascii_strcasecmp(g_uri_get_scheme(uri), "https") == 0;
}

void onRestarted(SoupMessage* message, gpointer data) {
    auto* state = static_cast<Task::State*>(data);
    if (state->secureOrigin && !isHttps(soup_message_get_uri(message))) {
        state->insecureRedirect = true;
        g_cancellable_cancel(state->cancellable);
    }
}

void onFinished(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Exchange> exchange(static_cast<Exchange*>(data));
    auto& state = *exchange->state;
    state.stopTimer();
    GError* error = nullptr;
    GBytes* bytes = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
    Response response;
    if (bytes) {
        response.status = static_cast<int>(soup_message_get_status(exchange->message));
        gsize size = 0;
        const void* body = g_bytes_get_data(bytes, &size);
        if (size)
            response.body.assign(static_cast<const char*>(body), size);
        g_bytes_unref(bytes);
    } else if (state.timedOut) {
        response.timedOut = true;
        response.error = "The request timed out.";
    } else if (state.insecureRedirect) {
        response.error = "A redirect from https to http was refused.";
    } else {
        response.error = error ? error->message : "The request failed.";
    }
    g_clear_error(&error);
    g_signal_handlers_disconnect_by_data(exchange->message, exchange->state.get());
    g_object_unref(exchange->message);
    if (!state.cancelledByCaller && state.completion) {
        auto completion = std::move(state.completion);
        completion(std::move(response));
    }
}

gboolean onTimeout(gpointer data) {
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
    if (!message) {
        // Answered later, like any other failure, so callers see one flow.
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto& pending = *static_cast<std::shared_ptr<Task::State>*>(data);
                if (!pending->cancelledByCaller && pending->completion) {
                    Response response;
                    response.error = "The address is not a valid URL.";
                    auto completion = std::move(pending->completion);
                    completion(std::move(response));
                }
                return G_SOURCE_REMOVE;
            },
            new std::shared_ptr<Task::State>(state),
            [](gpointer data) { delete static_cast<std::shared_ptr<Task::State>*>(data); });
        return task;
    }
    state->secureOrigin = isHttps(soup_message_get_uri(message));

    SoupMessageHeaders* headers = soup_message_get_request_headers(message);
    for (const auto& [name, value] : request.headers)
        soup_message_headers_replace(headers, name.c_str(), value.c_str());
    if (request.body) {
        GBytes* body = g_bytes_new(request.body->data(), request.body->size());
        soup_message_set_request_body_from_bytes(message, nullptr, body);
        g_bytes_unref(body);
    }
    g_signal_connect(message, "restarted", G_CALLBACK(onRestarted), state.get());

    state->timer = g_timeout_source_new(static_cast<guint>(request.timeout.count()));
    g_source_set_callback(state->timer, onTimeout, state.get(), nullptr);
    g_source_attach(state->timer, g_main_context_get_thread_default());

    soup_session_send_and_read_async(session_, message, G_PRIORITY_DEFAULT, state->cancellable,
                                     onFinished, new Exchange{state, message});
    return task;
}

} // namespace vp::http
