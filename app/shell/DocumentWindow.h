#pragma once

#include "app/document/Document.h"
#include "app/shell/CloseFlow.h"
#include "app/shell/ClosePrompter.h"
#include "app/shell/IdealSizeBin.h"

#include <filesystem>
#include <functional>
#include <gtkmm/applicationwindow.h>
#include <gtkmm/box.h>
#include <gtkmm/headerbar.h>
#include <map>
#include <memory>
#include <optional>
#include <vector>

typedef struct _AdwTabView AdwTabView;
typedef struct _AdwTabBar AdwTabBar;
typedef struct _AdwTabPage AdwTabPage;

namespace vp {
class Document;
}

namespace vp::document {
class ContentView;
class ViewModePicker;
} // namespace vp::document

namespace vp::shell {

// A document window: a compact header bar with the view-mode picker, a tab bar
// that shows from two documents on, and one page per document. Closing a page
// goes through the application's close flow (save first, or ask); the window
// goes when its last page goes. The window shows the flow's questions. Main-loop tasks and
// answers bound to it (a window is trackable) are dropped once it is gone.
class DocumentWindow : public Gtk::ApplicationWindow, private ClosePrompter {
public:
    // The size of the pages' area a new window opens with; the title bar and the menu bar
    // come on top of it.
    static constexpr int kDefaultWidth = 1200;
    static constexpr int kDefaultHeight = 800;

    explicit DocumentWindow(CloseFlow& closeFlow);
    ~DocumentWindow() override;

    // Adds a page for the document and selects it.
    document::ContentView& addDocument(std::shared_ptr<vp::Document> document);
    // Adds a page right after the selected one, selects it and gives it the focus.
    document::ContentView& addDocumentAfterSelected(std::shared_ptr<vp::Document> document);
    document::ContentView* selectedContentView() const;
    std::vector<document::ContentView*> contentViews() const;
    // Selects the page showing this file, when there is one.
    bool selectDocumentAt(const std::filesystem::path& path);
    int pageCount() const;

    // Closes every page in turn (saving or asking as needed); `done(true)` when all went.
    void closeAllPages(std::function<void(bool)> done);
    void closeSelectedPage();
    // This window's pages, in order, for the close flow.
    std::vector<CloseFlow::Page> pagesToClose();

    void saveSelected();
    void saveSelectedAs();
    void revertSelected();

    AdwTabView* tabView() const { return tabView_; }

    // The content view a tab's widget holds, in whichever window it is.
    static document::ContentView* contentViewFor(GtkWidget* child);

private:
    struct PageLinks;
    document::ContentView& insertDocument(std::shared_ptr<vp::Document> document, int position);
    void pageAttached(AdwTabPage* page);
    void pageDetached(AdwTabPage* page);
    bool closePageRequested(AdwTabPage* page);
    void finishClose(AdwTabPage* page, bool confirm);
    AdwTabPage* pageShowing(const vp::Document& document) const;
    void updateTitles();
    void updateTitle(AdwTabPage* page);
    void saveFinished(PageLinks& links, const std::shared_ptr<vp::Document>& document,
                      vp::Document::SaveStatus status,
                      const std::optional<atomicfile::FileError>& error);
    void selectionChanged();
    void closeIfEmpty();

    // The close flow's questions, over the page they are about.
    void askToSave(const vp::Document& document, const std::string& reason,
                   std::function<void(documentdialogs::CloseAnswer)> done) override;
    void askAboutConflict(const vp::Document& document,
                          std::function<void(documentdialogs::ConflictAnswer)> done) override;
    void
    chooseSaveLocation(const std::string& suggestedName,
                       const std::optional<std::filesystem::path>& folder,
                       std::function<void(std::optional<std::filesystem::path>)> done) override;
    void showPage(const vp::Document& document);

    CloseFlow& closeFlow_;

    Gtk::HeaderBar header_;
    std::unique_ptr<document::ViewModePicker> picker_;
    Gtk::Box content_{Gtk::Orientation::VERTICAL, 0};
    IdealSizeBin pagesArea_{content_, kDefaultWidth, kDefaultHeight};
    AdwTabView* tabView_ = nullptr;
    AdwTabBar* tabBar_ = nullptr;
    std::map<GtkWidget*, std::unique_ptr<PageLinks>> links_;
    uint64_t windowId_ = 0;
};

} // namespace vp::shell
