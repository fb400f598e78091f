/*
 * Drives a document page's three outputs. Export as HTML renders the text, builds a self-contained
 * page and writes it atomically where the file chooser says. Print renders once into
 * printMarkdownHTML_ and opens a preview sheet, whose Save PDF and Print buttons only record a
 * pending action and dismiss the sheet. When the sheet reports its dismissal, it is deleted later
 * from the main queue, and the action runs from an idle callback: a PDF exporter writes to a
 * chosen file, or it hands its document to the print service. Errors reach alerts through a
 * WindowRef, which keeps the window alive, not this controller.
 */
#include "app/document/ExportController.h"

#include "app/document/DocumentDialogs.h"
#include "app/document/ExportedPage.h"
#include "app/document/PrintSettingsStore.h"
#include "app/platform/AtomicFile.h"
#include "app/platform/I18n.h"
#include "app/platform/MainQueue.h"
#include "app/render/PDFExporter.h"
#include "app/render/PrintPreviewSheet.h"
#include "app/render/PrintService.h"
#include "app/services/InstallBeacon.h"

#include <giomm/file.h>
#include <glibmm/main.h>
#include <gtkmm/filechoosernative.h>
#include <gtkmm/filefilter.h>
#include <gtkmm/window.h>
#include <sigc++/adaptors/bind.h>
#include <sigc++/functors/mem_fun.h>
#include <sigc++/functors/slot.h>

