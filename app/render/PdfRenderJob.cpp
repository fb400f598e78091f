/*
 * Renders HTML to a PDF in an offscreen web view, once per start(): the page loads with the print
 * layout style sheet, settles, is measured by a script, is printed to a temporary sheet.pdf, then
 * is assembled and, for a request with a file, written there on the output queue. done_ doubles as
 * the running flag: finish() takes it out with std::exchange, and every step returns once it is
 * empty. cancellable_ is shared with every queued callback; the destructor cancels it, so work
 * outliving the job drops its result.
 */
#include "app/render/PdfRenderJob.h"

#include "app/platform/AtomicFile.h"
#include "app/platform/BackgroundQueue.h"
#include "app/platform/I18n.h"
#include "app/platform/Resources.h"
#include "app/platform/TraceMarks.h"
#include "app/platform/WebView.h"
#include "app/render/PDFExportError.h"
#include "app/render/PrintPageHTML.h"

#include <gtk/gtk.h>
#include <system_error>
#include <utility>
#include <webkit/webkit.h>

namespace vp::render {
namespace {

using namespace std::chrono_literals;

constexpr auto kSettleDelay = 400ms;

// The GError's message only when present and non-empty; otherwise the fallback.
std::string errorText(const GError* error, const char* fallback) {
    return error && error->message && *error->message ? error->message : fallback;
}

// The sheets placed on pages and, for Save as PDF, written to the file; nothing for a job that
// has ended meanwhile. Runs on the output queue.
std::optional<PdfRenderJob::Result>
assembleAndWrite(const std::filesystem::path& folder, const PrintPageLayout& layout,
                 const std::optional<std::filesystem::path>& file, Gio::Cancellable& cancellable) {
    // Checked before the long assembly and again before the write, so a destroyed job skips both.
    if (cancellable.is_cancelled())
        return std::nullopt;
    auto assembled = assemblePages(folder / "sheet.pdf", layout);
    if (auto* error = std::get_if<AssembleError>(&assembled))
        return OutputError{error->message};
    auto document =
        std::make_shared<const PdfDocument>(std::move(std::get<PdfDocument>(assembled)));
    if (document->pageCount < 1)
        return OutputError{_("PDF generation failed: the document has no pages.")};
    // No file means the Print path, which gets the document itself.
    if (!file)
        return document;
    // An empty path or an empty PDF reports the no-output-file error.
    if (file->empty() || document->data.empty())
        return makeError(PDFExportError::noOutputURL);
    if (cancellable.is_cancelled())
        return std::nullopt;
    const auto written = atomicfile::write(*file, document->data);
    if (const auto* failure = std::get_if<atomicfile::FileError>(&written))
        return OutputError{failure->message};
    return document;
}

} // namespace

BackgroundQueue& PdfRenderJob::outputQueue() {
    // One worker: files are written in the order their saves started.
    static BackgroundQueue queue("com.vellapane.pdf-output", 1);
    return queue;
}

PdfRenderJob::PdfRenderJob() = default;

// Cancelling first makes queued callbacks return without touching this; the folder is removed here
// unless printed() already handed it to queued work.
PdfRenderJob::~PdfRenderJob() {
    cancellable_->cancel();
    releaseWebView();
    if (!workFolder_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(workFolder_, ec);
    }
}

WebKitWebView* PdfRenderJob::webView() const {
    return webView_ ? webView_->gobj() : nullptr;
}

void PdfRenderJob::start(PdfRenderRequest request, Completion done) {
    request_ = std::move(request);
    done_ = std::move(done);
    pageWidth_ = request_.landscape ? kLetterLongSide : kLetterShortSide;
    pageHeight_ = request_.landscape ? kLetterShortSide : kLetterLongSide;
    const std::string page =
        printPageHTML(request_.markdownHTML, request_.fontSize, request_.columns,
                      request_.landscape, request_.marginInches);

    releaseWebView();
    // The previous hold is released before a new one is taken; hold_ calls g_application_release
    // when reset or destroyed.
    hold_.reset();
    if (auto* application = g_application_get_default()) {
        g_application_hold(application);
        hold_.reset(application, g_application_release);
    }
    webView_ = std::make_unique<WebView>();
    webView_->allowCompositing();
    webView_->addStyleSheet(printLayoutStyleSheet(pageWidth_));
    // These handlers capture the raw this; a load finishing after finish() cleared done_ schedules
    // nothing.
    webView_->setLoadHandler([this](WebView::LoadEvent event) {
        if (event == WebView::LoadEvent::committed)
            trace::mark("export load-committed");
        // Images and the highlighting script settle before the page is measured.
        if (event == WebView::LoadEvent::finished && done_)
            settle_ = mainqueue::after(kSettleDelay, [this] { measure(); });
    });
    // An empty message falls back to the generic load failure text.
    webView_->setLoadFailedHandler([this](const std::string& message) {
        finish(OutputError{message.empty() ? std::string(_("The page could not be loaded."))
                                           : message});
    });
    webView_->setTerminationHandler(
        [this] { finish(makeError(PDFExportError::contentProcessTerminated)); });
    webView_->loadHTML(page, resources::folderURI());
}

void PdfRenderJob::measure() {
    if (!done_)
        return;
    if (!webView_) {
        finish(makeError(PDFExportError::webViewDeallocated));
        return;
    }
    // The callback checks cancellation first because the job may be gone; a non-string answer
    // leaves layout empty, so measured uses the plain layout.
    webView_->evaluate(
        printLayoutScript(),
        [this, cancellable = cancellable_](const WebView::ScriptResult& answer) {
            if (cancellable->is_cancelled())
                return;
            std::optional<PrintPageLayout> layout;
            if (answer.value && answer.value->is_string())
                layout = parsePrintLayout(*answer.value, pageWidth_, pageHeight_);
            measured(layout);
        },
        cancellable_->gobj());
}

void PdfRenderJob::measured(const std::optional<PrintPageLayout>& layout) {
    if (!done_)
        return;
    if (!webView_) {
        finish(makeError(PDFExportError::webViewDeallocated));
        return;
    }
    // Unmeasured: the page's full height on each sheet.
    layout_ = layout ? *layout : PrintPageLayout::plain(pageWidth_, pageHeight_);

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
    GtkPaperSize* paper = gtk_paper_size_new_custom(
        "vellapane-sheet", "Vellapane sheet", layout_.sheetWidth() * kPrintedPointsPerPx,
        layout_.sheetHeight() * layout_.printedPointsPerPx(), GTK_UNIT_POINTS);
    gtk_page_setup_set_paper_size(setup, paper);
    gtk_paper_size_free(paper);
    gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
    gtk_page_setup_set_top_margin(setup, 0, GTK_UNIT_POINTS);
    gtk_page_setup_set_bottom_margin(setup, 0, GTK_UNIT_POINTS);
    gtk_page_setup_set_left_margin(setup, 0, GTK_UNIT_POINTS);
    gtk_page_setup_set_right_margin(setup, 0, GTK_UNIT_POINTS);

    printOperation_ = webkit_print_operation_new(webView_->gobj());
    webkit_print_operation_set_print_settings(printOperation_, settings);
    webkit_print_operation_set_page_setup(printOperation_, setup);
    g_object_unref(settings);
    g_object_unref(setup);
    // The handlers get this and are disconnected by that pointer in releaseWebView.
    g_signal_connect(printOperation_, "finished", G_CALLBACK(onPrintFinished), this);
    g_signal_connect(printOperation_, "failed", G_CALLBACK(onPrintFailed), this);
    webkit_print_operation_print(printOperation_);
}

void PdfRenderJob::onPrintFailed(WebKitPrintOperation*, GError* error, gpointer self) {
    static_cast<PdfRenderJob*>(self)->finish(
        OutputError{errorText(error, _("PDF generation failed."))});
}

void PdfRenderJob::onPrintFinished(WebKitPrintOperation*, gpointer self) {
    static_cast<PdfRenderJob*>(self)->printed();
}

// The recent-files entry is removed even when done_ is already empty.
void PdfRenderJob::printed() {
    // The print-to-file printer lists what it wrote among the recent files; the sheet is ours.
    if (gchar* uri = g_filename_to_uri((workFolder_ / "sheet.pdf").c_str(), nullptr, nullptr)) {
        gtk_recent_manager_remove_item(gtk_recent_manager_get_default(), uri, nullptr);
        g_free(uri);
    }
    if (!done_)
        return;
    // The web view's work is done; what it does from now on cannot fail the job.
    releaseWebView();
    // Placing the sheets of a long document on pages takes a while: off the main thread, and
    // the file is written there too.
    outputQueue().async([this, cancellable = cancellable_, folder = std::exchange(workFolder_, {}),
                         layout = layout_, file = request_.file] {
        // std::exchange moved workFolder_ into the lambda, so the destructor no longer removes it;
        // a cancelled run yields nothing and skips the callback, yet the folder is still deleted.
        if (auto result = assembleAndWrite(folder, layout, file, *cancellable))
            mainqueue::async([this, cancellable, result = std::move(*result)] {
                // Checked again on the main loop, since the job may have been destroyed between
                // queueing and running.
                if (!cancellable->is_cancelled())
                    finish(result);
            });
        // After the result: its sheets are of no use to it.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
}

// Only the first call reports: done_ moves into the queued call, so later calls find it empty; the
// completion runs on a later main-loop turn.
void PdfRenderJob::finish(Result result) {
    if (!done_)
        return;
    settle_.cancel();
    mainqueue::async([this, cancellable = cancellable_, done = std::exchange(done_, nullptr),
                      result = std::move(result)] {
        if (cancellable->is_cancelled())
            return;
        releaseWebView();
        // The program is held until the completion has run; it may end the job.
        const auto hold = std::move(hold_);
        // hold is a local, so the application stays held until done returns, even if done destroys
        // this job.
        done(result);
    });
}

// Cancels the settle step, disconnects the print operation's handlers before dropping it, and
// stops any load before the view is destroyed; a second call does nothing.
void PdfRenderJob::releaseWebView() {
    settle_.cancel();
    if (printOperation_) {
        g_signal_handlers_disconnect_by_data(printOperation_, this);
        g_object_unref(printOperation_);
        printOperation_ = nullptr;
    }
    if (webView_) {
        webkit_web_view_stop_loading(webView_->gobj());
        webView_.reset();
    }
}

} // namespace vp::render
