#include "app/render/PDFExporter.h"

#include "app/platform/BackgroundQueue.h"

#include <utility>

namespace vp::render {

std::set<std::shared_ptr<PDFExporter>>& PDFExporter::live() {
    static std::set<std::shared_ptr<PDFExporter>> exporters;
    return exporters;
}

BackgroundQueue& PDFExporter::outputQueue() {
    return PdfRenderJob::outputQueue();
}

void PDFExporter::drainOutput() {
    outputQueue().drain();
}

PDFExporter::PDFExporter() = default;
PDFExporter::~PDFExporter() = default;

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
    PdfRenderRequest request{markdownHTML, columns, landscape, fontSize, marginInches, {}};
    // Print takes the document; Save as PDF has it written where it was asked to go.
    if (!documentCompletion)
        request.file = outputURL.value_or(std::filesystem::path());
    job_.start(std::move(request), [this](const Result& result) { finished(result); });
}

void PDFExporter::finished(const Result& result) {
    // Taken out first: the completion may end this exporter.
    auto document = std::exchange(documentCompletion, nullptr);
    auto file = std::exchange(fileCompletion, nullptr);
    outputURL.reset();
    if (document) {
        document(result);
    } else if (file) {
        const auto* error = std::get_if<OutputError>(&result);
        file(error ? std::optional<OutputError>(*error) : std::nullopt);
    }
}

} // namespace vp::render
