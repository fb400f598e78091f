#pragma once

#include "app/render/OutputError.h"
#include "app/render/PDFExporter.h"

#include <filesystem>
#include <functional>
#include <glibmm/refptr.h>
#include <memory>
#include <optional>
#include <string>

typedef struct _PopplerDocument PopplerDocument;

namespace Gtk {
class PrintOperation;
class PrintSettings;
class Window;
} // namespace Gtk

namespace vp::render {

enum class PrintError { operationUnavailable, emptyDocument };
std::string describe(PrintError error);

// Prints an assembled PDF through the print dialog: every page drawn unscaled and centred on
// the paper, no margins added, in the PDF's orientation. Main thread only.
class PrintService {
public:
    using Completion = std::function<void(const std::optional<OutputError>&)>;

    struct Options {
        Gtk::Window* parent = nullptr;
        // Without the dialog the job goes straight to these settings' printer (tests).
        bool showDialog = true;
        Glib::RefPtr<Gtk::PrintSettings> settings;
        // The print operation's own PDF output to this file instead of a printer (tests).
        std::filesystem::path exportFile;
    };

    // The running job, kept alive while its dialog is open; a new job replaces it.
    static std::shared_ptr<PrintService>& current();

    // Returns at once; the completion runs exactly once, later (a cancelled dialog is no error).
    static void print(const PDFExporter::Result& result, bool landscape, const std::string& title,
                      Completion completion, const Options& options);

    ~PrintService();
    PrintService(const PrintService&) = delete;
    PrintService& operator=(const PrintService&) = delete;

    const Glib::RefPtr<Gtk::PrintOperation>& operation() const { return operation_; }

private:
    PrintService(PopplerDocument* document, Glib::RefPtr<Gtk::PrintOperation> operation);

    PopplerDocument* document_; // strong reference
    Glib::RefPtr<Gtk::PrintOperation> operation_;
};

} // namespace vp::render
