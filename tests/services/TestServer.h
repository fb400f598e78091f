/*
 * Runs a libsoup server on a free IPv4 loopback port, with one handler that records each request
 * before choosing how to answer. A redirect listed for the path comes first; otherwise mode
 * decides whether to reply at once, pause and keep the message, pause for good, or stream chunks
 * without end. Tests set the public fields before starting a request, and they are read when the
 * request is handled, or at release for held requests. Held messages keep an extra reference until
 * release, which the destructor calls before disconnecting. closedPort gives a loopback port with
 * no listener.
 */
#pragma once

// An HTTP server on 127.0.0.1 for tests, on the default main context: records
// every request and answers with a chosen status, holds answers until
// released, never answers, or answers with a body that never ends.
#include <libsoup/soup.h>
#include <map>
#include <string>
#include <vector>

namespace vp::test {

class TestServer {
public:
    // answer replies at once. hold pauses and keeps a reference for release. never pauses without
    // keeping one. endless streams 64 KiB chunks.
    enum class Mode { answer, hold, never, endless };

    struct Received {
        std::string method;
        std::string path;
        std::map<std::string, std::string> headers; // names in lower case
        std::string body;
    };

    // Listening on port 0 lets the system pick a free port, which is read back from the first URI.
    // A listen error throws, so a constructed server always has a real port.
    TestServer() {
        server_ = soup_server_new(nullptr, nullptr);
        soup_server_add_handler(server_, nullptr, &TestServer::handle, this, nullptr);
        GError* error = nullptr;
        soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error);
        if (error)
            throw std::runtime_error(error->message);
        GSList* uris = soup_server_get_uris(server_);
        port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }

    // Held messages are answered first so their references are dropped before the server goes
    // away.
    ~TestServer() {
        release();
        soup_server_disconnect(server_);
        g_object_unref(server_);
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Answers every held request with the current status.
    void release() {
        // The response is set before unpausing, since a paused message is not sent; the reference
        // taken in handle is dropped afterwards.
        for (SoupServerMessage* message : held_) {
            respond(message);
            soup_server_message_unpause(message);
            g_object_unref(message);
        }
        held_.clear();
    }

    Mode mode = Mode::answer;
    unsigned status = 200;
    std::string responseBody = "{}"; // empty: an answer without a body
    // Paths answered with "302 Found" and a Location header instead.
    std::map<std::string, std::string> redirects;
    std::vector<Received> requests;
    size_t endlessBytes = 0; // written so far in the endless mode

private:
    // Uses the status and body current at the time of the call, so a held request gets whatever
    // the test set before release. The body is copied, so responseBody may change afterwards.
    void respond(SoupServerMessage* message) {
        soup_server_message_set_status(message, status, nullptr);
        if (responseBody.empty())
            soup_server_message_set_response(message, nullptr, SOUP_MEMORY_COPY, nullptr, 0);
        else
            soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY,
                                             responseBody.data(), responseBody.size());
    }

    // Static memory is fine here because the chunk string lives until the program ends.
    void appendChunk(SoupServerMessage* message) {
        static const std::string chunk(64 * 1024, 'x');
        soup_message_body_append(soup_server_message_get_response_body(message), SOUP_MEMORY_STATIC,
                                 chunk.data(), chunk.size());
        endlessBytes += chunk.size();
    }

    // Recording comes before any reply, so redirected, held and never-answered requests all appear
    // in requests.
    static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                       gpointer data) {
        auto* self = static_cast<TestServer*>(data);
        Received received;
        received.method = soup_server_message_get_method(message);
        received.path = path;
        // Names are lower-cased so tests can look them up whatever casing the client used; a
        // repeated header keeps its last value.
        soup_message_headers_foreach(
            soup_server_message_get_request_headers(message),
            [](const char* name, const char* value, gpointer headers) {
                gchar* lower = g_ascii_strdown(name, -1);
                (*static_cast<std::map<std::string, std::string>*>(headers))[lower] = value;
                g_free(lower);
            },
            &received.headers);
        // Flattening joins the body into one buffer. The data pointer may be null for an empty
        // body, hence the fallback.
        GBytes* body = soup_message_body_flatten(soup_server_message_get_request_body(message));
        gsize size = 0;
        const char* bytes = static_cast<const char*>(g_bytes_get_data(body, &size));
        received.body.assign(bytes ? bytes : "", size);
        g_bytes_unref(body);
        self->requests.push_back(std::move(received));

        // A listed path gets 302 with its Location, and mode is not looked at.
        if (auto it = self->redirects.find(path); it != self->redirects.end()) {
            soup_server_message_set_redirect(message, 302, it->second.c_str());
            return;
        }
        switch (self->mode) {
        // Chunked encoding lets the body have no set length. Each wrote-chunk signal appends the
        // next chunk, so the body grows until the client stops reading.
        case Mode::endless: {
            soup_server_message_set_status(message, 200, nullptr);
            soup_message_headers_set_encoding(soup_server_message_get_response_headers(message),
                                              SOUP_ENCODING_CHUNKED);
            g_signal_connect(message, "wrote-chunk",
                             G_CALLBACK(+[](SoupServerMessage* m, gpointer server) {
                                 static_cast<TestServer*>(server)->appendChunk(m);
                             }),
                             self);
            self->appendChunk(message);
            break;
        }
        case Mode::answer:
            self->respond(message);
            break;
        case Mode::hold:
            soup_server_message_pause(message);
            self->held_.push_back(SOUP_SERVER_MESSAGE(g_object_ref(message)));
            break;
        // No reference is kept, so release never answers it; it stays open until the server
        // disconnects.
        case Mode::never:
            soup_server_message_pause(message);
            break;
        }
    }

    SoupServer* server_ = nullptr;
    int port_ = 0;
    std::vector<SoupServerMessage*> held_;
};

// A loopback port that nothing listens on.
inline int closedPort() {
    // Binding to port 0 picks a free loopback port. Closing the socket without ever listening
    // leaves that port with nothing to accept a connection.
    GSocket* socket =
        g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr);
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* any = g_inet_socket_address_new(loopback, 0);
    g_socket_bind(socket, any, FALSE, nullptr);
    GSocketAddress* bound = g_socket_get_local_address(socket, nullptr);
    int port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_object_unref(bound);
    g_object_unref(any);
    g_object_unref(loopback);
    g_socket_close(socket, nullptr);
    g_object_unref(socket);
    return port;
}

} // namespace vp::test
