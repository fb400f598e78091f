/*
 * A GTK application window that holds document pages in an Adwaita tab view and drives their
 * saving and closing. Each page's widget is a DocumentPage, and contentViewFor maps a tab's child
 * back to its view. pageAttached and pageDetached keep per-page signal links in links_, keyed by
 * child widget, which update tab titles and report save results. Closing a tab or the window goes
 * through the shared CloseFlow with this window as its ClosePrompter. Tab closes are always
 * deferred and answered later with close_page_finish, and the window closes itself after its last
 * page detaches. Activation, selection and hiding are reported to WindowActionRegistry so that
 * menus act on the right page.
 */
#include "app/shell/DocumentWindow.h"

#include "app/document/ContentView.h"
#include "app/document/Document.h"
#include "app/document/DocumentDialogs.h"
#include "app/document/EditorWebView.h"
#include "app/document/ViewModePicker.h"
#include "app/document/WindowActionRegistry.h"
#include "app/platform/I18n.h"
#include "app/platform/MainQueue.h"
#include "app/platform/WhileAlive.h"
#include "app/shell/DocumentPage.h"
#include "common/StringFormat.h"

#include <adwaita.h>
#include <glibmm/main.h>
#include <glibmm/markup.h>

namespace vp::shell {

// Per-page links to its document's signals. Destroying the entry disconnects them, so a page that
// left this window no longer updates it.
struct DocumentWindow::PageLinks {
    std::vector<sigc::connection> connections;
    bool cleared = false; // the close flow let it go: no question when the tab view asks
    // Set once a save failure has been shown and reset by the next successful save, so a run of
    // failures gives one dialog.
    bool failureShown = false;
    ~PageLinks() {
        for (auto& c : connections)
            c.disconnect();
    }
};

document::ContentView* DocumentWindow::contentViewFor(GtkWidget* child) {
    return DocumentPage::viewOf(child);
}

DocumentWindow::DocumentWindow(CloseFlow& closeFlow) : closeFlow_(closeFlow) {
    // Window ids start at 1 and are never reused during a run; the action registry tells windows
    // apart by them.
    static uint64_t nextWindowId = 1;
    windowId_ = nextWindowId++;
    add_css_class("vp-document-window");
    set_show_menubar(true);

    header_.add_css_class("vp-compact");
    picker_ = std::make_unique<document::ViewModePicker>();
    header_.pack_end(*picker_);
    set_titlebar(header_);

    // The tab view and bar are made through the C API and packed into content_.
    tabView_ = ADW_TAB_VIEW(adw_tab_view_new());
    tabBar_ = adw_tab_bar_new();
    adw_tab_bar_set_view(tabBar_, tabView_);
    adw_tab_bar_set_autohide(tabBar_, TRUE);
    // The tab view would take Ctrl+Home/End and their Shift forms, which move the caret in
    // every text editor; it keeps the tab keys no text widget uses.
    adw_tab_view_set_shortcuts(
        tabView_,
        static_cast<AdwTabViewShortcuts>(
            ADW_TAB_VIEW_SHORTCUT_CONTROL_TAB | ADW_TAB_VIEW_SHORTCUT_CONTROL_SHIFT_TAB |
            ADW_TAB_VIEW_SHORTCUT_CONTROL_PAGE_UP | ADW_TAB_VIEW_SHORTCUT_CONTROL_PAGE_DOWN |
            ADW_TAB_VIEW_SHORTCUT_CONTROL_SHIFT_PAGE_UP |
            ADW_TAB_VIEW_SHORTCUT_CONTROL_SHIFT_PAGE_DOWN | ADW_TAB_VIEW_SHORTCUT_ALT_DIGITS |
            ADW_TAB_VIEW_SHORTCUT_ALT_ZERO));
    gtk_widget_set_vexpand(GTK_WIDGET(tabView_), TRUE);
    gtk_box_append(content_.gobj(), GTK_WIDGET(tabBar_));
    gtk_box_append(content_.gobj(), GTK_WIDGET(tabView_));
    set_child(pagesArea_);

    // All four handlers take this as user data, which the destructor uses to disconnect them
    // together.
    g_signal_connect(tabView_, "page-attached",
                     G_CALLBACK(+[](AdwTabView*, AdwTabPage* page, int, gpointer self) {
                         static_cast<DocumentWindow*>(self)->pageAttached(page);
                     }),
                     this);
    g_signal_connect(tabView_, "page-detached",
                     G_CALLBACK(+[](AdwTabView*, AdwTabPage* page, int, gpointer self) {
                         static_cast<DocumentWindow*>(self)->pageDetached(page);
                     }),
                     this);
    // Returning TRUE from close-page makes the tab view wait for adw_tab_view_close_page_finish.
    // closePageRequested always does so and answers later.
    g_signal_connect(tabView_, "close-page",
                     G_CALLBACK(+[](AdwTabView*, AdwTabPage* page, gpointer self) -> gboolean {
                         return static_cast<DocumentWindow*>(self)->closePageRequested(page);
                     }),
                     this);
    g_signal_connect(tabView_, "notify::selected-page",
                     G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
                         static_cast<DocumentWindow*>(self)->selectionChanged();
                     }),
                     this);

    // The menus act on the page shown in the active window, else in the last active one.
    property_is_active().signal_changed().connect([this] {
        if (is_active())
            document::WindowActionRegistry::shared().windowBecameActive(windowId_);
    });
    // Hiding, not destruction, tells the registry the window is gone, so menus stop acting on it
    // as soon as it disappears.
    signal_hide().connect(
        [this] { document::WindowActionRegistry::shared().windowClosed(windowId_); });

    add_action("save", [this] { saveSelected(); });
    add_action("save-as", [this] { saveSelectedAs(); });
    add_action("revert", [this] { revertSelected(); });
    add_action("close-tab", [this] { closeSelectedPage(); });

    // The window goes once its last page has gone (see pageDetached), never from
    // inside this handler: GTK ignores a close asked for while it runs.
    signal_close_request().connect(
        [this] {
            // An empty window may close. Otherwise the close is refused and all pages go through
            // the close flow; the last page to detach then closes the window.
            if (pageCount() == 0)
                return false;
            closeAllPages({});
            return true;
        },
        false);
}

