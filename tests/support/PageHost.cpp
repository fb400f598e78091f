/*
 * Runs the editor page for tests. Scripts go in through evaluate_javascript. The page's posts to
 * the "vp" handler come back through onScriptMessage, which records each one, updates a UTF-16
 * mirror of the text from docDelta and docFull messages, and forwards it to onMessage. Every wait
 * turns the default main context through runUntil, so WebKit callbacks, child watches and X
 * replies are all dispatched on this thread. init waits on window.__vpDebug, so load comes first.
 */
#include "support/PageHost.h"

#include "app/platform/Resources.h"
#include "common/Utf16.h"
#include "support/MainLoop.h"

#include <atomic>
#include <cairo.h>
#include <cmath>
#include <glib/gspawn.h>
#include <unistd.h>

namespace vp::test {

namespace {

// Combined with the process id, this count makes each window title unique, and xdotool finds the
// window by that title.
std::atomic<int> hostCount{0};

// onEvaluated fills this while eval waits on done. value stays null when the result is undefined.
struct EvalResult {
    bool done = false;
    nlohmann::json value;
};

void onEvaluated(GObject* source, GAsyncResult* result, gpointer data) {
    auto* out = static_cast<EvalResult*>(data);
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (error) {
        // Errors come back as an object with an "__error" key instead of being thrown, so a caller
        // can tell them from null.
        out->value = nlohmann::json{{"__error", error->message}};
        g_error_free(error);
    } else if (value) {
        // undefined has no JSON form, so the value is left as null.
        if (!jsc_value_is_undefined(value)) {
            char* text = jsc_value_to_json(value, 0);
            if (text) {
                // Parsing without exceptions gives a discarded value on bad JSON instead of
                // throwing inside a GLib callback.
                out->value = nlohmann::json::parse(text, nullptr, false);
                g_free(text);
            }
        }
        g_object_unref(value);
    }
    out->done = true;
}

} // namespace

PageHost::PageHost(int width, int height) {
    // Under Xvfb the DMA-BUF renderer never presents a frame, so requestAnimationFrame
    // (which the source pane measures with) would never run.
    g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
    gtk_init();
    title_ = "vp-page-host-" + std::to_string(getpid()) + "-" + std::to_string(hostCount++);
    manager_ = webkit_user_content_manager_new();
    // The signal detail "vp" on the next line must match this handler name, or no posts arrive.
    webkit_user_content_manager_register_script_message_handler(manager_, "vp", nullptr);
    g_signal_connect(manager_, "script-message-received::vp", G_CALLBACK(onScriptMessage), this);
    // The view is built with this manager, so page scripts see the handler registered above.
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager_, nullptr));
    window_ = GTK_WINDOW(gtk_window_new());
    gtk_window_set_title(window_, title_.c_str());
    gtk_window_set_default_size(window_, width, height);
    gtk_window_set_child(window_, GTK_WIDGET(view_));
    // The window is shown at once so that the page lays out and renders, and so that xdotool can
    // find it by its title.
    gtk_window_present(window_);
}

PageHost::~PageHost() {
    // Handlers are disconnected first, so no later message reaches a host that is being destroyed.
    g_signal_handlers_disconnect_by_data(manager_, this);
    webkit_user_content_manager_unregister_script_message_handler(manager_, "vp", nullptr);
    gtk_window_destroy(window_);
    g_object_unref(manager_);
    // A short turn of the main loop lets work queued by the destroy and unref run before the next
    // test.
    runFor(std::chrono::milliseconds(10));
}

void PageHost::onScriptMessage(WebKitUserContentManager*, JSCValue* value, gpointer self) {
    auto* host = static_cast<PageHost*>(self);
    char* text = jsc_value_to_json(value, 0);
    nlohmann::json message = text ? nlohmann::json::parse(text, nullptr, false) : nlohmann::json();
    g_free(text);
    host->messages_.push_back(message);
    // A docDelta edits the mirror in place. A docFull replaces the mirror whole but leaves
    // mirrorHealthy_ as it was.
    if (message.is_object() && message.value("type", "") == "docDelta")
        host->applyDelta(message);
    if (message.is_object() && message.value("type", "") == "docFull" &&
        message["text"].is_string())
        host->mirror_ = vp::utf16::fromUtf8(message["text"].get<std::string>());
    // onMessage runs after recording and mirroring, so it already sees the updated messages and
    // mirror.
    if (host->onMessage)
        host->onMessage(message);
}

