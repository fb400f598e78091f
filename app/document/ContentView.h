#pragma once

#include "app/document/DocumentPresenter.h"
#include "app/document/EditorController.h"
#include "app/document/ExportController.h"
#include "app/document/FileChangedBanner.h"
#include "app/document/FindBarView.h"
#include "app/document/FindController.h"
#include "app/document/ViewSettings.h"
#include "app/document/WindowActionRegistry.h"

#include <cstdint>
#include <filesystem>
#include <gtkmm/box.h>
#include <memory>
#include <optional>
#include <sigc++/trackable.h>
#include <string>

namespace vp {
class Document;
}

namespace vp::document {

class EditorWebView;

// The root view of one document page: owns the page's editor controller and
// web view, lays out the find bar slot, the changed-on-disk banner and the
// editor, follows the application-wide view settings, answers the editor's
// callbacks, and offers the page's actions to the menus. The document owns what
// is on disk and tells this view what to show. Trackable: its actions and the answers to
// its background work are bound to it and do nothing once it is gone.
class ContentView : private vp::DocumentPresenter, public sigc::trackable {
public:
    using PageId = WindowActionRegistry::PageId;
    static constexpr double kDefaultSplitFraction = 0.5;
    static constexpr const char* kSplitFractionKey = "splitFraction";
    static constexpr size_t kExcerptLength = 4000;

    explicit ContentView(std::shared_ptr<vp::Document> document);
    ~ContentView() override;
    ContentView(const ContentView&) = delete;
    ContentView& operator=(const ContentView&) = delete;

    Gtk::Widget& widget() { return root_; }
    PageId pageId() const { return pageId_; }
    const std::shared_ptr<vp::Document>& document() const { return document_; }
    const std::shared_ptr<EditorController>& editorController() const { return editorController_; }
    FileChangedBanner& banner() { return banner_; }
    EditorWebView& editorWebView() { return *editorWebView_; }
    double splitFraction() const { return splitFraction_; }

    // The page appeared in its window: wire the editor, apply the appearance, count it.
    void handleAppear();
    // The document's file location, reported at once and whenever it changes.
    void documentURLChanged(const std::optional<std::filesystem::path>& url);
    // The page's nine actions for the menus, bound to this view while it lives.
    WindowActionRegistry::Actions makeActions();
    // Registers the actions under this page's id (again after every change of them).
    void registerActions();

    void applyFormatting(FormattingAction action);
    void performUndo();
    void performRedo();
    std::string documentExcerpt() const;
    ExportController& exportController() { return *exportController_; }
    // App-wide: every window takes the appearance, not only this one.
    static void applyAppearance(AppearanceMode mode);

    // Whether the find field is being edited; menus then leave the page alone.
    bool findFieldHasFocus() const;

    // Opens the find bar, or focuses its field when it is open.
    void toggleFind();
    void closeFind();
    void findNext();
    void findPrevious();
    FindController& findController() { return findController_; }
    FindBarView& findBar() { return findBar_; }

private:
    void wireEditorCallbacks();
    EditorMessage makeInitPayload() const;
    void receiveEditorText(bool changed);
    void setSplitFraction(double fraction);
    void toggleScrollSync();
    static void openExternalURL(const std::string& url);
    void handleImageRequest(int64_t id, const std::string& src);
    void settingChanged(const std::string& key);
    void appearanceChanged(AppearanceMode mode);
    void viewModeChanged(ViewMode mode);
    void sendToggle(bool enabled, const char* type);
    void presentText(const std::shared_ptr<const std::string>& text) override;
    void presentDiskState(vp::DiskState state) override;
    void whenFindActive(const std::function<void()>& action);
    void findChanged(const FindController::Changes& changes);
    void sendFindMatches();
    void saveQueryToFindPasteboard();
    // While find is open, every new text of the document is searched again.
    void findDocumentTextChanged(const std::string& text);

    std::shared_ptr<vp::Document> document_;
    PageId pageId_;
    std::shared_ptr<EditorController> editorController_;
    std::unique_ptr<EditorWebView> editorWebView_;
    std::optional<std::filesystem::path> documentURL_;
    std::unique_ptr<ExportController> exportController_;

    ViewMode viewMode_;
    AppearanceMode appearanceMode_;
    bool scrollSyncEnabled_;
    bool showLineNumbers_;
    double splitFraction_ = kDefaultSplitFraction;
    FindController findController_;
    // The editor selection when the bar opened (UTF-16 location and length).
    std::optional<std::pair<size_t, size_t>> findRestoreSelection_;

    Gtk::Box root_{Gtk::Orientation::VERTICAL, 0};
    FindBarView findBar_{findController_};
    FileChangedBanner banner_;

    std::vector<sigc::connection> connections_;
};

} // namespace vp::document
