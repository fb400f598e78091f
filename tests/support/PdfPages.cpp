/*
 * Reads PDF pages through Poppler into page size, text and one layout box per text position. It
 * then rebuilds reading order column by column, so tests can check how the text was laid out. Both
 * helpers pair the i-th byte of text with the i-th box and use only as many positions as both
 * have.
 */
#include "support/PdfPages.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace vp::test {

std::vector<PdfPage> readPdfPages(const std::filesystem::path& path) {
    std::vector<PdfPage> pages;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    // A null document, from a bad path or an unreadable file, gives an empty list.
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
        // If the layout call fails, the page has text but no boxes, and the helpers below then
        // find nothing on it.
        if (poppler_page_get_text_layout(page, &rects, &count))
            p.glyphs.assign(rects, rects + count);
        g_free(rects);
        g_object_unref(page);
        pages.push_back(std::move(p));
    }
    g_object_unref(document);
    return pages;
}

std::vector<PlacedWord> numberedWordsByColumn(const PdfPage& page, double margin, double gap,
                                              int columns) {
    // The columns share the width left after the margins and gaps. For example, a 612-wide page
    // with margin 48, gap 24 and 2 columns gives (612-96-24)/2 = 246.
    const double width = (page.width - 2 * margin - (columns - 1) * gap) / columns;
    auto columnOf = [&](double x) {
        for (int c = 0; c < columns; ++c) {
            const double left = margin + c * (width + gap);
            // Each column gets one point of slack on either side. An x that falls in no column
            // gives -1, and those words sort first.
            if (x >= left - 1 && x <= left + width + 1)
                return c;
        }
        return -1;
    };
    std::vector<PlacedWord> placed;
    const size_t n = std::min(page.text.size(), page.glyphs.size());
    for (size_t i = 0; i < n; ++i) {
        // A numbered word is "w" followed by digits, such as "w12". Its column comes from the
        // midpoint of its first and last boxes, and its y and x come from its first box.
        if (page.text[i] != 'w')
            continue;
        size_t end = i + 1;
        while (end < n && std::isdigit(static_cast<unsigned char>(page.text[end])))
            ++end;
        const auto& box = page.glyphs[i];
        placed.push_back({columnOf((box.x1 + page.glyphs[end - 1].x2) / 2), box.y1, box.x1,
                          page.text.substr(i, end - i)});
        // This skips past the digits just taken, so the next "w" search starts after the word.
        i = end - 1;
    }
    std::stable_sort(placed.begin(), placed.end(), [](const PlacedWord& a, const PlacedWord& b) {
        if (a.column != b.column)
            return a.column < b.column;
        // Words within one point vertically count as the same line and are ordered left to right.
        if (std::abs(a.y - b.y) > 1)
            return a.y < b.y;
        return a.x < b.x;
    });
    return placed;
}

std::string denseTextByColumn(const PdfPage& page, int columns) {
    // The margins and gap are fixed here, while numberedWordsByColumn takes them as arguments.
    const double margin = 48, gap = 24;
    const double width = (page.width - 2 * margin - (columns - 1) * gap) / columns;
    std::vector<std::string> byColumn(columns);
    const size_t n = std::min(page.text.size(), page.glyphs.size());
    for (size_t i = 0; i < n; ++i) {
        // Whitespace is dropped, so each column reduces to one dense string that can be compared
        // in order.
        if (std::isspace(static_cast<unsigned char>(page.text[i])))
            continue;
        const double middle = (page.glyphs[i].x1 + page.glyphs[i].x2) / 2;
        // The column comes from division, clamped into range so every glyph lands somewhere. With
        // width 246 and gap 24, a middle at x=320 gives (320-48)/270 ≈ 1.007, which is column 1.
        const int column =
            std::clamp(static_cast<int>((middle - margin) / (width + gap)), 0, columns - 1);
        byColumn[column] += page.text[i];
    }
    std::string out;
    for (const auto& text : byColumn)
        out += text;
    return out;
}

} // namespace vp::test