// Handlers are disconnected and links cleared first, so pages leaving the tab view here no longer
// call into this window.
DocumentWindow::~DocumentWindow() {
    g_signal_handlers_disconnect_by_data(tabView_, this);
    links_.clear();
    // Pages still here go with the tab view, while the tab bar that shows them is whole.
    if (gtk_widget_get_parent(GTK_WIDGET(tabView_)) == GTK_WIDGET(content_.gobj()))
        gtk_box_remove(content_.gobj(), GTK_WIDGET(tabView_));
}

// A linear search by document identity that returns null when no tab shows it. Asynchronous
// answers use it to find the tab again, since it may have moved or closed meanwhile.
AdwTabPage* DocumentWindow::pageShowing(const vp::Document& document) const {
    for (int i = 0; i < pageCount(); ++i) {
        AdwTabPage* page = adw_tab_view_get_nth_page(tabView_, i);
        auto* view = contentViewFor(adw_tab_page_get_child(page));
        if (view && view->document().get() == &document)
            return page;
    }
    return nullptr;
}

int DocumentWindow::pageCount() const {
    return adw_tab_view_get_n_pages(tabView_);
}

document::ContentView& DocumentWindow::addDocument(std::shared_ptr<vp::Document> doc) {
    return insertDocument(std::move(doc), pageCount());
}

document::ContentView& DocumentWindow::addDocumentAfterSelected(std::shared_ptr<vp::Document> doc) {
    AdwTabPage* selected = adw_tab_view_get_selected_page(tabView_);
    // One past the selected tab, or the end when nothing is selected. With the selected tab at
    // position 2, the new one goes to 3.
    const int position =
        selected ? adw_tab_view_get_page_position(tabView_, selected) + 1 : pageCount();
    auto& view = insertDocument(std::move(doc), position);
    // Focus goes to the new page's editor so typing can start at once.
    view.editorWebView().widget().grab_focus();
    return view;
}

