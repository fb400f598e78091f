/*
 * Renders HTML to a PDF in an offscreen WebKit web view. start() loads the print page with the
 * layout style sheet; a finished load waits kSettleDelay before measure() runs the layout script,
 * and measured() prints the page through GTK's Print to File printer to sheet.pdf in a fresh
 * temporary folder. printed() hands that sheet to the serial output queue for assemblePages, and
 * deliver() passes the result to documentCompletion or writes it to outputURL on the same queue.
 * failed_ latches once a result is out, and every step returns when it is set.
 */
#include "app/render/PDFExporter.h"

#include "app/platform/AtomicFile.h"
#include "app/platform/I18n.h"
#include "app/platform/Resources.h"
#include "app/platform/TraceMarks.h"
#include "app/render/PrintPageHTML.h"

#include <gtk/gtk.h>
#include <system_error>
#include <webkit/webkit.h>

namespace vp::render {
namespace {

using namespace std::chrono_literals;

// Delay between the load finishing and measuring; finish and releaseWebView cancel it through
// settle_.
constexpr auto kSettleDelay = 400ms;

// The GError's message only when present and non-empty; a null error or empty message gives the
// fallback.
std::string errorText(const GError* error, const char* fallback) {
    return error && error->message && *error->message ? error->message : fallback;
}

} // namespace

// Exporters put in this static set stay owned while WebKit and the queues call back into them; the
// completion wrappers take them out.
std::set<std::shared_ptr<PDFExporter>>& PDFExporter::live() {
    static std::set<std::shared_ptr<PDFExporter>> exporters;
    return exporters;
}

// One queue shared by every exporter, so assembly and file writes from different exports run one
// after another.
SerialQueue& PDFExporter::outputQueue() {
    static SerialQueue queue("com.vellapane.pdf-output");
    return queue;
}

// Drains the output queue so work already handed to it is not cut off when the program quits.
void PDFExporter::drainOutput() {
    outputQueue().drain();
}

PDFExporter::PDFExporter() = default;

// Drops the print operation, web view and application hold, then the temporary folder with its
// sheet; remove_all errors are swallowed through ec.
PDFExporter::~PDFExporter() {
    *alive_ = false;
    releaseWebView();
    releaseApplication();
    if (!workFolder_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(workFolder_, ec);
    }
}

// The wrapper holds only a weak_ptr, so it never keeps the exporter alive itself; an exporter
// already gone is skipped and the action still runs, and an empty action is skipped.
PDFExporter::FileCompletion PDFExporter::finishFileExport(std::weak_ptr<PDFExporter> exporter,
                                                          FileCompletion action) {
    return [exporter = std::move(exporter),
            action = std::move(action)](const std::optional<OutputError>& error) {
        if (auto strong = exporter.lock())
            live().erase(strong);
        if (action)
            action(error);
    };
}

// The same wrapping as finishFileExport, for the Print path's Result.
PDFExporter::DocumentCompletion
PDFExporter::finishDocumentExport(std::weak_ptr<PDFExporter> exporter, DocumentCompletion action) {
    return [exporter = std::move(exporter), action = std::move(action)](const Result& result) {
        if (auto strong = exporter.lock())
            live().erase(strong);
        if (action)
            action(result);
    };
}

void PDFExporter::start(const std::string& markdownHTML, int columns, bool landscape,
                        double fontSize, double marginInches) {
    // Letter size in CSS px: landscape puts the long side into the width and the short side into
    // the height.
    pageWidth_ = landscape ? kLetterLongSide : kLetterShortSide;
    pageHeight_ = landscape ? kLetterShortSide : kLetterLongSide;
    const std::string page =
        printPageHTML(markdownHTML, fontSize, columns, landscape, marginInches);

    // A repeated start drops the previous view and print operation and clears failed_, so the new
    // load can report again.
    releaseWebView();
    failed_ = false;
    // Holds the default GApplication at most once per exporter so the program keeps running during
    // the export; without a default application nothing is held.
    if (!application_) {
        application_ = g_application_get_default();
        if (application_)
            g_application_hold(application_);
    }
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(
        printLayoutStyleSheet(pageWidth_).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content, sheet);
    webkit_user_style_sheet_unref(sheet);
    webView_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    g_object_unref(content);
    // The new view is floating; ref_sink makes this exporter its owner, balanced by the unref in
    // releaseWebView.
    g_object_ref_sink(webView_);
    // The handlers get the raw this; releaseWebView disconnects them by that pointer before the
    // view is dropped.
    g_signal_connect(webView_, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(webView_, "load-failed", G_CALLBACK(onLoadFailed), this);
    g_signal_connect(webView_, "web-process-terminated", G_CALLBACK(onTerminated), this);
    const std::string base = resources::folderURI();
    // Relative references in the page resolve against the resource folder; an empty folder URI
    // loads with no base.
    webkit_web_view_load_html(webView_, page.c_str(), base.empty() ? nullptr : base.c_str());
}

void PDFExporter::onLoadChanged(WebKitWebView*, int event, gpointer self) {
    if (event == WEBKIT_LOAD_COMMITTED)
        trace::mark("export load-committed");
    if (event == WEBKIT_LOAD_FINISHED)
        static_cast<PDFExporter*>(self)->loadFinished();
}

// Any load failure ends the export with WebKit's message, or a generic text when it has none; TRUE
// marks the failure handled.
gboolean PDFExporter::onLoadFailed(WebKitWebView*, int, char*, GError* error, gpointer self) {
    auto* exporter = static_cast<PDFExporter*>(self);
    exporter->finish(OutputError{errorText(error, _("The page could not be loaded."))});
    return TRUE;
}

gboolean PDFExporter::onTerminated(WebKitWebView*, int, gpointer self) {
    static_cast<PDFExporter*>(self)->finish(makeError(PDFExportError::contentProcessTerminated));
    return TRUE;
}

// Once finished, a late load signal must not start another measurement.
void PDFExporter::loadFinished() {
    if (failed_)
        return;
    // Images and the highlighting script settle before the page is measured.
    auto strong = shared_from_this(); // the delayed step holds the exporter
    // settle_ keeps the delayed call so it can be cancelled, and the captured shared_ptr keeps the
    // exporter alive until it runs.
    settle_ = mainqueue::after(kSettleDelay, [strong] { strong->measure(); });
}

void PDFExporter::measure() {
    if (failed_)
        return;
    if (!webView_) {
        finish(makeError(PDFExportError::webViewDeallocated));
        return;
    }
    const std::string script = printLayoutScript();
    // A heap weak_ptr is the async callback's user data: it does not keep the exporter alive, and
    // the callback adopts it into a unique_ptr, so it is deleted on every path.
    auto* weak = new std::weak_ptr<PDFExporter>(weak_from_this());
    webkit_web_view_evaluate_javascript(
        webView_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::weak_ptr<PDFExporter>> weak(
                static_cast<std::weak_ptr<PDFExporter>*>(data));
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
            std::optional<nlohmann::json> answer;
            if (value && jsc_value_is_string(value)) {
                char* text = jsc_value_to_string(value);
                // A string answer is wrapped as a JSON string, with null text becoming empty; a
                // failed or non-string result leaves answer empty, so measured falls back to the
                // plain layout.
                answer = nlohmann::json(std::string(text ? text : ""));
                g_free(text);
            }
            if (value)
                g_object_unref(value);
            // The exporter may have been destroyed while the script ran; then the result is
            // dropped.
            auto exporter = weak->lock();
            if (!exporter)
                return;
            std::optional<PrintPageLayout> layout;
            if (answer)
                layout = parsePrintLayout(*answer, exporter->pageWidth_, exporter->pageHeight_);
            exporter->measured(layout);
        },
        weak);
}

void PDFExporter::measured(const std::optional<PrintPageLayout>& layout) {
    if (failed_)
        return;
    if (!webView_) {
        finish(makeError(PDFExportError::webViewDeallocated));
        return;
    }
    // Unmeasured: the page's full height on each sheet.
    layout_ = layout ? *layout : PrintPageLayout::plain(pageWidth_, pageHeight_);

    // Each call makes a new private folder, stored in workFolder_ and removed by the destructor.
    gchar* folder = g_dir_make_tmp("vellapane-pdf-XXXXXX", nullptr);
    if (!folder) {
        finish(OutputError{_("PDF generation failed: no temporary folder could be made.")});
        return;
    }
    workFolder_ = folder;
    g_free(folder);
    gchar* uri = g_filename_to_uri((workFolder_ / "sheet.pdf").c_str(), nullptr, nullptr);

    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set_printer(settings, "Print to File");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
    GtkPageSetup* setup = gtk_page_setup_new();
    // One paper is sized to one sheet in points: the width at kPrintedPointsPerPx, the height at
    // the layout's own points-per-px factor.
    GtkPaperSize* paper = gtk_paper_size_new_custom(
        "vellapane-sheet", "Vellapane sheet", layout_.sheetWidth() * kPrintedPointsPerPx,
        layout_.sheetHeight() * layout_.printedPointsPerPx(), GTK_UNIT_POINTS);
    gtk_page_setup_set_paper_size(setup, paper);
    gtk_paper_size_free(paper);
    // Portrait with zero margins on every side, so the sheet fills the paper from its corner.
    gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
    gtk_page_setup_set_top_margin(setup, 0, GTK_UNIT_POINTS);
    gtk_page_setup_set_bottom_margin(setup, 0, GTK_UNIT_POINTS);
    gtk_page_setup_set_left_margin(setup, 0, GTK_UNIT_POINTS);
    gtk_page_setup_set_right_margin(setup, 0, GTK_UNIT_POINTS);

    printOperation_ = webkit_print_operation_new(webView_);
    webkit_print_operation_set_print_settings(printOperation_, settings);
    webkit_print_operation_set_page_setup(printOperation_, setup);
    g_object_unref(settings);
    g_object_unref(setup);
    // Like the view's handlers, these get this and are disconnected by it in releaseWebView.
    g_signal_connect(printOperation_, "finished", G_CALLBACK(onPrintFinished), this);
    g_signal_connect(printOperation_, "failed", G_CALLBACK(onPrintFailed), this);
    webkit_print_operation_print(printOperation_);
}

void PDFExporter::onPrintFailed(WebKitPrintOperation*, GError* error, gpointer self) {
    static_cast<PDFExporter*>(self)->finish(
        OutputError{errorText(error, _("PDF generation failed."))});
}

void PDFExporter::onPrintFinished(WebKitPrintOperation*, gpointer self) {
    static_cast<PDFExporter*>(self)->printed();
}

// The recent-files entry is removed even after a failure, before the failed_ check.
void PDFExporter::printed() {
    // The print-to-file printer lists what it wrote among the recent files; the sheet is ours.
    if (gchar* uri = g_filename_to_uri((workFolder_ / "sheet.pdf").c_str(), nullptr, nullptr)) {
        gtk_recent_manager_remove_item(gtk_recent_manager_get_default(), uri, nullptr);
        g_free(uri);
    }
    if (failed_)
        return;
    // The web view's work is done; what it does from now on cannot fail the export.
    releaseWebView();
    // Placing the sheets of a long document on pages takes a while: off the main thread.
    std::weak_ptr<PDFExporter> weak = weak_from_this();
    // The lambda copies the sheet path and layout, so it reads no exporter fields off the main
    // thread; the result returns to the main queue, where failed_ is checked again because finish
    // may have run meanwhile.
    outputQueue().async([weak, sheet = workFolder_ / "sheet.pdf", layout = layout_] {
        auto assembled = assemblePages(sheet, layout);
        mainqueue::async([weak, assembled = std::move(assembled)]() mutable {
            auto exporter = weak.lock();
            if (!exporter || exporter->failed_)
                return;
            if (auto* error = std::get_if<AssembleError>(&assembled)) {
                exporter->finish(OutputError{error->message});
                return;
            }
            auto document =
                std::make_shared<const PdfDocument>(std::move(std::get<PdfDocument>(assembled)));
            // A zero-page assembly ends as an error rather than delivering an empty document.
            if (document->pageCount < 1) {
                exporter->finish(
                    OutputError{_("PDF generation failed: the document has no pages.")});
                return;
            }
            exporter->deliver(std::move(document));
        });
    });
}

// When documentCompletion is set it gets the document on a later main-loop turn and outputURL is
// ignored; otherwise the data is written to outputURL.
void PDFExporter::deliver(std::shared_ptr<const PdfDocument> document) {
    if (documentCompletion) {
        auto completion = documentCompletion;
        auto self = shared_from_this();
        mainqueue::async([self, completion, document] {
            completion(document);
            self->cleanup();
        });
        // Latched at once, before the queued completion runs, so a later finish() reports nothing.
        failed_ = true; // delivered: nothing more goes out
        return;
    }
    // A Save with no target, or an empty PDF, ends with the no-output-file error.
    if (!outputURL || document->data.empty()) {
        finish(makeError(PDFExportError::noOutputURL));
        return;
    }
    // A long document's file takes a while to write and sync: off the main thread.
    std::weak_ptr<PDFExporter> weak = weak_from_this();
    // The write joins the same serial queue, after any assembly queued earlier; its outcome goes
    // to finish() on the main queue, with no error on success.
    outputQueue().async([weak, path = *outputURL, document] {
        auto written = atomicfile::write(path, document->data);
        std::optional<OutputError> error;
        if (auto* failure = std::get_if<atomicfile::FileError>(&written))
            error = OutputError{failure->message};
        mainqueue::async([weak, error = std::move(error)] {
            if (auto exporter = weak.lock())
                exporter->finish(error);
        });
    });
}

// The one reporting point: the first call latches failed_ and cancels the settle step, and later
// calls return; the completion always runs on a later main-loop turn.
void PDFExporter::finish(std::optional<OutputError> error) {
    if (failed_)
        return;
    failed_ = true;
    settle_.cancel();
    std::weak_ptr<PDFExporter> weak = weak_from_this();
    mainqueue::async([weak, error = std::move(error)] {
        auto exporter = weak.lock();
        if (!exporter)
            return;
        if (auto completion = exporter->documentCompletion) {
            // documentCompletion wins over fileCompletion; an error-free finish gives the Print
            // path a null document pointer.
            completion(error ? Result(*error) : Result(std::shared_ptr<const PdfDocument>()));
        } else if (auto completion = exporter->fileCompletion) {
            completion(error);
        }
        exporter->cleanup();
    });
}

// Clearing both completions also frees what they captured; the application hold is released last.
void PDFExporter::cleanup() {
    releaseWebView();
    fileCompletion = nullptr;
    documentCompletion = nullptr;
    outputURL.reset();
    releaseApplication();
}

// Balances the hold taken in start; clearing application_ makes a second call do nothing.
void PDFExporter::releaseApplication() {
    if (application_) {
        g_application_release(application_);
        application_ = nullptr;
    }
}

// Handlers are disconnected by this pointer before each object is unreferenced, so neither calls
// back afterwards; stop_loading ends a load still in flight, and a second call does nothing.
void PDFExporter::releaseWebView() {
    settle_.cancel();
    if (printOperation_) {
        g_signal_handlers_disconnect_by_data(printOperation_, this);
        g_object_unref(printOperation_);
        printOperation_ = nullptr;
    }
    if (webView_) {
        g_signal_handlers_disconnect_by_data(webView_, this);
        webkit_web_view_stop_loading(webView_);
        g_object_unref(webView_);
        webView_ = nullptr;
    }
}

} // namespace vp::render
