/*
 * Builds the single HTML page that printing, Save as PDF and the preview all render. It is a fixed
 * template whose style sheet is filled with sizes taken from the font size, margin, column count
 * and orientation, and the caller's rendered Markdown is placed as given inside the .content div.
 * shortestDecimal formats every number that goes into the CSS, so each value reads back exactly
 * and always carries a fraction. The page's own scripts highlight code when the highlighter has
 * loaded and replace web images with labelled marks. They also define fitWideTables, which scales
 * over-wide tables down to their column and can be run again after any layout change.
 */
#include "app/render/PrintPageHTML.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace vp::render {

// std::to_chars with no format writes the shortest text that reads back as the same double. For
// example, 9 gives "9", which becomes "9.0" below, while 1e21 comes out as "1e+21" and keeps that
// form because it already has an exponent.
std::string shortestDecimal(double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    // When the conversion reports an error, the text starts empty instead of holding partial
    // output.
    std::string text(buffer, ec == std::errc() ? end : buffer);
    if (text.find_first_of(".eEn") == std::string::npos) // "n": nan and inf stay as they are
        text += ".0";
    return text;
}

std::string printPageHTML(std::string_view markdownHTML, double fontSize, int columns,
                          bool landscape, double marginInches) {
    // A margin outside 0.1 to 1 inch is pulled to the nearer bound, so 2.0 becomes 1.0 and 0.05
    // becomes 0.1. NaN would pass unchanged through std::min and std::max, so non-finite margins
    // take the default instead.
    const double margin = std::isfinite(marginInches) ? std::max(std::min(marginInches, 1.0), 0.1)
                                                      : PrintPageSettings::kDefaultMarginInches;
    // The font size is not clamped. Its text is reused as is for body and for h4 to h6.
    const std::string f = shortestDecimal(fontSize);

    std::string columnRule;
    std::string heightRule;
    // Only two or more columns get column rules, so a count of 0, 1 or less gives one flowing
    // column. Counts above 9 are capped at 9.
    if (columns >= 2) {
        columnRule = "column-count: " + std::to_string(std::min(columns, 9)) +
                     ";\ncolumn-gap: 18pt;\ncolumn-fill: auto;";
        // column-fill: auto only fills one column before starting the next when the container has
        // a height, so html, body and .content are stretched to the full viewport height.
        heightRule = "html, body { height: 100%; }\n.content { height: 100%; }";
    }

    std::string page;
    // Reserving up front keeps the many appends below from reallocating again and again while the
    // fixed template is built.
    page.reserve(5600);
    // The Content-Security-Policy limits loads to file: and data: URLs plus inline script and
    // style. The relative style sheet and highlighter can therefore only come from local files or
    // data URLs.
    page += "<!DOCTYPE html>\n"
            "<html>\n"
            "<head>\n"
            "    <meta charset=\"UTF-8\">\n"
            "    <meta http-equiv=\"Content-Security-Policy\" content=\"default-src file: data: "
            "'unsafe-inline'\">\n"
            "    <link rel=\"stylesheet\" href=\"github.min.css\">\n"
            "    <script src=\"highlight.min.js\"></script>\n"
            "    <style>\n"
            "    pre code.hljs {\n"
            "        background: transparent;\n"
            "        padding: 0;\n"
            "    }\n"
            "    </style>\n"
            "    <style>\n"
            "    @page {\n"
            "        size: letter ";
    page += landscape ? "landscape" : "portrait";
    page += ";\n"
            "        margin: ";
    // The margin is given twice: here as the @page margin in inches, and below as the body's
    // padding in points.
    page += shortestDecimal(margin);
    page += "in;\n"
            "    }\n"
            "\n"
            "    * {\n"
            "        box-sizing: border-box;\n"
            "    }\n"
            "\n";
    if (!heightRule.empty()) {
        page += "    ";
        page += heightRule;
        page += "\n\n";
    }
    page += "    /* Suppress scrollbars in the preview WebView; doesn't affect\n"
            "       PDF output because PDFExporter crops via WKPDFConfiguration.rect.\n"
            "       Without this, multi-column horizontal overflow makes WKWebView\n"
            "       render its own native scrollbars in the preview pane. */\n"
            "    html, body {\n"
            "        overflow: hidden;\n"
            "    }\n"
            "\n"
            "    body {\n"
            "        font-family: -apple-system, 'Helvetica Neue', Helvetica, Arial, sans-serif;\n"
            "        font-size: ";
    page += f;
    page += "pt;\n"
            "        line-height: 1.6;\n"
            "        color: #1d1d1f;\n"
            "        background: #fff;\n"
            "        margin: 0;\n"
            "        padding: ";
    // Inches become points at 72 per inch, so the default 0.5 in gives a padding of "36.0"pt, the
    // same distance as the @page margin.
    page += shortestDecimal(margin * 72);
    page += "pt;\n"
            "        -webkit-print-color-adjust: exact;\n"
            "    }\n"
            "\n"
            "    .content {\n"
            "        max-width: 100%;\n"
            "        overflow-wrap: break-word;\n"
            "        word-wrap: break-word;\n";
    if (!columnRule.empty()) {
        page += "        ";
        page += columnRule;
        page += "\n";
    }
    // break-inside: avoid on list items, code blocks, quotes, tables, images and headings keeps
    // each one whole within a column or page where it fits. The -webkit-column- and page-break-
    // forms repeat the same rule under their older names.
    page += "    }\n"
            "\n"
            "    li, pre, blockquote, table, img, h1, h2, h3, h4, h5, h6 {\n"
            "        break-inside: avoid;\n"
            "        -webkit-column-break-inside: avoid;\n"
            "        page-break-inside: avoid;\n"
            "    }\n"
            "\n"
            "    h1 {\n"
            "        font-size: ";
    // Heading sizes scale with the font size. At 9pt, h1 is written "18.0" and h2 "13.5".
    page += shortestDecimal(fontSize + fontSize);
    page += "pt;\n"
            "        font-weight: 700;\n"
            "        margin: 0 0 10pt 0;\n"
            "        line-height: 1.2;\n"
            "    }\n"
            "\n"
            "    h2 {\n"
            "        font-size: ";
    page += shortestDecimal(fontSize * 1.5);
    page += "pt;\n"
            "        font-weight: 600;\n"
            "        margin: 18pt 0 6pt 0;\n"
            "        padding-bottom: 3pt;\n"
            "        border-bottom: 0.5pt solid #d2d2d7;\n"
            "        line-height: 1.3;\n"
            "    }\n"
            "\n"
            "    h3 {\n"
            "        font-size: ";
    // h3 multiplies by 1.17, so its value can carry binary rounding digits. shortestDecimal writes
    // those digits out in full rather than cutting them off.
    page += shortestDecimal(fontSize * 1.17);
    page += "pt;\n"
            "        font-weight: 600;\n"
            "        margin: 14pt 0 4pt 0;\n"
            "        line-height: 1.3;\n"
            "    }\n"
            "\n"
            "    h4, h5, h6 {\n"
            "        font-size: ";
    page += f;
    page += "pt;\n"
            "        font-weight: 600;\n"
            "        margin: 10pt 0 4pt 0;\n"
            "    }\n"
            "\n"
            "    p {\n"
            "        margin: 0 0 6pt 0;\n"
            "    }\n"
            "\n"
            "    a {\n"
            "        color: #0066cc;\n"
            "        text-decoration: underline;\n"
            "    }\n"
            "\n"
            "    a.internal-link {\n"
            "        color: #553c9a;\n"
            "        text-decoration: underline;\n"
            "        text-decoration-thickness: 0.4pt;\n"
            "        text-underline-offset: 1.5pt;\n"
            "    }\n"
            "\n"
            "    code {\n"
            "        font-family: 'SF Mono', Menlo, Monaco, 'Courier New', monospace;\n"
            "        font-size: ";
    // Inline code is 0.85 of the font size and code inside pre blocks is 0.8, so code text follows
    // any change to the font size.
    page += shortestDecimal(fontSize * 0.85);
    page += "pt;\n"
            "        background: #f5f5f7;\n"
            "        padding: 1pt 3pt;\n"
            "        border-radius: 2pt;\n"
            "    }\n"
            "\n"
            "    pre {\n"
            "        background: #f5f5f7;\n"
            "        padding: 10pt;\n"
            "        border-radius: 4pt;\n"
            "        white-space: pre-wrap;\n"
            "        overflow-wrap: anywhere;\n"
            "        margin: 6pt 0;\n"
            "        page-break-inside: avoid;\n"
            "    }\n"
            "\n"
            "    pre code {\n"
            "        background: none;\n"
            "        padding: 0;\n"
            "        font-size: ";
    page += shortestDecimal(fontSize * 0.8);
    page += "pt;\n"
            "        line-height: 1.5;\n"
            "    }\n"
            "\n"
            "    blockquote {\n"
            "        border-left: 2pt solid #d2d2d7;\n"
            "        margin: 6pt 0;\n"
            "        padding: 2pt 0 2pt 10pt;\n"
            "        color: #6e6e73;\n"
            "        page-break-inside: avoid;\n"
            "    }\n"
            "\n"
            "    ul, ol {\n"
            "        margin: 4pt 0 6pt 0;\n"
            "        padding-left: 18pt;\n"
            "    }\n"
            "\n"
            "    li {\n"
            "        margin-bottom: 2pt;\n"
            "    }\n"
            "\n"
            "    hr {\n"
            "        border: none;\n"
            "        border-top: 0.5pt solid #d2d2d7;\n"
            "        margin: 12pt 0;\n"
            "    }\n"
            "\n"
            "    img {\n"
            "        max-width: 100%;\n"
            "        height: auto;\n"
            "        page-break-inside: avoid;\n"
            "    }\n"
            "\n"
            "    table {\n"
            "        border-collapse: collapse;\n"
            "        width: 100%;\n"
            "        margin: 6pt 0;\n"
            "        page-break-inside: avoid;\n"
            "    }\n"
            "\n"
            "    th, td {\n"
            "        border: 0.5pt solid #d2d2d7;\n"
            "        padding: 4pt 6pt;\n"
            "        text-align: left;\n"
            "        overflow-wrap: anywhere;\n"
            "    }\n"
            "\n"
            "    th {\n"
            "        background: #f5f5f7;\n"
            "        font-weight: 600;\n"
            "    }\n"
            "\n"
            "    h1, h2, h3, h4, h5, h6 {\n"
            "        page-break-after: avoid;\n"
            "    }\n"
            "\n"
            "    li.task-list-item {\n"
            "        list-style: none;\n"
            "    }\n"
            "\n"
            "    li.task-list-item > .task-list-item-checkbox:first-child {\n"
            "        margin: 0 0.4em 0 -1.3em;\n"
            "        vertical-align: middle;\n"
            "    }\n"
            "\n"
            "    .web-image::before {\n"
            "        content: attr(data-alt);\n"
            "        display: inline-block;\n"
            "        padding: 0.15em 0.6em;\n"
            "        border: 0.5pt dashed #d2d2d7;\n"
            "        border-radius: 4pt;\n"
            "        font-size: 0.85em;\n"
            "        color: #6e6e73;\n"
            "        background: #f5f5f7;\n"
            "    }\n"
            "    </style>\n"
            "</head>\n"
            "<body>\n"
            "    <div class=\"content\">\n"
            "    ";
    // The Markdown's HTML is inserted as given, with no escaping, so it must already be the markup
    // meant to appear in the page.
    page += markdownHTML;
    // These scripts run while the body is parsed, after the content exists. Highlighting runs only
    // when highlight.min.js loaded and defined hljs. Each image whose src starts with http: or
    // https:, in any case, becomes a span; its data-alt holds the alt text, or the URL when there
    // is none, and the .web-image rule prints that value before it.
    page += "\n"
            "    </div>\n"
            "    <script>\n"
            "        if (typeof hljs !== 'undefined') {\n"
            "            hljs.highlightAll();\n"
            "        }\n"
            "    </script>\n"
            "    <script>\n"
            "        // Web images are not loaded: each shows as the labelled mark of the editor.\n"
            "        for (const img of document.querySelectorAll('.content img')) {\n"
            "            const src = img.getAttribute('src') || '';\n"
            "            if (!/^https?:/i.test(src))\n"
            "                continue;\n"
            "            const mark = document.createElement('span');\n"
            "            mark.className = 'web-image';\n"
            "            mark.setAttribute('data-alt', img.getAttribute('alt') || src);\n"
            "            img.replaceWith(mark);\n"
            "        }\n"
            "        // Paper cannot scroll: a table wider than its column even with its cells\n"
            "        // wrapped is shrunk to the column.\n"
            "        window.fitWideTables = function () {\n"
            "            for (const table of document.querySelectorAll('.content table')) {\n"
            "                let box = table.parentNode;\n"
            "                if (box.classList.contains('fitted-table')) {\n"
            "                    box.replaceWith(table);\n"
            "                    table.removeAttribute('style');\n"
            "                }\n"
            "                const probe = document.createElement('div');\n"
            "                table.parentNode.insertBefore(probe, table);\n"
            "                const room = probe.getBoundingClientRect().width;\n"
            "                probe.remove();\n"
            "                const width = table.getBoundingClientRect().width;\n"
            "                if (!(room > 0 && width > room))\n"
            "                    continue;\n"
            "                // A scaled table takes the room of its scaled size.\n"
            "                const scale = Math.floor(room / width * 1000) / 1000;\n"
            "                box = document.createElement('div');\n"
            "                box.className = 'fitted-table';\n"
            "                box.style.margin = getComputedStyle(table).margin;\n"
            "                box.style.breakInside = 'avoid';\n"
            "                table.replaceWith(box);\n"
            "                box.appendChild(table);\n"
            "                table.style.width = width + 'px';\n"
            "                table.style.margin = '0';\n"
            "                table.style.transformOrigin = '0 0';\n"
            "                table.style.transform = 'scale(' + scale + ')';\n"
            "                box.style.height = table.getBoundingClientRect().height + 'px';\n"
            "            }\n"
            "        };\n"
            "        fitWideTables();\n"
            "        addEventListener('load', fitWideTables);\n"
            "        addEventListener('resize', fitWideTables);\n"
            "    </script>\n"
            "</body>\n"
            "</html>";
    return page;
}

} // namespace vp::render
