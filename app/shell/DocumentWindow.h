#pragma once

#include "app/platform/Document.h"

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
// saves or asks first; the window goes when its last page goes.
class DocumentWindow : public Gtk::ApplicationWindow {
public:
    static constexpr int kDefaultWidth = 1200;
    static constexpr int kDefaultHeight = 800;

    DocumentWindow();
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

    void saveSelected();
    void saveSelectedAs();
    void revertSelected();

    AdwTabView* tabView() const { return tabView_; }

    // The content view that owns a page's widget, in whichever window it is.
    static document::ContentView* contentViewFor(GtkWidget* child);

private:
    struct PageLinks;
    document::ContentView& insertDocument(std::shared_ptr<vp::Document> document, int position);
    void pageAttached(AdwTabPage* page);
    void pageDetached(AdwTabPage* page);
    bool closePageRequested(AdwTabPage* page);
    void finishClose(AdwTabPage* page, bool confirm);
    void updateTitles();
    void updateTitle(AdwTabPage* page);
    void saveFinished(PageLinks& links, const std::shared_ptr<vp::Document>& document,
                      vp::Document::SaveStatus status,
                      const std::optional<atomicfile::FileError>& error);
    void saveAs(const std::shared_ptr<vp::Document>& document, std::function<void(bool)> done);
    void selectionChanged();

    Gtk::HeaderBar header_;
    std::unique_ptr<document::ViewModePicker> picker_;
    Gtk::Box content_{Gtk::Orientation::VERTICAL, 0};
    AdwTabView* tabView_ = nullptr;
    AdwTabBar* tabBar_ = nullptr;
    std::map<GtkWidget*, std::unique_ptr<PageLinks>> links_;
    std::function<void(bool)> closingAll_;
    uint64_t windowId_ = 0;
};

} // namespace vp::shell
