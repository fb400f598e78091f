// A bare web view holding one editable element with a file's text, in a window titled with
// the file's name: the floor that desktop_bench's `bare` runs compare the editor's cost per
// key with. It traces as the program does under VELLAPANE_TRACE: a "delta" for each input
// event (one typed key before the caret) and the first frame GTK paints after it.
#include "app/platform/WebView.h"
#include "common/HtmlEscape.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <glib.h>
#include <gtk/gtk.h>
#include <gtkmm.h>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>

namespace {

void mark(const std::string& line) {
    std::fprintf(stderr, "vp-trace %lld %s\n", static_cast<long long>(g_get_monotonic_time()),
                 line.c_str());
    std::fflush(stderr);
}

// Frames after the latest input: the first one after each is traced.
class FrameMarks {
public:
    explicit FrameMarks(GtkWidget* widget) : widget_(widget) {}
    ~FrameMarks() { disarm(); }

    void input(long count) {
        count_ = count;
        if (clock_)
            return;
        clock_ = gtk_widget_get_frame_clock(widget_);
        if (!clock_)
            return;
        g_object_ref(clock_);
        g_signal_connect(clock_, "after-paint", G_CALLBACK(onAfterPaint), this);
    }

private:
    static void onAfterPaint(GdkFrameClock*, void* self) {
        auto* marks = static_cast<FrameMarks*>(self);
        mark("page=1 frame " + std::to_string(marks->count_));
        marks->disarm();
    }
    void disarm() {
        if (!clock_)
            return;
        g_signal_handlers_disconnect_by_data(clock_, this);
        g_object_unref(clock_);
        clock_ = nullptr;
    }

    GtkWidget* widget_;
    GdkFrameClock* clock_ = nullptr;
    long count_ = 0;
};

// Each input posts its counter, the text's length and where the caret is (the parser cuts a
// long text into nodes of 64K characters: the offset is those before the caret's node plus
// the offset in it). With a marker word, Ctrl+F stands in for the editor's find: it takes the
// keys up to Escape and then puts the caret before the word, shown halfway down the view.
constexpr const char* kPageScript = R"js(
const at = () => {
  const s = getSelection();
  let offset = s.anchorOffset;
  for (let node = s.anchorNode; node && node !== e; node = node.parentNode)
    for (let p = node.previousSibling; p; p = p.previousSibling) offset += p.textContent.length;
  return offset;
};
e.addEventListener('input', () => {
  n++;
  length++;
  window.webkit.messageHandlers.trace.postMessage({ n, length, at: at() });
});
let finding = false;
addEventListener('keydown', (ev) => {
  if (!marker) return;
  if (ev.ctrlKey && ev.key === 'f') finding = true;
  else if (!finding) return;
  ev.preventDefault();
  if (ev.key !== 'Escape') return;
  finding = false;
  for (const node of e.childNodes) {
    const i = node.nodeType === Node.TEXT_NODE ? node.data.indexOf(marker) : -1;
    if (i < 0) continue;
    const r = document.createRange();
    r.setStart(node, i);
    getSelection().removeAllRanges();
    getSelection().addRange(r);
    scrollBy(0, r.getBoundingClientRect().top - innerHeight / 2);
    return;
  }
}, true);
)js";

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bare_editable_view FILE\n");
        return 2;
    }
    const std::filesystem::path file = argv[1];
    const char* marker = std::getenv("BARE_VIEW_MARKER");
    std::ifstream in(file, std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Ctrl+End puts the caret before a final line break, which shows no line of its own: without
    // the breaks at the end, the caret's end is the text's end.
    while (text.ends_with('\n'))
        text.pop_back();

    // The page next to nothing else: a temporary file the view loads, removed at the end.
    gchar* pagePath = nullptr;
    int fd = g_file_open_tmp("bare-view-XXXXXX.html", &pagePath, nullptr);
    if (fd < 0)
        return 1;
    close(fd);
    const std::filesystem::path page = pagePath;
    g_free(pagePath);
    {
        // The attribute escape also makes the text safe as element content.
        std::ofstream out(page, std::ios::binary);
        out << "<!doctype html><meta charset=utf-8><style>body{margin:0}"
               "#e{white-space:pre-wrap;font:13px monospace;padding:8px;outline:none;"
               "min-height:100vh;box-sizing:border-box}</style><div id=e contenteditable>"
            << vp::escapeAttribute(text)
            // The length is read when the script runs: keys typed into the element before
            // then (it is editable as soon as it is parsed) fire no counted input.
            << "</div><script>const e=document.getElementById('e');let n=0,"
               "length=e.textContent.length,marker="
            << nlohmann::json(marker ? marker : "").dump() << ";" << kPageScript << "</script>";
    }

    auto app = Gtk::Application::create("org.vellapane.BareEditableView",
                                        Gio::Application::Flags::NON_UNIQUE);
    std::unique_ptr<vp::WebView> view;
    std::unique_ptr<FrameMarks> frames;
    std::unique_ptr<Gtk::Window> window;
    app->signal_activate().connect([&] {
        view = std::make_unique<vp::WebView>();
        frames = std::make_unique<FrameMarks>(GTK_WIDGET(view->gobj()));
        view->setMessageHandler("trace", [&](const nlohmann::json& body) {
            const long n = body.value("n", 0L), length = body.value("length", 0L);
            const long at = body.value("at", length) - 1; // the key typed just before the caret
            mark("page=1 delta " + std::to_string(n) + " length=" + std::to_string(length) +
                 " changes=[[" + std::to_string(at) + "," + std::to_string(at) + ",\"x\"]]");
            frames->input(n);
        });
        view->loadFile(page);
        window = std::make_unique<Gtk::Window>();
        window->set_title(file.filename().string());
        window->set_default_size(1100, 800);
        window->set_child(view->widget());
        app->add_window(*window);
        window->present();
    });
    int status = app->run(1, argv);
    frames.reset();
    std::filesystem::remove(page);
    return status;
}