document::ContentView& DocumentWindow::insertDocument(std::shared_ptr<vp::Document> doc,
                                                      int position) {
    // The tab view holds the page's widget, and the widget its view.
    auto* holder = Gtk::make_managed<DocumentPage>(std::move(doc));
    auto& ref = holder->view();
    // The page is inserted, selected, and only then told it appeared and given its document's
    // location.
    AdwTabPage* page = adw_tab_view_insert(tabView_, GTK_WIDGET(holder->gobj()), position);
    adw_tab_view_set_selected_page(tabView_, page);
    ref.handleAppear();
    ref.documentURLChanged(ref.document()->location());
    return ref;
}

void DocumentWindow::pageAttached(AdwTabPage* page) {
    GtkWidget* child = adw_tab_page_get_child(page);
    auto* view = contentViewFor(child);
    if (!view)
        return;
    // Keyed by the child widget, which page-detached hands back for the same page.
    auto links = std::make_unique<PageLinks>();
    auto doc = view->document();
    links->connections.push_back(
        doc->signalEditedChanged().connect([this, page](bool) { updateTitle(page); }));
    links->connections.push_back(
        doc->signalLocationChanged().connect([this, page](const auto&) { updateTitle(page); }));
    // The raw PageLinks pointer stays valid because this connection belongs to that PageLinks and
    // is cut in its destructor. The weak_ptr keeps the handler from holding the document alive.
    links->connections.push_back(doc->signalSaveFinished().connect(
        [this, l = links.get(), weak = std::weak_ptr<vp::Document>(doc)](
            vp::Document::SaveStatus status, const std::optional<atomicfile::FileError>& error) {
            if (auto d = weak.lock())
                saveFinished(*l, d, status, error);
        }));
    links_[child] = std::move(links);
    updateTitle(page);
}

// Runs both for closed tabs and for tabs dragged to another window.
void DocumentWindow::pageDetached(AdwTabPage* page) {
    GtkWidget* child = adw_tab_page_get_child(page);
    // The window does not hold its default button (the changed-on-disk banner's
    // "Reload"); one that leaves with its page would be left dangling here.
    if (GtkWidget* button = gtk_window_get_default_widget(GTK_WINDOW(gobj()));
        button && (button == child || gtk_widget_is_ancestor(button, child)))
        gtk_window_set_default_widget(GTK_WINDOW(gobj()), nullptr);
    links_.erase(child);
    // The close is posted to the main queue rather than done here. closeIfEmpty checks again,
    // because a page may have arrived in between.
    if (pageCount() == 0)
        mainqueue::async(whileAlive<void()>(*this, [this] { closeIfEmpty(); }));
}

void DocumentWindow::closeIfEmpty() {
    if (pageCount() == 0)
        close();
}

// The tab title is always set, the tooltip only for documents with a file, and the window title
// only when this tab is selected.
void DocumentWindow::updateTitle(AdwTabPage* page) {
    auto* view = contentViewFor(adw_tab_page_get_child(page));
    if (!view)
        return;
    const std::string title = view->document()->title();
    adw_tab_page_set_title(page, title.c_str());
    // The tooltip is markup: a path may hold "&" or "<".
    if (const auto& location = view->document()->location())
        adw_tab_page_set_tooltip(page, Glib::Markup::escape_text(location->string()).c_str());
    if (adw_tab_view_get_selected_page(tabView_) == page)
        set_title(title);
}

void DocumentWindow::updateTitles() {
    if (AdwTabPage* page = adw_tab_view_get_selected_page(tabView_))
        updateTitle(page);
}

// The newly selected view registers its actions, and the registry learns which page of this window
// is shown.
void DocumentWindow::selectionChanged() {
    updateTitles();
    if (auto* view = selectedContentView()) {
        view->registerActions();
        document::WindowActionRegistry::shared().pageSelected(windowId_, view->pageId());
    }
}

