#include "app/shell/Application.h"

#include "app/document/ContentView.h"
#include "app/document/Document.h"
#include "app/document/DocumentDialogs.h"
#include "app/document/DocumentWriter.h"
#include "app/document/EditorPagePool.h"
#include "app/document/EditorWebView.h"
#include "app/document/MarkdownDocument.h"
#include "app/document/ViewSettingsStore.h"
#include "app/platform/AppInfo.h"
#include "app/platform/FolderBookmarkWriter.h"
#include "app/platform/I18n.h"
#include "app/platform/MainQueue.h"
#include "app/platform/RecentDocuments.h"
#include "app/platform/SceneStorage.h"
#include "app/platform/TraceMarks.h"
#include "app/platform/UserDefaults.h"
#include "app/platform/WebView.h"
#include "app/platform/WindowSurfaceRelease.h"
#include "app/render/PDFExporter.h"
#include "app/render/SharedImageCache.h"
#include "app/services/IncidentLog.h"
#include "app/services/InstallBeacon.h"
#include "app/services/UpdateChecker.h"
#include "app/shell/AppStyle.h"
#include "app/shell/DocumentWindow.h"
#include "app/shell/MenuBar.h"
#include "app/shell/MenuCommands.h"
#include "app/shell/ReportProblemView.h"
#include "app/shell/WelcomeText.h"
#include "common/Log.h"
#include "common/StringFormat.h"

#include <adwaita.h>
#include <csignal>
#include <glib-unix.h>
#include <glibmm/main.h>
#include <gtkmm/aboutdialog.h>
#include <gtkmm/eventcontrollerlegacy.h>
#include <gtkmm/recentmanager.h>