// Changes are applied to a copy, so any malformed change marks the mirror unhealthy and leaves it
// untouched.
void PageHost::applyDelta(const nlohmann::json& message) {
    const auto& changes = message["changes"];
    if (!changes.is_array()) {
        mirrorHealthy_ = false;
        return;
    }
    std::u16string work = mirror_;
    // Ascending, non-overlapping, in offsets of the text before the edit: apply last first.
    size_t limit = work.size() + 1;
    for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
        const auto& c = *it;
        if (!c.is_array() || c.size() != 3 || !c[0].is_number_integer() ||
            !c[1].is_number_integer() || !c[2].is_string()) {
            mirrorHealthy_ = false;
            return;
        }
        long from = c[0].get<long>(), to = c[1].get<long>();
        // Changes already applied only touched text at or after limit, so offsets below limit
        // still match the text as it was before the edit.
        if (from < 0 || to < from || size_t(to) > work.size() || size_t(to) > limit) {
            mirrorHealthy_ = false;
            return;
        }
        limit = size_t(from);
        // Offsets index the UTF-16 mirror, so they are counted in UTF-16 code units.
        work.replace(size_t(from), size_t(to - from), vp::utf16::fromUtf8(c[2].get<std::string>()));
    }
    mirror_ = std::move(work);
}

bool PageHost::load(std::chrono::milliseconds timeout) {
    // If the page resource or its URI cannot be found, load returns false without loading
    // anything.
    auto page = vp::resources::url("editor", "html");
    if (!page)
        return false;
    GError* error = nullptr;
    char* uri = g_filename_to_uri(page->c_str(), nullptr, &error);
    if (!uri) {
        g_clear_error(&error);
        return false;
    }
    // A page loaded again says "ready" again: wait for that one, not an earlier page's.
    const size_t before = messagesOfType("ready").size();
    webkit_web_view_load_uri(view_, uri);
    g_free(uri);
    return runUntil([&] { return messagesOfType("ready").size() > before; }, timeout);
}

bool PageHost::init(const std::string& text, nlohmann::json fields, bool wait) {
    // These are the defaults for every init. Each key in fields overrides a default or adds a new
    // key.
    nlohmann::json message = {{"type", "init"},       {"text", text},
                              {"viewMode", "split"},  {"appearance", "light"},
                              {"splitFraction", 0.5}, {"scrollSync", true},
                              {"lineNumbers", true}};
    for (auto& [key, value] : fields.items())
        message[key] = value;
    // The mirror restarts from the sent text, so later deltas apply to what the page begins with.
    mirror_ = vp::utf16::fromUtf8(text);
    mirrorHealthy_ = true;
    send(message);
    if (!wait)
        return true;
    // The wait ends only when the debug hook exists and reports no pending render. The eval result
    // is compared as JSON true.
    return runUntil(
        [&] { return eval("window.__vpDebug && !window.__vpDebug.pendingRender()") == true; },
        std::chrono::seconds(30));
}

void PageHost::send(const nlohmann::json& message) {
    // The dumped JSON serves as the argument expression. No callback is given, so the result and
    // any error are ignored.
    std::string script = "window.__vpReceive(" + message.dump() + ")";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), gssize(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
}

nlohmann::json PageHost::eval(const std::string& script) {
    EvalResult result;
    // Blocks by turning the main loop until onEvaluated sets done or 60 s pass. After a timeout
    // the value is null.
    webkit_web_view_evaluate_javascript(view_, script.c_str(), gssize(script.size()), nullptr,
                                        nullptr, nullptr, onEvaluated, &result);
    runUntil([&] { return result.done; }, std::chrono::seconds(60));
    return result.value;
}

// Matches on the "type" string. Messages that are not objects never match.
std::vector<nlohmann::json> PageHost::messagesOfType(const std::string& type) const {
    std::vector<nlohmann::json> out;
    for (const auto& m : messages_)
        if (m.is_object() && m.value("type", "") == type)
            out.push_back(m);
    return out;
}

bool PageHost::waitForMessage(const std::string& type, std::chrono::milliseconds timeout) {
    // Messages already received are counted first, so only a new one of this type ends the wait.
    size_t before = messagesOfType(type).size();
    return runUntil([&] { return messagesOfType(type).size() > before; }, timeout);
}

std::string PageHost::mirror() const {
    return vp::utf16::toUtf8(mirror_);
}

std::optional<std::string> PageHost::fullText() {
    size_t before = messagesOfType("docFull").size();
    send({{"type", "requestFullText"}});
    if (!runUntil([&] { return messagesOfType("docFull").size() > before; }))
        return std::nullopt;
    // The newest docFull is taken as the answer to this request.
    return messagesOfType("docFull").back()["text"].get<std::string>();
}