document::ContentView* DocumentWindow::selectedContentView() const {
    AdwTabPage* page = adw_tab_view_get_selected_page(tabView_);
    return page ? contentViewFor(adw_tab_page_get_child(page)) : nullptr;
}

std::vector<document::ContentView*> DocumentWindow::contentViews() const {
    std::vector<document::ContentView*> views;
    for (int i = 0; i < pageCount(); ++i)
        if (auto* v =
                contentViewFor(adw_tab_page_get_child(adw_tab_view_get_nth_page(tabView_, i))))
            views.push_back(v);
    return views;
}

// The stored location is compared with std::filesystem::path equality, which is lexical, so two
// spellings of one file do not match. Untitled documents never match.
bool DocumentWindow::selectDocumentAt(const std::filesystem::path& path) {
    for (int i = 0; i < pageCount(); ++i) {
        AdwTabPage* page = adw_tab_view_get_nth_page(tabView_, i);
        auto* v = contentViewFor(adw_tab_page_get_child(page));
        if (v && v->document()->location() == path) {
            adw_tab_view_set_selected_page(tabView_, page);
            return true;
        }
    }
    return false;
}

// adw_tab_view_close_page emits close-page, so this goes through closePageRequested like a click
// on the tab's close button.
void DocumentWindow::closeSelectedPage() {
    if (AdwTabPage* page = adw_tab_view_get_selected_page(tabView_))
        adw_tab_view_close_page(tabView_, page);
}

// Takes a snapshot of the current views. close and isOpen look the tab up again through a weak
// document pointer, so a page moved or closed meanwhile, or whose document is gone, is skipped.
std::vector<CloseFlow::Page> DocumentWindow::pagesToClose() {
    std::vector<CloseFlow::Page> pages;
    for (auto* view : contentViews()) {
        CloseFlow::Page page;
        page.document = view->document();
        page.prompter = this;
        page.close = whileAlive<void()>(*this, [this, weak = std::weak_ptr(page.document)] {
            auto document = weak.lock();
            AdwTabPage* tab = document ? pageShowing(*document) : nullptr;
            if (!tab)
                return;
            if (auto it = links_.find(adw_tab_page_get_child(tab)); it != links_.end())
                it->second->cleared = true;
            adw_tab_view_close_page(tabView_, tab);
        });
        page.isOpen = whileAlive<bool()>(*this, [this, weak = std::weak_ptr(page.document)] {
            auto document = weak.lock();
            return document && pageShowing(*document);
        });
        pages.push_back(std::move(page));
    }
    return pages;
}

void DocumentWindow::closeAllPages(std::function<void(bool)> done) {
    closeFlow_.closeInTurn(pagesToClose(), std::move(done));
}

void DocumentWindow::finishClose(AdwTabPage* page, bool confirm) {
    adw_tab_view_close_page_finish(tabView_, page, confirm);
}

// Widgets that hold no view, and pages the flow already released, close at once. Others are
// selected so their question shows beside them, and the tab view is answered when CloseFlow
// decides.
bool DocumentWindow::closePageRequested(AdwTabPage* page) {
    GtkWidget* child = adw_tab_page_get_child(page);
    auto* view = contentViewFor(child);
    auto links = links_.find(child);
    if (!view || (links != links_.end() && links->second->cleared)) {
        finishClose(page, true);
        return true;
    }
    adw_tab_view_set_selected_page(tabView_, page);
    auto document = view->document();
    closeFlow_.closeDocument(
        document, *this,
        whileAlive<void(bool)>(*this, [this, weak = std::weak_ptr(document)](bool close) {
            auto document = weak.lock();
            if (!document)
                return;
            // The tab is looked up again. If the page is no longer in this window, nothing is
            // finished here.
            if (AdwTabPage* tab = pageShowing(*document))
                finishClose(tab, close);
        }));
    return true;
}

// Selects the page, if shown here, and presents the window so a question appears next to its
// document.
void DocumentWindow::showPage(const vp::Document& document) {
    if (AdwTabPage* page = pageShowing(document))
        adw_tab_view_set_selected_page(tabView_, page);
    present();
}

