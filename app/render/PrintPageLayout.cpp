#include "app/render/PrintPageLayout.h"

#include "app/render/PrintPageHTML.h"

#include <algorithm>
#include <cmath>

namespace vp::render {

double PrintPageLayout::sheetWidth() const {
    return pageWidth;
}

double PrintPageLayout::sheetHeight() const {
    return std::max(std::ceil(totalHeight) + 1, pageHeight);
}

int PrintPageLayout::pageCount() const {
    const int segments = static_cast<int>(breaks.size());
    return multiColumn ? (segments + columns - 1) / columns : segments;
}

std::vector<std::vector<PageSlice>> PrintPageLayout::pages() const {
    std::vector<std::vector<PageSlice>> out;
    const size_t segments = breaks.size();
    auto segmentEnd = [&](size_t i) {
        return i + 1 < segments ? breaks[i + 1] : std::max(totalHeight, breaks[i]);
    };
    if (multiColumn) {
        // Segment i of the one narrow column goes to column i % columns of page i / columns.
        const double step = columnWidth + gap;
        for (size_t i = 0; i < segments; ++i) {
            const size_t column = i % static_cast<size_t>(columns);
            if (column == 0)
                out.emplace_back();
            PageSlice s;
            s.sourceX = 0;
            s.sourceY = breaks[i];
            s.destX = column * step;
            s.destY = padding;
            s.clipX = padding + column * step - gap / 2;
            s.clipY = padding;
            s.clipWidth = columnWidth + gap;
            s.clipHeight = std::min(segmentEnd(i) - breaks[i], pageHeight - 2 * padding);
            out.back().push_back(s);
        }
        return out;
    }
    // The first page starts at the top edge, padding included; later pages get the same
    // margin above and below.
    for (size_t i = 0; i < segments; ++i) {
        PageSlice s;
        s.sourceY = breaks[i];
        s.destY = i == 0 ? 0 : padding;
        s.clipY = s.destY;
        s.clipWidth = pageWidth;
        s.clipHeight = i + 1 == segments
                           ? pageHeight - s.destY
                           : std::min(segmentEnd(i) - breaks[i], pageHeight - s.destY);
        out.push_back({s});
    }
    return out;
}

std::string printLayoutStyleSheet(double pageWidth, double pageHeight) {
    return "@page { size: auto !important; margin: 0 !important; }\n"
           "html { width: " +
           shortestDecimal(pageWidth) + "px !important; height: " + shortestDecimal(pageHeight) +
           "px !important; }\n"
           "html, body, .content { overflow: visible !important; }\n";
}

std::string printLayoutScript(double pageWidth, double pageHeight) {
    // Lines and replaced elements are the pieces a page break must not cut. With several
    // columns the content is laid out once as one column of the columns' width, and the
    // pieces of that flow are dealt out to the columns of each page.
    return "(() => {\n"
           "const W = " +
           shortestDecimal(pageWidth) + ", H = " + shortestDecimal(pageHeight) + ";\n" +
           R"JS(const body = document.body;
const content = document.querySelector('.content') || body;
const pad = parseFloat(getComputedStyle(body).paddingTop) || 0;
const style = getComputedStyle(content);
const columns = parseInt(style.columnCount) || 1;
let columnWidth = 0, gap = 0;
if (columns >= 2) {
    gap = parseFloat(style.columnGap) || 0;
    columnWidth = (content.getBoundingClientRect().width - (columns - 1) * gap) / columns;
    content.style.columnCount = 'auto';
    content.style.width = columnWidth + 'px';
    content.style.height = 'auto';
    content.style.maxWidth = 'none';
}
const pieces = [];
let textLeft = Infinity, textRight = -Infinity;
const range = document.createRange();
const walker = document.createTreeWalker(content, NodeFilter.SHOW_TEXT | NodeFilter.SHOW_ELEMENT);
for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    let rects;
    if (n.nodeType === Node.TEXT_NODE) {
        range.selectNodeContents(n);
        rects = range.getClientRects();
    } else if (/^(IMG|SVG|CANVAS|VIDEO|HR|TR|INPUT)$/i.test(n.nodeName)) {
        rects = n.getClientRects();
    } else {
        continue;
    }
    for (const r of rects) {
        if (!(r.width > 0 || r.height > 0))
            continue;
        pieces.push([r.top + scrollY, r.bottom + scrollY]);
        if (n.nodeType === Node.TEXT_NODE && n.data.trim()) {
            textLeft = Math.min(textLeft, r.left + scrollX);
            textRight = Math.max(textRight, r.right + scrollX);
        }
    }
}
pieces.sort((a, b) => a[0] - b[0]);
const multi = columns >= 2;
const end = multi ? Math.ceil(content.getBoundingClientRect().bottom + scrollY)
                  : Math.ceil(Math.max(body.getBoundingClientRect().bottom + scrollY, pad));
const start0 = multi ? content.getBoundingClientRect().top + scrollY : 0;
const breaks = [start0];
let start = start0, first = !multi;
while (true) {
    // A column holds the page's height less both margins; the first page of one column
    // starts at the top edge, so its top margin is in the flow already.
    const limit = start + H - (first ? pad : 2 * pad);
    if (limit >= end - (multi ? 0 : pad)) break;
    let cut = limit;
    for (const p of pieces) {
        if (p[0] >= limit) break;
        if (p[1] > limit && p[0] > start && p[0] < cut) cut = p[0];
    }
    if (cut <= start) cut = limit;
    breaks.push(cut);
    start = cut;
    first = false;
}
return JSON.stringify({multiColumn: multi, columns, columnWidth, gap, pad, total: end, breaks, textLeft, textRight});
})())JS";
}

std::optional<PrintPageLayout> parsePrintLayout(const nlohmann::json& answer, double pageWidth,
                                                double pageHeight) {
    nlohmann::json value = answer;
    if (value.is_string())
        value = nlohmann::json::parse(value.get<std::string>(), nullptr, false);
    if (!value.is_object() || !value.contains("pad") || !value["pad"].is_number())
        return std::nullopt;
    PrintPageLayout layout;
    layout.pageWidth = pageWidth;
    layout.pageHeight = pageHeight;
    layout.padding =
        std::clamp(value["pad"].get<double>(), 0.0, std::min(pageWidth, pageHeight) / 4);
    layout.multiColumn = value.value("multiColumn", false);
    if (value.contains("textLeft") && value["textLeft"].is_number() &&
        value["textRight"].is_number() &&
        value["textRight"].get<double>() > value["textLeft"].get<double>())
        layout.textSpan =
            std::make_pair(value["textLeft"].get<double>(), value["textRight"].get<double>());
    if (layout.multiColumn) {
        if (!value["columns"].is_number() || !value["columnWidth"].is_number())
            return std::nullopt;
        layout.columns = std::clamp(value["columns"].get<int>(), 2, 9);
        layout.columnWidth = value["columnWidth"].get<double>();
        layout.gap = value.value("gap", 0.0);
        if (!(layout.columnWidth > 0))
            return std::nullopt;
    }
    if (!value["total"].is_number() || !value["breaks"].is_array())
        return std::nullopt;
    layout.totalHeight = value["total"].get<double>();
    for (const auto& b : value["breaks"])
        if (b.is_number())
            layout.breaks.push_back(b.get<double>());
    if (layout.breaks.empty() || (!layout.multiColumn && layout.breaks.front() != 0) ||
        !std::is_sorted(layout.breaks.begin(), layout.breaks.end()))
        return std::nullopt;
    return layout;
}

} // namespace vp::render