bool PageHost::xdotool(const std::vector<std::string>& args) {
    // xdotool waits for the window whose title matches exactly, focuses it, and then runs the
    // given commands. "%1" in a command refers to the window found here.
    std::vector<std::string> argv = {"xdotool",          "search",      "--sync", "--name",
                                     "^" + title_ + "$", "windowfocus", "--sync"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargs;
    for (auto& a : argv)
        cargs.push_back(a.data());
    cargs.push_back(nullptr);
    GError* error = nullptr;
    GPid pid = 0;
    // DO_NOT_REAP_CHILD is required by g_child_watch_add, which reaps the child itself and reports
    // its status.
    if (!g_spawn_async(nullptr, cargs.data(), nullptr,
                       GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                   G_SPAWN_STDOUT_TO_DEV_NULL),
                       nullptr, nullptr, &pid, &error)) {
        g_clear_error(&error);
        return false;
    }
    // Keep the main loop turning while xdotool waits for the window, so GTK can answer.
    bool done = false;
    int status = -1;
    // Wait lives on this stack frame, and the watch callback writes the exit status into it.
    struct Wait {
        bool* done;
        int* status;
    } wait{&done, &status};
    g_child_watch_add(
        pid,
        [](GPid p, gint st, gpointer data) {
            auto* w = static_cast<Wait*>(data);
            *w->status = st;
            *w->done = true;
            g_spawn_close_pid(p);
        },
        &wait);
    runUntil([&] { return done; }, std::chrono::seconds(30));
    // The result is false on a timeout, and also when xdotool exits non-zero or is killed by a
    // signal.
    return done && g_spawn_check_wait_status(status, nullptr);
}

// X events reach the web process asynchronously: give them time to land before the
// caller looks at the page.
bool PageHost::typeKeys(const std::string& text) {
    // The wait expects the page's key count to grow by one per code point of the text. For
    // example, "añb" expects three more presses.
    long before = keyCount();
    bool ok = xdotool({"type", "--delay", "20", "--", text});
    return ok && waitForKeys(before + long(g_utf8_strlen(text.c_str(), -1)));
}

bool PageHost::pressKey(const std::string& keysym) {
    long before = keyCount();
    bool ok = xdotool({"key", "--delay", "20", keysym});
    // A single keysym, even a chord such as ctrl+a, is expected to raise the count by exactly one.
    return ok && waitForKeys(before + 1);
}

long PageHost::keyCount() {
    // Returns 0 when the hook is missing or eval returns nothing numeric, so a waiting caller
    // simply keeps polling.
    auto n = eval("window.__vpDebug ? window.__vpDebug.keyCount() : 0");
    return n.is_number() ? n.get<long>() : 0;
}

bool PageHost::typeAhead(const std::string& text) {
    return xdotool({"type", "--delay", "20", "--", text});
}

bool PageHost::clickAt(double x, double y) {
    // The page point is first converted into window coordinates, then shifted into the surface's,
    // because xdotool moves the pointer relative to the X window.
    graphene_point_t inView = GRAPHENE_POINT_INIT(float(x), float(y));
    graphene_point_t inWindow;
    if (!gtk_widget_compute_point(GTK_WIDGET(view_), GTK_WIDGET(window_), &inView, &inWindow))
        return false;
    // The X window holds the surface, which may start before the window's own box (a shadow).
    double dx = 0, dy = 0;
    gtk_native_get_surface_transform(GTK_NATIVE(window_), &dx, &dy);
    return xdotool({"mousemove", "--window", "%1", std::to_string(std::lround(inWindow.x + dx)),
                    std::to_string(std::lround(inWindow.y + dy)), "click", "1"});
}

bool PageHost::waitForKeys(long expected) {
    // The test is >= because extra presses, such as keys typed ahead, may push the count past the
    // expected number.
    return runUntil([&] { return keyCount() >= expected; }, std::chrono::seconds(20));
}

void PageHost::focus(const std::string& selector) {
    // GTK focus comes first so that key events reach the view. The selector is JSON-quoted so it
    // becomes a JavaScript string literal.
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    eval("(() => { const e = document.querySelector(" + nlohmann::json(selector).dump() +
         "); if (e) e.focus(); return !!e; })()");
}

bool PageHost::snapshot(const std::filesystem::path& file) {
    // Shot lives on this frame while the snapshot callback fills it in.
    struct Shot {
        bool done = false;
        bool ok = false;
        std::filesystem::path file;
    } shot{false, false, file};
    webkit_web_view_get_snapshot(
        view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* s = static_cast<Shot*>(data);
            GdkTexture* texture =
                webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            if (texture) {
                s->ok = gdk_texture_save_to_png(texture, s->file.c_str());
                g_object_unref(texture);
            }
            s->done = true;
        },
        &shot);
    // Uses runUntil's default timeout. The result is false if the snapshot fails, the PNG cannot
    // be saved, or time runs out.
    runUntil([&] { return shot.done; });
    return shot.ok;
}

} // namespace vp::test
