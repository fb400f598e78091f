/*
 * Builds and runs the page for one open document: a vertical box holding the find bar, the
 * changed-on-disk banner and the editor web view, which shares its EditorController with this
 * view. The constructor reads the view settings, restores the split fraction for a file-backed
 * document, and connects the find bar, banner, export, document presenter and settler and two
 * signal subscriptions. handleAppear must run next: it wires the editor callbacks and registers
 * the menu actions. Messages go to the page through editorController_->post, and edited text flows
 * back to the document lazily through a text source. Find state lives in findController_, whose
 * onChange drives the bar and the page's highlights.
 */
#include "app/document/ContentView.h"

#include "app/document/Document.h"
#include "app/document/EditorWebView.h"
#include "app/document/ExportedPage.h"
#include "app/document/FindPasteboard.h"
#include "app/document/ViewSettingsStore.h"
#include "app/document/WebLink.h"
#include "app/platform/BackgroundQueue.h"
#include "app/platform/ColorScheme.h"
#include "app/platform/MainQueue.h"
#include "app/platform/SceneStorage.h"
#include "app/platform/TextEquivalence.h"
#include "app/platform/UserDefaults.h"
#include "app/platform/WhileAlive.h"
#include "app/render/ImageInliner.h"
#include "app/render/SharedImageCache.h"
#include "app/services/InstallBeacon.h"
#include "common/Graphemes.h"
#include "common/Utf16.h"
#include "protocol/EditorProtocol.h"

#include <gio/gio.h>
#include <gtkmm/editable.h>
#include <gtkmm/window.h>

