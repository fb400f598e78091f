#pragma once

#include "app/render/OutputError.h"
#include "app/render/PDFExportError.h"
#include "app/render/PdfRenderJob.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace vp {
class BackgroundQueue;
}

namespace vp::render {

// Save as PDF and Print's side of a render job (see PdfRenderJob.h): where the PDF goes and
// who hears of it. Main thread only; results arrive asynchronously on the main loop, never
// inside start().
class PDFExporter {
public:
    using Result = PdfRenderJob::Result;
    using FileCompletion = std::function<void(const std::optional<OutputError>&)>;
    using DocumentCompletion = std::function<void(const Result&)>;

    // Running exporters: what keeps each alive until its completion wrapper runs.
    static std::set<std::shared_ptr<PDFExporter>>& live();
    // Placing the sheets on pages and writing the file run here, off the main thread; quitting
    // waits for what it was handed.
    static BackgroundQueue& outputQueue();
    static void drainOutput();

    PDFExporter();
    ~PDFExporter();
    PDFExporter(const PDFExporter&) = delete;
    PDFExporter& operator=(const PDFExporter&) = delete;

    std::optional<std::filesystem::path> outputURL;
    FileCompletion fileCompletion;         // set for Save as PDF
    DocumentCompletion documentCompletion; // set for Print; wins when both are set

    double pageWidth() const { return job_.pageWidth(); }
    double pageHeight() const { return job_.pageHeight(); }

    // Completion wrappers: take the exporter out of live(), then call the action.
    static FileCompletion finishFileExport(std::weak_ptr<PDFExporter> exporter,
                                           FileCompletion action);
    static DocumentCompletion finishDocumentExport(std::weak_ptr<PDFExporter> exporter,
                                                   DocumentCompletion action);

    void start(const std::string& markdownHTML, int columns, bool landscape, double fontSize,
               double marginInches);

    // The web view while it renders (tests end its web process through it).
    WebKitWebView* webView() const { return job_.webView(); }

private:
    void finished(const Result& result);

    PdfRenderJob job_;
};

} // namespace vp::render
