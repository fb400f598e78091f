/*
 * Supplies what the print preview injects into the print page. The user style sheet gives the
 * content a full-height box with hidden overflow and sequential column fill; the install script
 * defines the framing function, and the frame script calls it.
 */
#include "app/render/PrintPreviewFrame.h"

namespace vp::render::printpreviewframe {

const std::string& styleSheet() {
    static const std::string sheet =
        "html, body { height: 100% !important; }\n"
        ".content { height: 100% !important; overflow: hidden !important;"
        " column-fill: auto !important; }\n";
    return sheet;
}

const std::string& installScript() {
    // columnWidth is cleared first so that the computed column count reflects the page's own style
    // on every run. A 100000px column width then gives one column of the content's width, with any
    // overflow going into further columns to the right.
    static const std::string script = R"js((function () {
    window.__vellapanePreviewFrame = function () {
        const content = document.querySelector('body > .content');
        if (!content)
            return;
        // One column is a column of the whole text area's width, so that what does not fit
        // it flows on to the right as with several.
        content.style.columnWidth = '';
        if (getComputedStyle(content).columnCount === 'auto')
            content.style.columnWidth = '100000px';
        if (window.fitWideTables)
            window.fitWideTables();
    };
})();)js";
    return script;
}

const std::string& frameScript() {
    // The existence check makes this call do nothing until the install script has run.
    static const std::string script =
        "window.__vellapanePreviewFrame && window.__vellapanePreviewFrame()";
    return script;
}

} // namespace vp::render::printpreviewframe
