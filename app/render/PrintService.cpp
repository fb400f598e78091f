/*
 * Turns a PDF exporter result into a printing or export job. Errors and empty PDFs are reported to
 * the completion from the main queue. Otherwise the PDF is opened with Poppler and drawn by a
 * Gtk::PrintOperation with zero margins on the full page, one printed page per PDF page. The
 * PrintService object owns the Poppler document and the operation and stays alive in current()
 * until the job is done. The page-drawing handler and the done callback hold it only weakly. The
 * run itself is queued to the main loop, so print() returns before any dialog appears.
 */
#include "app/render/PrintService.h"

#include "app/platform/I18n.h"
#include "app/platform/MainQueue.h"

#include <gtkmm/pagesetup.h>
#include <gtkmm/printcontext.h>
#include <gtkmm/printoperation.h>
#include <gtkmm/printsettings.h>
#include <gtkmm/window.h>
#include <poppler.h>

namespace vp::render {

// Every value other than operationUnavailable gets the empty-document message.
std::string describe(PrintError error) {
    return error == PrintError::operationUnavailable ? _("Couldn't prepare the print operation.")
                                                     : _("The document has no pages to print.");
}

// A single slot for the whole process: starting a job replaces whatever job it held.
std::shared_ptr<PrintService>& PrintService::current() {
    static std::shared_ptr<PrintService> job;
    return job;
}

PrintService::PrintService(PopplerDocument* document, Glib::RefPtr<Gtk::PrintOperation> operation)
    : document_(document), operation_(std::move(operation)) {}

// Releases the Poppler document that the constructor took over from print().
PrintService::~PrintService() {
    g_object_unref(document_);
}

void PrintService::print(const PDFExporter::Result& result, bool landscape,
                         const std::string& title, Completion completion, const Options& options) {
    // Failures are always reported through the main queue, so the completion never runs inside
    // print() itself.
    auto fail = [&](OutputError error) {
        mainqueue::async([completion, error = std::move(error)] { completion(error); });
    };
    if (const auto* error = std::get_if<OutputError>(&result)) {
        fail(*error);
        return;
    }
    const auto& pdf = std::get<std::shared_ptr<const PdfDocument>>(result);
    if (!pdf || pdf->pageCount < 1) {
        fail(OutputError{describe(PrintError::emptyDocument)});
        return;
    }
    // g_bytes_new copies the PDF data, so the document does not read from pdf's buffer.
    GBytes* bytes = g_bytes_new(pdf->data.data(), pdf->data.size());
    PopplerDocument* document = poppler_document_new_from_bytes(bytes, nullptr, nullptr);
    g_bytes_unref(bytes);
    // No document means the operation could not be prepared; a document with zero pages counts as
    // empty.
    if (!document || poppler_document_get_n_pages(document) < 1) {
        if (document)
            g_object_unref(document);
        fail(OutputError{
            describe(document ? PrintError::emptyDocument : PrintError::operationUnavailable)});
        return;
    }

    auto operation = Gtk::PrintOperation::create();
    if (!operation) {
        g_object_unref(document);
        fail(OutputError{describe(PrintError::operationUnavailable)});
        return;
    }
    auto setup = Gtk::PageSetup::create();
    setup->set_orientation(landscape ? Gtk::PageOrientation::LANDSCAPE
                                     : Gtk::PageOrientation::PORTRAIT);
    // Zero margins, together with the full page and point units set below, make the print context
    // cover the whole sheet of paper in points, the unit Poppler gives page sizes in.
    setup->set_top_margin(0, Gtk::Unit::POINTS);
    setup->set_bottom_margin(0, Gtk::Unit::POINTS);
    setup->set_left_margin(0, Gtk::Unit::POINTS);
    setup->set_right_margin(0, Gtk::Unit::POINTS);
    operation->set_default_page_setup(setup);
    if (options.settings)
        operation->set_print_settings(options.settings);
    operation->set_job_name(title);
    operation->set_use_full_page(true);
    operation->set_unit(Gtk::Unit::POINTS);
    operation->set_allow_async(true);
    if (!options.exportFile.empty())
        operation->set_export_filename(options.exportFile.string());
    operation->set_show_progress(true);
    operation->set_n_pages(poppler_document_get_n_pages(document));

    auto job = std::shared_ptr<PrintService>(new PrintService(document, operation));
    std::weak_ptr<PrintService> weak = job;
    operation->signal_draw_page().connect(
        [weak](const Glib::RefPtr<Gtk::PrintContext>& context, int index) {
            auto self = weak.lock();
            if (!self)
                return;
            // Each page is drawn at its own size, centred: a 612-point-wide page on 595-point-wide
            // paper is shifted by -8.5 points.
            PopplerPage* page = poppler_document_get_page(self->document_, index);
            if (!page)
                return;
            double width = 0, height = 0;
            poppler_page_get_size(page, &width, &height);
            auto cr = context->get_cairo_context();
            // Unscaled, centred on the paper.
            cr->translate((context->get_width() - width) / 2, (context->get_height() - height) / 2);
            poppler_page_render_for_printing(page, cr->cobj());
            g_object_unref(page);
        });
    // The flag lets done report only once, whether it is called by signal_done or by the exception
    // handler below.
    auto finished = std::make_shared<bool>(false);
    auto done = [weak, completion, finished](Gtk::PrintOperation::Result outcome) {
        if (*finished)
            return;
        *finished = true;
        std::optional<OutputError> error;
        if (outcome == Gtk::PrintOperation::Result::ERROR)
            error = OutputError{_("The document could not be printed.")};
        // The slot is cleared only if it still holds this job, so a newer job that replaced it
        // stays alive.
        if (auto self = weak.lock(); self && current() == self)
            current().reset();
        completion(error);
    };
    operation->signal_done().connect(done);
    current() = job;

    // Returns before the dialog shows; the parent is held until then.
    GtkWindow* parent = options.parent ? GTK_WINDOW(g_object_ref(options.parent->gobj())) : nullptr;
    // An export file takes precedence over showDialog.
    const auto action = !options.exportFile.empty() ? Gtk::PrintOperation::Action::EXPORT
                        : options.showDialog        ? Gtk::PrintOperation::Action::PRINT_DIALOG
                                                    : Gtk::PrintOperation::Action::PRINT;
    // The lambda holds the job strongly, so the document and the operation outlive run(); once
    // run() returns, current() keeps them alive until done.
    mainqueue::async([job, parent, action, done] {
        try {
            if (parent)
                job->operation_->run(action, *Glib::wrap(parent));
            else
                job->operation_->run(action);
        } catch (const Glib::Error&) {
            done(Gtk::PrintOperation::Result::ERROR);
        }
        if (parent)
            g_object_unref(parent);
    });
}

} // namespace vp::render
