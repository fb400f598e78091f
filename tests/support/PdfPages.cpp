#include "support/PdfPages.h"

namespace vp::test {

std::vector<PdfPage> readPdfPages(const std::filesystem::path& path) {
    std::vector<PdfPage> pages;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    PopplerDocument* document = poppler_document_new_from_file(uri, nullptr, nullptr);
    g_free(uri);
    if (!document)
        return pages;
    for (int i = 0; i < poppler_document_get_n_pages(document); ++i) {
        PopplerPage* page = poppler_document_get_page(document, i);
        PdfPage p;
        poppler_page_get_size(page, &p.width, &p.height);
        char* text = poppler_page_get_text(page);
        p.text = text ? text : "";
        g_free(text);
        PopplerRectangle* rects = nullptr;
        guint count = 0;
        if (poppler_page_get_text_layout(page, &rects, &count))
            p.glyphs.assign(rects, rects + count);
        g_free(rects);
        g_object_unref(page);
        pages.push_back(std::move(p));
    }
    g_object_unref(document);
    return pages;
}

} // namespace vp::test