namespace vp::document {
namespace {

// The split case breaks out of the switch and reaches the return after it, so every path returns a
// counter.
services::BeaconCounter counterFor(ViewMode mode) {
    switch (mode) {
    case ViewMode::editorOnly:
        return services::BeaconCounter::view_mode_source;
    case ViewMode::previewOnly:
        return services::BeaconCounter::view_mode_preview;
    case ViewMode::split:
        break;
    }
    return services::BeaconCounter::view_mode_split;
}

} // namespace

ContentView::ContentView(std::shared_ptr<vp::Document> document)
    : document_(std::move(document)), pageId_(WindowActionRegistry::makePageId()),
      editorController_(std::make_shared<EditorController>()), viewMode_(viewsettings::viewMode()),
      appearanceMode_(viewsettings::appearanceMode()),
      scrollSyncEnabled_(viewsettings::scrollSyncEnabled()),
      showLineNumbers_(viewsettings::showLineNumbers()) {
    // Only a document with a file location has a stored divider. An untitled one, or a path with
    // nothing stored, keeps kDefaultSplitFraction.
    if (const auto& location = document_->location())
        splitFraction_ = SceneStorage::standard()
                             .getDouble(*location, kSplitFractionKey)
                             .value_or(kDefaultSplitFraction);

    editorWebView_ = std::make_unique<EditorWebView>(editorController_);
    root_.add_css_class("vp-content-view");
    // Minimum size of the page: 600 by 400 pixels.
    root_.set_size_request(600, 400);
    // Appended top to bottom: find bar, banner, editor. The editor expands to fill the rest of the
    // box.
    root_.append(findBar_.widget());
    root_.append(banner_);
    Gtk::Widget& editor = editorWebView_->widget();
    editor.set_vexpand(true);
    editor.set_hexpand(true);
    root_.append(editor);

    // Every change the find controller reports goes through findChanged, which refreshes the bar
    // and the page.
    findController_.onChange = [this](const FindController::Changes& c) { findChanged(c); };
    findBar_.onDismiss = [this] { closeFind(); };
    findBar_.onSubmitNext = [this] { findNext(); };
    findBar_.onSubmitPrevious = [this] { findPrevious(); };
    // The export host reads each value when an export runs: the document's current text,
    // documentURL_ as last reported (empty until documentURLChanged runs), and the window that
    // holds root_ (null if the root is not a Gtk::Window).
    exportController_ = std::make_unique<ExportController>(ExportController::Host{
        [this] { return document_->text(); }, [this] { return documentURL_; },
        [this] { return dynamic_cast<Gtk::Window*>(root_.get_root()); }});

    banner_.onReload = [this] { document_->reloadFromDisk(); };
    banner_.onKeepMine = [this] { document_->keepMine(); };
    // The user asked for it: the file is written again where it was.
    banner_.onSaveHere = [this] {
        // Autosave is resumed before the write. save(false) does not overwrite, so the writer
        // still checks the disk against the reconciler's replaceable version.
        document_->setAutosaveSuspended(false);
        document_->save(false);
    };
    // The document calls presentText and presentDiskState back on this view. The destructor clears
    // this pointer because the shared document may outlive the view.
    document_->setPresenter(this);
    // The settler holds only a weak pointer. If the controller is gone, `then` runs at once, so
    // the document's queued work, such as a disk check, still happens.
    document_->setSettler(
        [weak = std::weak_ptr<EditorController>(editorController_)](std::function<void()> then) {
            if (auto controller = weak.lock())
                controller->settle(std::move(then));
            else
                then();
        });

    // The connections are kept so the destructor can cut them. Both lambdas capture `this` without
    // any lifetime guard.
    connections_.push_back(UserDefaults::standard().signalChanged().connect(
        [this](const std::string& key) { settingChanged(key); }));
    connections_.push_back(document_->signalLocationChanged().connect(
        [this](const std::optional<std::filesystem::path>& url) { documentURLChanged(url); }));
}

ContentView::~ContentView() {
    // The document takes the editor's last text while the controller is still here.
    document_->text();
    // After this, no settings or location signal can reach the destroyed view.
    for (auto& c : connections_)
        c.disconnect();
    // Drops this page's actions from the registry, so menus stop offering them.
    WindowActionRegistry::shared().pageClosed(pageId_);
    document_->setPresenter(nullptr);
    document_->setSettler(nullptr);
}

// Called once the page is in its window. The callbacks are wired here, not in the constructor.
void ContentView::handleAppear() {
    wireEditorCallbacks();
    // The banner is otherwise updated only when the disk state changes, so a document that is
    // already changed on disk or missing must be shown here.
    if (document_->diskState() != vp::DiskState::inSync)
        presentDiskState(document_->diskState());
    applyAppearance(appearanceMode_);
    services::InstallBeacon::increment(services::BeaconCounter::docs_opened);
    registerActions();
}

// Each callback except onOpenURL captures `this` directly. onOpenURL calls a static method and
// captures nothing.
void ContentView::wireEditorCallbacks() {
    auto& c = *editorController_;
    c.initProvider = [this] { return makeInitPayload(); };
    c.onDocChange = [this](const MirrorText&, bool changed) { receiveEditorText(changed); };
    // Escape closes find only while find is open; otherwise it does nothing here.
    c.onEscape = [this] { whenFindActive([this] { closeFind(); }); };
    c.onSplitFractionChange = [this](double fraction) { setSplitFraction(fraction); };
    c.onScrollSyncToggle = [this] { toggleScrollSync(); };
    c.onOpenURL = [](const std::string& url) { openExternalURL(url); };
    c.onImageRequest = [this](int64_t id, const std::string& src) { handleImageRequest(id, src); };
}

// The page's first state, pulled through initProvider: the full text plus the current settings and
// divider.
EditorMessage ContentView::makeInitPayload() const {
    namespace field = protocol::field;
    return EditorMessage{{field::text, document_->text()},
                         {field::viewMode, toString(viewMode_)},
                         {field::appearance, toString(appearanceMode_)},
                         {field::splitFraction, splitFraction_},
                         {field::scrollSync, scrollSyncEnabled_},
                         {field::lineNumbers, showLineNumbers_}};
}

// The document holds the controller's text lazily: it is assembled only when the
// document needs it (a save, a read), not on every keystroke.
void ContentView::receiveEditorText(bool changed) {
    // A report with no change leaves the document's edited flag, change count and autosave
    // untouched.
    if (!changed)
        return;
    // The source holds only a weak pointer, so the document cannot keep the controller alive. Once
    // the controller is gone, the source yields nullopt and the document keeps its last text.
    std::weak_ptr<EditorController> weak = editorController_;
    document_->setTextSource([weak]() -> std::optional<std::string> {
        auto controller = weak.lock();
        if (!controller)
            return std::nullopt;
        return controller->takeMirrorText();
    });
    // Find re-searches the controller's mirror text directly, without pulling it into the
    // document.
    if (findController_.isActive())
        findDocumentTextChanged(editorController_->mirrorText());
}

// The fraction is always kept in memory, but it is persisted, keyed by the file path, only for a
// file-backed document.
void ContentView::setSplitFraction(double fraction) {
    splitFraction_ = fraction;
    if (const auto& location = document_->location())
        SceneStorage::standard().setDouble(*location, kSplitFractionKey, fraction);
}

// Writes only the setting. scrollSyncEnabled_ and the page are updated by settingChanged when that
// key is reported changed.
void ContentView::toggleScrollSync() {
    viewsettings::setScrollSyncEnabled(!scrollSyncEnabled_);
}

void ContentView::openExternalURL(const std::string& url) {
    // Only a well-formed web address reaches the browser (or whatever claims the scheme).
    if (!isOpenableWebLink(url))
        return;
    // Passing a null error means a failed launch goes unreported.
    g_app_info_launch_default_for_uri(url.c_str(), nullptr, nullptr);
}

// The location is captured on the calling thread and the inlining runs on the background queue.
// The answer comes back through whileAlive, so nothing runs if the view is already gone.
void ContentView::handleImageRequest(int64_t id, const std::string& src) {
    std::optional<std::filesystem::path> url = document_->location();
    BackgroundQueue::userInitiated().async(
        [src, url = std::move(url)]() -> std::optional<std::string> {
            try {
                return render::ImageInliner::dataURIForDocument(src, url);
            } catch (...) {
                return std::nullopt; // an image that cannot be made is answered like a missing one
            }
        },
        whileAlive<void(std::optional<std::string>)>(
            *this, [this, id](const std::optional<std::string>& dataURI) {
                // Failure is answered with an empty string, the same as a missing image.
                editorController_->resolveImage(id, dataURI.value_or(""));
            }));
}

// Each branch compares against the cached value, so a repeated notification, or one that leaves
// the value equal, posts nothing. Unknown keys are ignored.
void ContentView::settingChanged(const std::string& key) {
    if (key == viewsettings::kAppearanceModeKey) {
        auto mode = viewsettings::appearanceMode();
        if (mode != appearanceMode_) {
            appearanceMode_ = mode;
            appearanceChanged(mode);
        }
    } else if (key == viewsettings::kViewModeKey) {
        auto mode = viewsettings::viewMode();
        if (mode != viewMode_) {
            viewMode_ = mode;
            viewModeChanged(mode);
        }
    } else if (key == viewsettings::kScrollSyncKey) {
        bool enabled = viewsettings::scrollSyncEnabled();
        if (enabled != scrollSyncEnabled_) {
            scrollSyncEnabled_ = enabled;
            sendToggle(enabled, protocol::toPage::setScrollSync);
        }
    } else if (key == viewsettings::kLineNumbersKey) {
        bool enabled = viewsettings::showLineNumbers();
        if (enabled != showLineNumbers_) {
            showLineNumbers_ = enabled;
            sendToggle(enabled, protocol::toPage::setLineNumbers);
        }
    }
}

// Applies the scheme to the whole application, then tells this page's editor.
void ContentView::appearanceChanged(AppearanceMode mode) {
    applyAppearance(mode);
    editorController_->post({{protocol::kType, protocol::toPage::setAppearance},
                             {protocol::field::appearance, toString(mode)}});
}

void ContentView::viewModeChanged(ViewMode mode) {
    editorController_->post({{protocol::kType, protocol::toPage::setViewMode},
                             {protocol::field::mode, toString(mode)}});
    // Counts only changes of mode reported here, not the mode the page opened with.
    services::InstallBeacon::increment(counterFor(mode));
}

void ContentView::sendToggle(bool enabled, const char* type) {
    editorController_->post({{protocol::kType, type}, {protocol::field::enabled, enabled}});
}

// Called by the document after a reload or revert. Text that is canonically equal to the mirror is
// not sent again, but find is still re-run on it.
void ContentView::presentText(const std::shared_ptr<const std::string>& text) {
    if (!canonicallyEqual(*text, editorController_->mirrorText()))
        editorController_->patchText(*text);
    findDocumentTextChanged(*text);
}

// Find works in UTF-16 units, so the UTF-8 text is converted before the search.
void ContentView::findDocumentTextChanged(const std::string& text) {
    if (findController_.isActive())
        findController_.setDocumentText(utf16::fromUtf8(text));
}

// The inSync state hides the banner. The other two states show it with the matching kind.
void ContentView::presentDiskState(vp::DiskState state) {
    switch (state) {
    case vp::DiskState::inSync:
        banner_.setVisible(false);
        break;
    case vp::DiskState::changedOnDisk:
        banner_.show(FileChangedBanner::Kind::changed);
        break;
    case vp::DiskState::missing:
        banner_.show(FileChangedBanner::Kind::missing);
        break;
    }
}

// Static because the color scheme is application-wide. It maps each mode one to one.
void ContentView::applyAppearance(AppearanceMode mode) {
    switch (mode) {
    case AppearanceMode::system:
        vp::setApplicationColorScheme(vp::ColorScheme::system);
        break;
    case AppearanceMode::light:
        vp::setApplicationColorScheme(vp::ColorScheme::light);
        break;
    case AppearanceMode::dark:
        vp::setApplicationColorScheme(vp::ColorScheme::dark);
        break;
    }
}

// A repeated report of the same location returns early, before any cache work or message to the
// page.
void ContentView::documentURLChanged(const std::optional<std::filesystem::path>& url) {
    if (url == documentURL_)
        return;
    // Records whether a location was known before this report. The divider is stored below only
    // when a first location arrives: an untitled page saved as notes.md stores its current
    // fraction under that path, but a later rename does not.
    const bool hadLocation = documentURL_.has_value();
    documentURL_ = url;
    // Cached inlined images were resolved against the old folder. The page retries its images so
    // relative sources resolve against the new one.
    render::ImageInliner::clearCache();
    if (url)
        render::SharedImageCache::shared().storeImagesInFolder(url->parent_path());
    editorController_->post({{protocol::kType, protocol::toPage::retryImages}});
    // A document saved under a new name keeps its window's divider there.
    if (url && hadLocation != url.has_value())
        SceneStorage::standard().setDouble(*url, kSplitFractionKey, splitFraction_);
}

void ContentView::whenFindActive(const std::function<void()>& action) {
    if (findController_.isActive())
        action();
}

// If find is already open, this only moves focus to the field.
void ContentView::toggleFind() {
    if (findController_.isActive()) {
        findBar_.focusField();
        return;
    }
    // The selection is remembered so closeFind can restore it when no match is current.
    const auto [location, length] = editorController_->lastSelection();
    findRestoreSelection_ = std::make_pair(location, length);
    const std::u16string pasteboard = FindPasteboard::shared().string();
    std::u16string text = utf16::fromUtf8(document_->text());
    // The query is seeded from the selection only when it is 1 to 199 UTF-16 units and lies inside
    // the text. For example, location 10 and length 5 in 100 units gives those 5 units. Length 0,
    // length 300, or a range reaching past the end, as with a selection from an older text, uses
    // the find pasteboard instead, and the bounds check keeps substr from throwing.
    const bool seedFromSelection = length >= 1 && length <= 199 && location + length <= text.size();
    std::u16string query = seedFromSelection ? text.substr(location, length) : pasteboard;
    findController_.setDocumentText(std::move(text));
    findController_.setActive(true);
    findController_.setQuery(std::move(query));
    findBar_.focusField();
}

// Closing also saves a non-empty query to the find pasteboard.
void ContentView::closeFind() {
    if (!findController_.query().empty())
        saveQueryToFindPasteboard();
    std::optional<std::pair<size_t, size_t>> selection = findRestoreSelection_;
    // A current match wins over the remembered selection, so closing leaves the found text
    // selected. If there is neither, the selection is left alone.
    if (auto match = findController_.currentMatch())
        selection = std::make_pair(match->location, match->length);
    // The web view takes the focus first: a page focused after its selection was set
    // puts the browser's own caret back over it.
    Gtk::Widget& editor = editorWebView_->widget();
    // Focus is grabbed only when the editor is in a window, since get_root is null otherwise.
    if (editor.get_root())
        editor.grab_focus();
    if (selection)
        editorController_->setSelection(selection->first, selection->second);
    // Deactivating makes findChanged, when it reports isActive, hide the bar and post findClear.
    findController_.setActive(false);
    findRestoreSelection_.reset();
}

// The bell rings when there are no matches, and when stepping from the last match. With 3 matches
// at index 2, next() runs and the bell sounds.
void ContentView::findNext() {
    if (!findController_.isActive())
        return;
    const auto count = static_cast<int64_t>(findController_.editorMatches().size());
    if (count == 0) {
        root_.error_bell();
        return;
    }
    const int64_t old = findController_.currentIndex();
    findController_.next();
    if (old == count - 1)
        root_.error_bell();
    saveQueryToFindPasteboard();
}

// Mirror of findNext: the bell sounds when there are no matches or when stepping back from index
// 0.
void ContentView::findPrevious() {
    if (!findController_.isActive())
        return;
    if (findController_.editorMatches().empty()) {
        root_.error_bell();
        return;
    }
    const int64_t old = findController_.currentIndex();
    findController_.previous();
    if (old == 0)
        root_.error_bell();
    saveQueryToFindPasteboard();
}

void ContentView::saveQueryToFindPasteboard() {
    FindPasteboard::shared().setString(findController_.query());
}

// The bar is refreshed on every change. Highlights are re-sent only when the matches or the
// current index changed.
void ContentView::findChanged(const FindController::Changes& changes) {
    findBar_.update();
    if (changes.editorMatches || changes.currentIndex)
        sendFindMatches();
    // A new query or case rule shows its first match even when its index is still 0.
    if ((changes.currentIndex || changes.query || changes.caseSensitive) &&
        findController_.currentIndex() >= 0)
        editorController_->post({{protocol::kType, protocol::toPage::findReveal},
                                 {protocol::field::index, findController_.currentIndex()}});
    // Showing and hiding the bar follow the isActive change. On close, the page's highlights are
    // cleared too.
    if (changes.isActive) {
        findBar_.setShown(findController_.isActive());
        if (!findController_.isActive())
            editorController_->post({{protocol::kType, protocol::toPage::findClear}});
    }
}

// Ranges are sent in UTF-16 units, together with the current index, so the page can mark the
// current match.
void ContentView::sendFindMatches() {
    if (!findController_.isActive())
        return;
    std::vector<std::pair<size_t, size_t>> ranges;
    ranges.reserve(findController_.editorMatches().size());
    for (const auto& match : findController_.editorMatches())
        ranges.emplace_back(match.location, match.length);
    editorController_->showFindMatches(ranges, findController_.currentIndex());
}

// Any focused Editable counts, but only while find is open. The const_cast is there only to call
// get_root on the const box.
bool ContentView::findFieldHasFocus() const {
    if (!findController_.isActive())
        return false;
    auto* window = dynamic_cast<Gtk::Window*>(const_cast<Gtk::Box&>(root_).get_root());
    auto* focus = window ? window->get_focus() : nullptr;
    return focus && dynamic_cast<Gtk::Editable*>(focus) != nullptr;
}

// Formatting shortcuts do nothing while the find field is being edited.
void ContentView::applyFormatting(FormattingAction action) {
    if (findFieldHasFocus())
        return;
    editorController_->post(
        {{protocol::kType, protocol::toPage::format}, {protocol::field::action, toString(action)}});
}

// While the find field has focus, undo goes to the focused widget's own text.undo action instead
// of the page.
void ContentView::performUndo() {
    if (!findFieldHasFocus()) {
        editorController_->post({{protocol::kType, protocol::toPage::undo}});
        return;
    }
    if (auto* window = dynamic_cast<Gtk::Window*>(root_.get_root()))
        if (auto* focus = window->get_focus())
            focus->activate_action("text.undo");
}

// Same routing as performUndo, using text.redo.
void ContentView::performRedo() {
    if (!findFieldHasFocus()) {
        editorController_->post({{protocol::kType, protocol::toPage::redo}});
        return;
    }
    if (auto* window = dynamic_cast<Gtk::Window*>(root_.get_root()))
        if (auto* focus = window->get_focus())
            focus->activate_action("text.redo");
}

std::string ContentView::documentExcerpt() const {
    // Counted in characters as a person sees them, never cut inside one.
    return std::string(firstGraphemes(document_->text(), kExcerptLength));
}

// findNext and findPrevious are wrapped in whenFindActive, so a menu call does nothing while find
// is closed.
WindowActionRegistry::Actions ContentView::makeActions() {
    // Each action is bound to this view: one called after the view is gone does nothing.
    auto bind = [this](void (ContentView::*method)()) {
        return whileAlive<void()>(*this, [this, method] { (this->*method)(); });
    };
    WindowActionRegistry::Actions actions;
    actions.format = whileAlive<void(FormattingAction)>(
        *this, [this](FormattingAction action) { applyFormatting(action); });
    actions.performUndo = bind(&ContentView::performUndo);
    actions.performRedo = bind(&ContentView::performRedo);
    actions.toggleFind = bind(&ContentView::toggleFind);
    actions.findNext =
        whileAlive<void()>(*this, [this] { whenFindActive([this] { findNext(); }); });
    actions.findPrevious =
        whileAlive<void()>(*this, [this] { whenFindActive([this] { findPrevious(); }); });
    actions.exportPDF = whileAlive<void()>(*this, [this] { exportController_->exportPDF(); });
    actions.exportHTML = whileAlive<void()>(*this, [this] { exportController_->exportHTML(); });
    actions.documentExcerpt =
        whileAlive<std::string()>(*this, [this] { return documentExcerpt(); });
    return actions;
}

// Replaces any actions already stored under pageId_ with a fresh set.
void ContentView::registerActions() {
    WindowActionRegistry::shared().set(pageId_, makeActions());
}

} // namespace vp::document
