#pragma once

#include "app/platform/MainQueue.h"
#include "app/render/OutputError.h"
#include "app/render/PdfPageAssembler.h"
#include "app/render/PrintPageLayout.h"

#include <filesystem>
#include <functional>
#include <giomm/cancellable.h>
#include <memory>
#include <optional>
#include <string>
#include <variant>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitPrintOperation WebKitPrintOperation;
typedef struct _GApplication GApplication;

namespace vp {
class BackgroundQueue;
class WebView;
} // namespace vp

namespace vp::render {

// What the print page is made of, and where Save as PDF puts it.
struct PdfRenderRequest {
    std::string markdownHTML;
    int columns = 1;
    bool landscape = false;
    double fontSize = 9;
    double marginInches = 0.5;
    // Save as PDF: the file the document is written to once assembled (an empty path is the
    // error of a save with nowhere to go). Print: none, the document is the result.
    std::optional<std::filesystem::path> file;
};

// One rendering of the print page to PDF, for Save as PDF and Print alike. The page is laid
// out at the paper's width in an off-screen web view, printed by the web view on sheets one
// text area high (one column wide with columns), and the sheets are placed on US Letter pages
// with one CSS px to one point; placing them and writing the file run on the output queue.
// The result arrives once, on the main loop, never inside start(); a job destroyed before
// then reports nothing. The running program stays until the result is out, even with its
// windows closed. Main thread only.
class PdfRenderJob {
public:
    using Result = std::variant<std::shared_ptr<const PdfDocument>, OutputError>;
    using Completion = std::function<void(const Result&)>;

    // Where the sheets are assembled and files written; quitting waits for what it was handed.
    static BackgroundQueue& outputQueue();

    PdfRenderJob();
    ~PdfRenderJob();
    PdfRenderJob(const PdfRenderJob&) = delete;
    PdfRenderJob& operator=(const PdfRenderJob&) = delete;

    void start(PdfRenderRequest request, Completion done);

    double pageWidth() const { return pageWidth_; }
    double pageHeight() const { return pageHeight_; }
    // The web view while it renders (tests end its web process through it).
    WebKitWebView* webView() const;

private:
    void measure();
    void measured(const std::optional<PrintPageLayout>& layout);
    void printed();
    // Ends the job with its result, which goes out from the main loop; later calls do nothing.
    void finish(Result result);
    void releaseWebView();

    static void onPrintFinished(WebKitPrintOperation*, gpointer self);
    static void onPrintFailed(WebKitPrintOperation*, GError* error, gpointer self);

    PdfRenderRequest request_;
    Completion done_;                    // empty once the result is on its way
    std::shared_ptr<GApplication> hold_; // released with its last copy
    // Cancelled with the job: what returns after it (scripts, the output queue) finds it so.
    Glib::RefPtr<Gio::Cancellable> cancellable_ = Gio::Cancellable::create();
    std::unique_ptr<WebView> webView_;
    WebKitPrintOperation* printOperation_ = nullptr; // strong reference
    double pageWidth_ = 612;
    double pageHeight_ = 792;
    PrintPageLayout layout_;
    std::filesystem::path workFolder_; // the printed sheets until the output queue takes them
    mainqueue::Timer settle_;
};

} // namespace vp::render