namespace vp::document {
namespace {

// Asks where to save, starting in the document's folder as Save As does; `done` gets nothing
// when the chooser is cancelled.
void chooseOutput(Gtk::Window* parent, const std::string& title, const std::string& name,
                  const std::optional<std::filesystem::path>& documentURL, const char* mime,
                  const char* pattern,
                  std::function<void(std::optional<std::filesystem::path>)> done) {
    // Callers pass the title untranslated (marked with N_); it is translated here, at the moment
    // the chooser is built.
    auto chooser = Gtk::FileChooserNative::create(_(title.c_str()), Gtk::FileChooser::Action::SAVE,
                                                  _("_Save"), _("_Cancel"));
    if (parent)
        chooser->set_transient_for(*parent);
    chooser->set_modal(true);
    chooser->set_create_folders(true);
    auto filter = Gtk::FileFilter::create();
    // The filter is named "HTML" only when the title is exactly the HTML export's untranslated
    // title; every other title gets "PDF".
    filter->set_name(title == "Export as HTML" ? "HTML" : "PDF");
    filter->add_mime_type(mime);
    filter->add_pattern(pattern);
    chooser->add_filter(filter);
    chooser->set_current_name(name);
    // Without a document path, or for a bare file name with no parent, the chooser keeps its own
    // starting folder.
    if (documentURL && documentURL->has_parent_path())
        chooser->set_current_folder(
            Gio::File::create_for_path(documentURL->parent_path().string()));
    // The handler captures the chooser and so keeps it alive while it is shown; the connection
    // sits in a shared_ptr so the handler can reach and cut its own connection.
    auto keep = std::make_shared<sigc::connection>();
    *keep = chooser->signal_response().connect([chooser, keep, done](int response) {
        keep->disconnect(); // drops this handler and with it the chooser
        std::optional<std::filesystem::path> path;
        // Only an accepted response whose file has a local path gives a path; cancel, close, or a
        // file without a local path all give nullopt to `done`.
        if (response == GTK_RESPONSE_ACCEPT)
            if (auto file = chooser->get_file(); file && !file->get_path().empty())
                path = file->get_path();
        done(path);
    });
    chooser->show();
}

// Alerts outlive the page that raised them: they hold their window, not the page.
struct WindowRef {
    // Takes its own GObject reference, so the window outlives any pending callback that holds this
    // WindowRef; a null window stays null.
    explicit WindowRef(Gtk::Window* w)
        : window(w ? GTK_WINDOW(g_object_ref(w->gobj())) : nullptr) {}
    ~WindowRef() {
        if (window)
            g_object_unref(window);
    }
    // A copy would unref twice, so copying is deleted and callers share one WindowRef through
    // shared_ptr.
    WindowRef(const WindowRef&) = delete;
    WindowRef& operator=(const WindowRef&) = delete;
    GtkWindow* window;
    Gtk::Window* get() const {
        // Gives nullptr when there is no window or it has no root, so the alert is then raised
        // without a parent.
        return window && gtk_widget_get_root(GTK_WIDGET(window)) ? Glib::wrap(window) : nullptr;
    }
};

} // namespace

ExportController::ExportController(Host host) : host_(std::move(host)) {}

// onDismissed is cleared before hiding, so hiding the sheet cannot call back into a controller
// that is being destroyed.
ExportController::~ExportController() {
    if (sheet_) {
        sheet_->onDismissed = nullptr;
        sheet_->hide();
    }
}

std::string ExportController::baseName() const {
    return exportedpage::baseName(host_.documentURL());
}

render::PrintPageSettings ExportController::printSettings() const {
    return printsettings::load(printFontSize_);
}

void ExportController::setPrintSettings(const render::PrintPageSettings& settings) {
    printFontSize_ = settings.fontSize;
    printsettings::store(settings);
}

void ExportController::exportHTML() {
    services::InstallBeacon::increment(services::BeaconCounter::exports);
    auto rendered = exportedpage::renderWithinBudget(host_.text(), host_.documentURL());
    // Shared by the steps below rather than copied into each (it may be megabytes).
    const auto page = std::make_shared<const std::string>(exportedpage::pageHTML(
        rendered.html, exportedpage::loadBundleText("highlight.min", "js"),
        exportedpage::loadBundleText("github.min", "css"),
        exportedpage::loadBundleText("github-dark.min", "css"), exportedpage::previewStyleSheet()));
    // One WindowRef is shared by the chooser step and the write step, so the window stays
    // referenced until the file is written or the chooser is cancelled.
    auto owner = std::make_shared<WindowRef>(host_.window());
    // The file name and document path are captured now, so the chooser opens the same whether it
    // runs at once or after the too-complex alert closes.
    auto choose = [page, owner, name = baseName() + ".html", url = host_.documentURL()] {
        chooseOutput(owner->get(), N_("Export as HTML"), name, url, "text/html", "*.html",
                     [page, owner](std::optional<std::filesystem::path> path) {
                         if (!path)
                             return;
                         // The write result is a variant; only a FileError becomes an alert, and
                         // success shows nothing.
                         auto written = atomicfile::write(*path, *page);
                         if (auto* error = std::get_if<atomicfile::FileError>(&written))
                             presentError(render::OutputError{error->message}, owner->get());
                     });
    };
    // The person learns why the page holds plain text before choosing where it goes.
    if (rendered.tooComplex)
        showTooComplex(owner->get(), choose);
    else
        choose();
}

void ExportController::exportPDF() {
    services::InstallBeacon::increment(services::BeaconCounter::prints);
    auto rendered = exportedpage::renderWithinBudget(host_.text(), host_.documentURL());
    printMarkdownHTML_ = std::move(rendered.html);
    // An earlier sheet is closed without its dismissal handler, and its pending action is dropped,
    // so only the new sheet can start a save or a print.
    if (sheet_) {
        sheet_->onDismissed = nullptr;
        sheet_->hide();
    }
    pendingPrintAction_.reset();
    // The preview reads and stores settings through this controller, so its changes persist
    // through printsettings::store and the font size stays with this window.
    render::PrintPreviewSheet::Binding binding{
        [this] { return printSettings(); },
        [this](const render::PrintPageSettings& s) { setPrintSettings(s); }};
    sheet_ =
        std::make_unique<render::PrintPreviewSheet>(host_.window(), printMarkdownHTML_, binding);
    sheet_->onSavePDF = [this] { choosePrintAction(PrintAction::savePDF); };
    sheet_->onPrint = [this] { choosePrintAction(PrintAction::print); };
    // The sheet tells of its going from the main loop, when this page may have closed.
    sigc::slot<void()> dismissed = sigc::mem_fun(*this, &ExportController::printSheetDismissed);
    // The slot comes from mem_fun on a sigc::trackable; once the controller is destroyed the slot
    // is emptied, and a late dismissal calls nothing.
    sheet_->onDismissed = [dismissed] { dismissed(); };
    sheet_->present();
    // Over the preview, which shows the plain text it is about.
    if (rendered.tooComplex)
        showTooComplex(sheet_.get(), {});
}

void ExportController::showTooComplex(Gtk::Window* parent, std::function<void()> done) {
    documentdialogs::showError(parent, _(kTooComplexHeading), _(kTooComplexBody), std::move(done));
}

// The action is only recorded here; it runs after the sheet reports its dismissal, so no save or
// print starts while the preview is still up.
void ExportController::choosePrintAction(PrintAction action) {
    pendingPrintAction_ = action;
    if (sheet_)
        sheet_->dismiss();
}

void ExportController::printSheetDismissed() {
    // The sheet has gone from the screen; it can go from memory too, but not from inside
    // one of its own handlers.
    if (sheet_) {
        // release() empties sheet_ at once, while the deletion itself waits for the main queue.
        auto* gone = sheet_.release();
        mainqueue::async([gone] { delete gone; });
    }
    // Closing the sheet by any other way than its two buttons leaves no pending action, so nothing
    // runs.
    if (!pendingPrintAction_)
        return;
    const PrintAction action = *pendingPrintAction_;
    pendingPrintAction_.reset();
    // The idle callback is also bound through the trackable, so it is dropped if the controller
    // goes before it fires.
    Glib::signal_idle().connect_once(
        sigc::bind(sigc::mem_fun(*this, &ExportController::runPrintAction), action),
        Glib::PRIORITY_DEFAULT);
}

void ExportController::runPrintAction(PrintAction action) {
    // Settings are read when the action runs, so they include whatever the preview stored last.
    const auto settings = printSettings();
    if (action == PrintAction::savePDF) {
        saveAsPDF(settings);
        return;
    }
    const std::string title = baseName();
    auto owner = std::make_shared<WindowRef>(host_.window());
    auto exporter = std::make_shared<render::PDFExporter>();
    // Inserting the exporter into the live set keeps it running after this controller and its page
    // are gone; every value the completion needs is captured by value.
    render::PDFExporter::live().insert(exporter);
    const bool landscape = settings.landscape;
    exporter->documentCompletion = render::PDFExporter::finishDocumentExport(
        exporter, [landscape, title, owner](const render::PDFExporter::Result& result) {
            render::PrintService::Options options;
            options.parent = owner->get();
            render::PrintService::print(
                result, landscape, title,
                [owner](const std::optional<render::OutputError>& error) {
                    presentError(error, owner->get());
                },
                options);
        });
    // The exporter gets the same HTML the preview showed.
    exporter->start(printMarkdownHTML_, settings.columns, settings.landscape, settings.fontSize,
                    settings.marginInches);
}

void ExportController::saveAsPDF(const render::PrintPageSettings& settings) {
    Gtk::Window* window = host_.window();
    auto owner = std::make_shared<WindowRef>(window);
    // The HTML is copied, so the chooser callback holds nothing of this controller, which may
    // close before a path is chosen.
    const std::string html = printMarkdownHTML_;
    chooseOutput(window, N_("Save as PDF"), baseName() + ".pdf", host_.documentURL(),
                 "application/pdf", "*.pdf",
                 [html, settings, owner](std::optional<std::filesystem::path> path) {
                     if (!path)
                         return;
                     auto exporter = std::make_shared<render::PDFExporter>();
                     render::PDFExporter::live().insert(exporter);
                     exporter->outputURL = *path;
                     exporter->fileCompletion = render::PDFExporter::finishFileExport(
                         exporter, [owner](const std::optional<render::OutputError>& error) {
                             presentError(error, owner->get());
                         });
                     exporter->start(html, settings.columns, settings.landscape, settings.fontSize,
                                     settings.marginInches);
                 });
}

void ExportController::presentError(const std::optional<render::OutputError>& error,
                                    Gtk::Window* window) {
    if (!error)
        return;
    auto owner = std::make_shared<WindowRef>(window);
    // The alert opens from the main queue, after the current handler returns; the WindowRef keeps
    // its window alive until then.
    mainqueue::async([owner, message = error->message] {
        documentdialogs::showError(owner->get(), message, "");
    });
}

} // namespace vp::document