void DocumentWindow::askToSave(const vp::Document& document, const std::string& reason,
                               std::function<void(documentdialogs::CloseAnswer)> done) {
    showPage(document);
    documentdialogs::askToSaveBeforeClosing(*this, document.displayName(), reason, std::move(done));
}

void DocumentWindow::askAboutConflict(const vp::Document& document,
                                      std::function<void(documentdialogs::ConflictAnswer)> done) {
    showPage(document);
    documentdialogs::askToOverwriteBeforeClosing(*this, document.displayName(), std::move(done));
}

void DocumentWindow::chooseSaveLocation(
    const std::string& suggestedName, const std::optional<std::filesystem::path>& folder,
    std::function<void(std::optional<std::filesystem::path>)> done) {
    documentdialogs::chooseSaveLocation(*this, suggestedName, folder, std::move(done));
}

void DocumentWindow::saveFinished(PageLinks& links, const std::shared_ptr<vp::Document>& doc,
                                  vp::Document::SaveStatus status,
                                  const std::optional<atomicfile::FileError>& error) {
    // The failure flag is reset even while closing, so a later failure outside the close flow is
    // shown again.
    if (status == vp::Document::SaveStatus::saved)
        links.failureShown = false;
    // Save results of a document whose close is being decided are handled by CloseFlow's own
    // questions instead of these dialogs.
    if (closeFlow_.isClosing(*doc))
        return; // the close flow asks about it
    switch (status) {
    case vp::Document::SaveStatus::saved:
        break;
    // Only edited documents whose autosave is not already suspended get the question, so one
    // conflict asks once.
    case vp::Document::SaveStatus::conflict:
        // A conflict without edits is a save overtaken by a reload: nothing is lost.
        if (!doc->isEdited() || doc->isAutosaveSuspended())
            return;
        // Autosave stays suspended until the person answers. Overwriting saves with save(true),
        // and an explicit Save later clears the suspension.
        doc->setAutosaveSuspended(true);
        documentdialogs::askToOverwriteChangedFile(*this, doc->displayName(),
                                                   [doc](bool overwrite) {
                                                       if (overwrite)
                                                           doc->save(true);
                                                   });
        break;
    // Only the first failure of a run is shown. The edits stay and later saves try again.
    case vp::Document::SaveStatus::failed:
        // Said once per run of failures; the edits stay and later saves try again.
        if (links.failureShown)
            return;
        links.failureShown = true;
        documentdialogs::showError(
            this, strprintf(_("The document “%s” could not be saved."), doc->displayName().c_str()),
            (error ? error->message + "\n" : std::string()) +
                _("Your text is kept; use Save As… to put it somewhere else."));
        break;
    }
}

void DocumentWindow::saveSelected() {
    auto* view = selectedContentView();
    if (!view)
        return;
    auto doc = view->document();
    // An untitled document goes through Save As, with no callback afterwards.
    if (!doc->location()) {
        CloseFlow::saveAs(doc, *this, {});
        return;
    }
    // An explicit save may try again after a failure. Keys typed a moment ago, which WebKit
    // may still hold for a busy page, go in too.
    doc->setAutosaveSuspended(false);
    // settle runs first so that keys just typed are part of what save(false) writes.
    doc->settle([doc] { doc->save(false); });
}

void DocumentWindow::saveSelectedAs() {
    if (auto* view = selectedContentView())
        CloseFlow::saveAs(view->document(), *this, {});
}

void DocumentWindow::revertSelected() {
    auto* view = selectedContentView();
    // Only documents with a file can be reverted. revert returns an error when it fails, and that
    // error is shown in a dialog.
    if (!view || !view->document()->location())
        return;
    if (auto error = view->document()->revert())
        documentdialogs::showError(this,
                                   strprintf(_("The document “%s” could not be reverted."),
                                             view->document()->displayName().c_str()),
                                   error->message);
}

} // namespace vp::shell
