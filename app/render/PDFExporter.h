#pragma once

#include "app/platform/MainQueue.h"
#include "app/render/OutputError.h"
#include "app/render/PDFExportError.h"
#include "app/render/PdfPageAssembler.h"
#include "app/render/PrintPageLayout.h"
#include "common/SerialQueue.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitPrintOperation WebKitPrintOperation;
typedef struct _GApplication GApplication;

namespace vp::render {

// Renders the print page to PDF in an off-screen web view: the page is laid out at the
// paper's width, printed by the web view on sheets one text area high (one column wide with
// columns), and the sheets are placed on US Letter pages with one CSS px to one point. Main
// thread only; results arrive asynchronously on the main loop, never inside start().
class PDFExporter : public std::enable_shared_from_this<PDFExporter> {
public:
    using Result = std::variant<std::shared_ptr<const PdfDocument>, OutputError>;
    using FileCompletion = std::function<void(const std::optional<OutputError>&)>;
    using DocumentCompletion = std::function<void(const Result&)>;

    // Running exporters: what keeps each alive until its completion wrapper runs.
    static std::set<std::shared_ptr<PDFExporter>>& live();
    // Placing the sheets on pages and writing the file run here, off the main thread; quitting
    // waits for what it was handed.
    static SerialQueue& outputQueue();
    static void drainOutput();

    PDFExporter();
    ~PDFExporter();
    PDFExporter(const PDFExporter&) = delete;
    PDFExporter& operator=(const PDFExporter&) = delete;

    std::optional<std::filesystem::path> outputURL;
    FileCompletion fileCompletion;         // set for Save as PDF
    DocumentCompletion documentCompletion; // set for Print; wins when both are set

    double pageWidth() const { return pageWidth_; }
    double pageHeight() const { return pageHeight_; }

    // Completion wrappers: take the exporter out of live(), then call the action.
    static FileCompletion finishFileExport(std::weak_ptr<PDFExporter> exporter,
                                           FileCompletion action);
    static DocumentCompletion finishDocumentExport(std::weak_ptr<PDFExporter> exporter,
                                                   DocumentCompletion action);

    void start(const std::string& markdownHTML, int columns, bool landscape, double fontSize,
               double marginInches);

    // The web view while it renders (tests end its web process through it).
    WebKitWebView* webView() const { return webView_; }

private:
    void loadFinished();
    void measure();
    void measured(const std::optional<PrintPageLayout>& layout);
    void printed();
    void deliver(std::shared_ptr<const PdfDocument> document);
    void finish(std::optional<OutputError> error);
    void cleanup();
    void releaseWebView();
    void releaseApplication();

    static void onLoadChanged(WebKitWebView*, int event, gpointer self);
    static gboolean onLoadFailed(WebKitWebView*, int event, char* uri, GError* error,
                                 gpointer self);
    static gboolean onTerminated(WebKitWebView*, int reason, gpointer self);
    static void onPrintFinished(WebKitPrintOperation*, gpointer self);
    static void onPrintFailed(WebKitPrintOperation*, GError* error, gpointer self);

    WebKitWebView* webView_ = nullptr; // strong reference
    WebKitPrintOperation* printOperation_ = nullptr;
    double pageWidth_ = 612;
    double pageHeight_ = 792;
    PrintPageLayout layout_;
    std::filesystem::path workFolder_; // the printed sheets, removed with the exporter
    mainqueue::Timer settle_;
    bool failed_ = false; // a failure was reported; later signals are ignored
    // The running program stays until the export has ended, even with its windows closed.
    GApplication* application_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vp::render