namespace vp::shell {
namespace {

const vp::log::Logger& logger() {
    static vp::log::Logger l(vp::log::kAppSubsystem, "Documents");
    return l;
}

// The page stops WebKit's caret from showing where it can (the source pane draws its own
// caret, the rendered pane then draws a still one) and says whether it did.
constexpr const char* kRestCaretScript =
    "typeof window.__vpRestCaret === 'function' && window.__vpRestCaret()";

} // namespace

Application::Application()
    : Gtk::Application(kApplicationId, Gio::Application::Flags::HANDLES_OPEN) {}

Glib::RefPtr<Application> Application::create() {
    return Glib::make_refptr_for_instance(new Application());
}

void Application::on_startup() {
    Gtk::Application::on_startup();
    trace::mark("launch gtk-started");
    // Before anything else: the editor page loads while the rest starts up.
    document::EditorPagePool::shared().enable();
    adw_init();
    platform::releaseSurfacesOnUnrealize();
    caretBlinkRest_ = std::make_unique<CaretBlinkRest>([this](auto answer) {
        auto* window = dynamic_cast<DocumentWindow*>(get_active_window());
        auto* view = window && window->is_active() ? window->selectedContentView() : nullptr;
        if (!view)
            return;
        view->editorWebView().webView().evaluate(
            kRestCaretScript, [answer](const vp::WebView::ScriptResult& result) {
                answer(result.value && result.value->is_boolean() && result.value->get<bool>());
            });
    });
    installAppStyle();
    document::ContentView::applyAppearance(document::viewsettings::appearanceMode());
    installActions();
    buildMenuBar();
    // The launch tasks run once launching is done, whether it opens files or a new
    // document; the windows they open come after the document windows.
    launchTasks_ = std::make_unique<LaunchTasks>(
        UserDefaults::standard(),
        LaunchTasks::Steps{
            [this] { checkForUpdates(true); }, [] { services::InstallBeacon::sendIfDue(); },
            [this] { showLaunchTutorial(); }, [this] { auxiliary_.showWhatsNewWindow(); }},
        appinfo::shortVersion());
    launchTasks_->run();
    // Ended by the session or from a terminal: what has a file is saved first.
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        g_unix_signal_add(
            signal,
            +[](gpointer self) -> gboolean {
                static_cast<Application*>(self)->saveEverythingAndQuit();
                return G_SOURCE_REMOVE;
            },
            this);
}

void Application::saveEverythingAndQuit() {
    std::vector<std::shared_ptr<vp::Document>> documents;
    for (auto* window : documentWindows())
        for (auto* view : window->contentViews())
            if (view->document()->location())
                documents.push_back(view->document());
    // Each document first takes the keys still on their way from its page, then saves;
    // the writer finishes what it was handed before the process ends (on_shutdown).
    auto remaining = std::make_shared<size_t>(documents.size() + 1);
    auto oneDone = [this, remaining] {
        if (--*remaining == 0)
            quitAfterExports();
    };
    for (auto& document : documents)
        document->settle([document, oneDone] {
            if (document->isEdited())
                document->save(false);
            oneDone();
        });
    oneDone();
}

void Application::on_activate() {
    if (auto* window = frontDocumentWindow())
        window->present();
    else
        newDocumentWindow().present();
}

void Application::on_open(const type_vec_files& files, const Glib::ustring&) {
    trace::mark("launch open");
    std::vector<std::filesystem::path> paths;
    for (const auto& file : files)
        if (!file->get_path().empty())
            paths.emplace_back(file->get_path());
    openDocuments(paths);
}

void Application::on_shutdown() {
    caretBlinkRest_.reset();
    document::EditorPagePool::shared().disable();
    // The image cache is a copy that the next launch fills again: quitting does not wait for
    // it beyond the entry being written.
    render::SharedImageCache::shared().stop();
    // Nothing handed to the writer is lost on quit.
    DocumentWriter::shared().drain();
    render::PDFExporter::drainOutput();
    SceneStorage::standard().flush();
    services::IncidentLog::flush();
    Gtk::Application::on_shutdown();
}

DocumentWindow& Application::makeWindow() {
    auto* window = new DocumentWindow(closeFlow_);
    add_window(*window);
    if (caretBlinkRest_)
        caretBlinkRest_->watch(*window);
    auto input = Gtk::EventControllerLegacy::create();
    input->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    input->signal_event().connect(
        [this](const Glib::RefPtr<const Gdk::Event>& event) {
            const auto type = event->get_event_type();
            if (type == Gdk::Event::Type::KEY_PRESS || type == Gdk::Event::Type::BUTTON_PRESS)
                lastDocumentInputUs_ = g_get_monotonic_time();
            return false; // only looking
        },
        false);
    window->add_controller(input);
    window->signal_hide().connect([window] { mainqueue::async([window] { delete window; }); });
    if (trace::enabled()) {
        window->signal_map().connect([] { trace::mark("launch window-mapped"); });
        window->add_tick_callback([](const Glib::RefPtr<Gdk::FrameClock>&) {
            trace::mark("launch window-frame");
            return false;
        });
    }
    return *window;
}

// The first launch's tutorial opens by itself, a moment after the document window, and
// the screen may show it later still: it shows without the focus, and takes it once on
// screen only when nobody has typed or clicked in a document in the last seconds.
void Application::showLaunchTutorial() {
    constexpr unsigned kFocusDecisionDelayMs = 300;
    auxiliary_.tutorial.show(false);
    Gtk::Window* window = auxiliary_.tutorial.window();
    auto surface = window ? window->get_surface() : nullptr;
    if (!surface)
        return;
    auto focusUnlessTyping = [this, window] {
        constexpr int64_t kRecentInputUs = 5'000'000;
        const bool recentInput = lastDocumentInputUs_ != 0 &&
                                 g_get_monotonic_time() - lastDocumentInputUs_ < kRecentInputUs;
        if (auxiliary_.tutorial.window() == window && !recentInput)
            window->present();
    };
    // Decided a moment after it is on screen, after the input already on its way (a click
    // made while the program was busy) has been seen.
    auto decideSoon = [focusUnlessTyping] {
        Glib::signal_timeout().connect_once(focusUnlessTyping, kFocusDecisionDelayMs,
                                            Glib::PRIORITY_LOW);
    };
    if (surface->get_mapped()) {
        decideSoon();
        return;
    }
    auto once = std::make_shared<sigc::connection>();
    *once = surface->property_mapped().signal_changed().connect(
        [surface = surface.get(), once, decideSoon] {
            if (!surface->get_mapped())
                return;
            once->disconnect();
            decideSoon();
        });
}

DocumentWindow& Application::newDocumentWindow() {
    auto& window = makeWindow();
    window.addDocument(
        vp::Document::makeUntitled(std::string(kWelcomeText), document::MarkdownDocument::codec()));
    return window;
}

void Application::newTab() {
    auto document =
        vp::Document::makeUntitled(std::string(kWelcomeText), document::MarkdownDocument::codec());
    DocumentWindow* anchor = frontDocumentWindow();
    if (!anchor) {
        newDocumentWindow().present();
        return;
    }
    anchor->addDocumentAfterSelected(std::move(document));
    anchor->present();
}

void Application::showAbout() {
    auto* about = new Gtk::AboutDialog();
    about->set_program_name("Vellapane");
    about->set_version(appinfo::shortVersion().value_or(""));
    about->set_logo_icon_name("text-x-generic");
    about->set_hide_on_close(true);
    if (auto* front = frontDocumentWindow())
        about->set_transient_for(*front);
    about->signal_hide().connect([about] { mainqueue::async([about] { delete about; }); });
    about->present();
}

std::vector<DocumentWindow*> Application::documentWindows() {
    std::vector<DocumentWindow*> windows;
    for (auto* w : get_windows())
        if (auto* d = dynamic_cast<DocumentWindow*>(w); d && d->get_visible())
            windows.push_back(d);
    return windows;
}

DocumentWindow* Application::frontDocumentWindow() {
    auto windows = documentWindows();
    return windows.empty() ? nullptr : windows.front();
}

void Application::openDocuments(const std::vector<std::filesystem::path>& paths) {
    DocumentWindow* window = frontDocumentWindow();
    for (const auto& raw : paths) {
        const std::filesystem::path path = std::filesystem::absolute(raw).lexically_normal();
        bool shown = false;
        for (auto* w : documentWindows())
            if (w->selectDocumentAt(path)) {
                w->present();
                shown = true;
                break;
            }
        if (shown)
            continue;
        auto opened = vp::Document::open(path, document::MarkdownDocument::codec());
        trace::mark("launch file-read");
        if (auto* error = std::get_if<atomicfile::FileError>(&opened)) {
            logger().error("Cannot open " + path.string() + ": " + error->message);
            hold(); // the alert may be the only window
            documentdialogs::showError(
                window,
                strprintf(_("The document “%s” could not be opened."), path.filename().c_str()),
                error->message, [this] { release(); });
            continue;
        }
        if (!window)
            window = &makeWindow();
        window->addDocument(std::get<std::shared_ptr<vp::Document>>(opened));
        recentdocuments::add(path);
        FolderBookmarkWriter::shared().rememberFolderOf(path);
    }
    if (window)
        window->present();
}

void Application::quitAfterExports(int polls) {
    // A PDF being saved is finished first: its window may be gone, its file is not. An export
    // that never ends (its rendering process hangs) does not keep the program forever.
    constexpr auto kPoll = std::chrono::milliseconds(100);
    constexpr int kMostPolls = 1200; // two minutes
    if (render::PDFExporter::live().empty() || polls >= kMostPolls) {
        if (polls >= kMostPolls)
            logger().error("Quitting while a PDF export still runs");
        quit();
        return;
    }
    exportWait_ = mainqueue::after(kPoll, [this, polls] { quitAfterExports(polls + 1); });
}

void Application::quitSavingEverything() {
    std::vector<CloseFlow::Page> pages;
    for (auto* window : documentWindows())
        for (auto& page : window->pagesToClose())
            pages.push_back(std::move(page));
    closeFlow_.closeInTurn(std::move(pages), [this](bool closed) {
        if (!closed)
            return; // the person kept a document open
        // Emptied windows close on the main loop; the program ends after them.
        mainqueue::async([this] {
            for (auto* window : documentWindows())
                window->close();
            mainqueue::async([this] { quitAfterExports(); });
        });
    });
}

void Application::installActions() {
    add_action("new", [this] { newDocumentWindow().present(); });
    add_action("open", [this] {
        Gtk::Window* parent = frontDocumentWindow();
        if (!parent)
            parent = &newDocumentWindow();
        documentdialogs::chooseFilesToOpen(
            *parent, [this](std::vector<std::filesystem::path> paths) { openDocuments(paths); });
    });
    add_action_with_parameter(
        "open-recent", Glib::VARIANT_TYPE_STRING, [this](const Glib::VariantBase& value) {
            auto path = Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(value).get();
            openDocuments({std::filesystem::path(path.raw())});
        });
    add_action("quit", [this] { quitSavingEverything(); });
    add_action("about", [this] { showAbout(); });
    add_action("new-tab", [this] { newTab(); });
    installMenuCommands(*this);
    add_action("check-for-updates", [this] { checkForUpdates(false); });
    add_action("show-tutorial", [this] { auxiliary_.showTutorialWindow(); });
    add_action("show-help", [this] { auxiliary_.showHelpWindow(); });
    add_action("report-problem", [this] { auxiliary_.showReportProblemWindow(); });
    add_action("show-privacy", [this] { auxiliary_.showPrivacyWindow(); });
    add_action("show-diagnostics-log", [] { ReportProblemView::showDiagnosticsLog(); });

    using document::AppearanceMode;
    using document::ViewMode;
    namespace vs = document::viewsettings;
    add_action("view-rendered", [] { vs::setViewMode(ViewMode::previewOnly); });
    add_action("view-code", [] { vs::setViewMode(ViewMode::editorOnly); });
    add_action("view-split", [] { vs::setViewMode(ViewMode::split); });
    scrollSyncAction_ = add_action_bool(
        "scroll-sync", [] { vs::setScrollSyncEnabled(!vs::scrollSyncEnabled()); },
        vs::scrollSyncEnabled());
    lineNumbersAction_ = add_action_bool(
        "line-numbers", [] { vs::setShowLineNumbers(!vs::showLineNumbers()); },
        vs::showLineNumbers());
    add_action("appearance-light", [] { vs::setAppearanceMode(AppearanceMode::light); });
    add_action("appearance-dark", [] { vs::setAppearanceMode(AppearanceMode::dark); });
    add_action("appearance-system", [] { vs::setAppearanceMode(AppearanceMode::system); });
    UserDefaults::standard().signalChanged().connect([this](const std::string& key) {
        if (key == vs::kScrollSyncKey)
            scrollSyncAction_->change_state(vs::scrollSyncEnabled());
        else if (key == vs::kLineNumbersKey)
            lineNumbersAction_->change_state(vs::showLineNumbers());
    });
}

void Application::buildMenuBar() {
    auto bar = loadMenuBar();
    recentMenu_ = bar.recentMenu;
    // The shortcuts are the ones the menus show. The clipboard keys stay with the
    // focused widget, which answers them itself (the editor page knows its whole text).
    for (const auto& entry : menuEntries(bar.model)) {
        if (entry.accel.empty() || entry.action.empty())
            continue;
        if (entry.action == "app.cut" || entry.action == "app.copy" ||
            entry.action == "app.paste" || entry.action == "app.select-all")
            continue;
        set_accel_for_action(entry.detailedAction(), entry.accel);
    }
    set_menubar(bar.model);
    refreshRecentMenu();
    Gtk::RecentManager::get_default()->signal_changed().connect([this] { refreshRecentMenu(); });
}

void Application::refreshRecentMenu() {
    recentMenu_->remove_all();
    for (const auto& path : recentdocuments::list()) {
        auto item = Gio::MenuItem::create(path.filename().string(), "");
        item->set_action_and_target("app.open-recent",
                                    Glib::Variant<Glib::ustring>::create(path.string()));
        recentMenu_->append_item(item);
    }
}

void Application::checkForUpdates(bool silent) {
    services::UpdateChecker::shared().check(silent, frontDocumentWindow());
}

int runApplication(int argc, char** argv) {
    auto app = Application::create();
    return app->run(argc, argv);
}

} // namespace vp::shell
