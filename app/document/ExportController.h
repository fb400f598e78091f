#pragma once

#include "app/platform/I18n.h"
#include "app/render/OutputError.h"
#include "app/render/PrintPageHTML.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sigc++/trackable.h>
#include <string>

namespace Gtk {
class Window;
}

namespace vp::render {
class PrintPreviewSheet;
}

namespace vp::document {

// A document page's side of Export as HTML, Save as PDF and Print: renders the text, asks
// where to save, runs the print preview and hands the page to the PDF exporter or the print
// service. Running exports live on in the exporter's set even when the page closes. Main
// thread only.
class ExportController : public sigc::trackable {
public:
    enum class PrintAction { savePDF, print };

    struct Host {
        std::function<std::string()> text;
        std::function<std::optional<std::filesystem::path>()> documentURL;
        std::function<Gtk::Window*()> window; // the window dialogs belong to; may be none
    };

    explicit ExportController(Host host);
    ~ExportController();
    ExportController(const ExportController&) = delete;
    ExportController& operator=(const ExportController&) = delete;

    void exportHTML();
    // The Print command: renders once and opens the print preview.
    void exportPDF();

    // This window's font size with the stored columns, orientation and margin.
    render::PrintPageSettings printSettings() const;
    void setPrintSettings(const render::PrintPageSettings& settings);

    // Shows the error in an alert over the window (nothing without an error).
    static void presentError(const std::optional<render::OutputError>& error, Gtk::Window* window);

    // The alert of a document that markdown-it could not render within its time budget:
    // the export or the print goes on with the text unformatted.
    static constexpr const char* kTooComplexHeading = N_("The document is too complex to render");
    static constexpr const char* kTooComplexBody =
        N_("Rendering it took longer than its time limit, so its text is used unformatted.");
    static void showTooComplex(Gtk::Window* parent, std::function<void()> done);

private:
    void choosePrintAction(PrintAction action);
    void printSheetDismissed();
    void runPrintAction(PrintAction action);
    void saveAsPDF(const render::PrintPageSettings& settings);
    std::string baseName() const;

    Host host_;
    double printFontSize_ = render::PrintPageSettings::kDefaultFontSize;
    std::string printMarkdownHTML_;
    std::optional<PrintAction> pendingPrintAction_;
    std::unique_ptr<render::PrintPreviewSheet> sheet_;
};

} // namespace vp::document
