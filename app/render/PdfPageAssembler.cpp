/*
 * Opens the sheet PDF that Print to File wrote with Poppler and redraws it into a new PDF held in
 * memory through a cairo stream surface. layout.pages(sheets) yields one entry per output page,
 * each a list of slices; every slice clips, shifts and scales one sheet onto the page. Poppler,
 * cairo and GError resources are freed by RAII holders or messageOf.
 */
#include "app/render/PdfPageAssembler.h"

#include "app/platform/I18n.h"

#include <algorithm>
#include <cairo-pdf.h>
#include <cairo.h>
#include <cmath>
#include <memory>
#include <poppler.h>

namespace vp::render {
namespace {

template <typename T> struct GObjectDeleter {
    void operator()(T* object) const { g_object_unref(object); }
};
template <typename T> using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

struct CairoSurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// cairo's write callback appends each chunk to the string passed as closure, so the whole PDF
// collects in out.data; it never reports failure.
cairo_status_t appendToString(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// Takes ownership of error: reads its message, or the fallback, then frees it.
std::string messageOf(GError* error, const char* fallback) {
    std::string message = error && error->message ? error->message : fallback;
    g_clear_error(&error);
    return message;
}

} // namespace

std::variant<PdfDocument, AssembleError> assemblePages(const std::filesystem::path& source,
                                                       const PrintPageLayout& layout) {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(source.c_str(), nullptr, &error);
    if (!uri)
        return AssembleError{messageOf(error, _("The PDF could not be read."))};
    GObjectPtr<PopplerDocument> document(poppler_document_new_from_file(uri, nullptr, &error));
    g_free(uri);
    if (!document)
        return AssembleError{messageOf(error, _("The PDF could not be read."))};
    const int sheets = poppler_document_get_n_pages(document.get());
    if (sheets < 1)
        return AssembleError{_("PDF generation failed: the document has no pages.")};

    PdfDocument out;
    std::unique_ptr<cairo_surface_t, CairoSurfaceDeleter> surface(
        cairo_pdf_surface_create_for_stream(appendToString, &out.data, layout.pageWidth,
                                            layout.pageHeight));
    std::unique_ptr<cairo_t, CairoDeleter> cr(cairo_create(surface.get()));
    // The sheet was printed at printedPointsPerPx points per CSS px; the inverse brings it back to
    // one point per px, so a factor of 0.5 gives a scale of 2.
    const double scale = 1.0 / layout.printedPointsPerPx();
    for (const auto& output : layout.pages(sheets)) {
        for (const auto& slice : output) {
            GObjectPtr<PopplerPage> page(poppler_document_get_page(document.get(), slice.sheet));
            // A sheet index Poppler cannot open is skipped, leaving that slice blank.
            if (!page)
                continue;
            // save and restore limit the clip, translation and scale to this slice; the clip
            // rectangle is set before the transform, so it is in page coordinates.
            cairo_save(cr.get());
            cairo_rectangle(cr.get(), slice.clipX, slice.clipY, slice.clipWidth, slice.clipHeight);
            cairo_clip(cr.get());
            cairo_translate(cr.get(), slice.destX, slice.destY);
            cairo_scale(cr.get(), scale, scale);
            poppler_page_render_for_printing(page.get(), cr.get());
            cairo_restore(cr.get());
        }
        cairo_show_page(cr.get());
        ++out.pageCount;
    }
    // The context is destroyed first, then finish flushes the remaining output into out.data
    // before the status is read.
    cr.reset();
    cairo_surface_finish(surface.get());
    if (auto status = cairo_surface_status(surface.get()); status != CAIRO_STATUS_SUCCESS)
        return AssembleError{cairo_status_to_string(status)};
    return out;
}

} // namespace vp::render
