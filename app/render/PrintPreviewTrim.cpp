/*
 * Holds two scripts for the preview page. The install script defines a fitting function in the
 * page and reruns it whenever the viewport is resized. The fit script calls that function, or
 * returns -1 if it is not defined. The function moves the top-level blocks of body > .content
 * between the document and a detached fragment. It keeps them only up to the first block that
 * starts past the content area, plus a few more.
 */
#include "app/render/PrintPreviewTrim.h"

namespace vp::render::printpreviewtrim {

// rest lives in the closure, so blocks stay there from one fit to the next. Blocks come back in
// batches of 16, 32, 64 and so on until the last one lies past the page. A binary search then
// finds the first block past the page, and everything after the eighth block beyond it returns to
// rest. For example, with 100 blocks shown and the first past block at index 30, blocks 39 and
// later go back and 39 remain.
const std::string& installScript() {
    static const std::string script = R"js((function () {
    // The blocks after the shown ones, in order, out of the document.
    const rest = document.createDocumentFragment();
    window.__vellapanePreviewFit = function () {
        const content = document.querySelector('body > .content');
        if (!content)
            return 0;
        const blocks = content.children;
        const frame = () => window.__vellapanePreviewFrame && window.__vellapanePreviewFrame();
        const takeFromRest = (count) => {
            while (count-- > 0 && rest.firstChild) {
                // The text between blocks goes along with the block after it.
                while (rest.firstChild && rest.firstChild.nodeType !== Node.ELEMENT_NODE)
                    content.appendChild(rest.firstChild);
                if (rest.firstChild)
                    content.appendChild(rest.firstChild);
            }
            frame(); // the blocks back in lay out as the page's own
        };
        const putBackAfter = (block) => {
            const range = document.createRange();
            range.setStartAfter(block);
            range.setEnd(content, content.childNodes.length);
            rest.insertBefore(range.extractContents(), rest.firstChild);
        };
        // A block starts past the page: below its text area, or in a column right of it.
        let area = null;
        const past = (block) => {
            const rect = block.getClientRects()[0];
            if (!rect)
                return false;
            return rect.top >= area.bottom || rect.left >= area.right;
        };
        if (window.innerHeight < 1 || window.innerWidth < 1) {
            takeFromRest(Infinity); // not on screen yet: the whole document
            return blocks.length;
        }
        frame();
        area = content.getBoundingClientRect();
        for (let step = 16; rest.firstChild && (!blocks.length || !past(blocks[blocks.length - 1]));
             step *= 2)
            takeFromRest(step);
        if (blocks.length && past(blocks[blocks.length - 1])) {
            let low = 0, high = blocks.length - 1;
            while (low < high) {
                const middle = (low + high) >> 1;
                if (past(blocks[middle]))
                    high = middle;
                else
                    low = middle + 1;
            }
            // A few blocks to spare, so that a small step rarely needs more.
            if (low + 8 < blocks.length - 1)
                putBackAfter(blocks[low + 8]);
        }
        return blocks.length;
    };
    window.addEventListener('resize', () => window.__vellapanePreviewFit());
})();)js";
    return script;
}

// Gives -1 where the install script has not run; the web view records any number it gets as the
// count of shown blocks.
const std::string& fitScript() {
    static const std::string script =
        "window.__vellapanePreviewFit ? window.__vellapanePreviewFit() : -1";
    return script;
}

} // namespace vp::render::printpreviewtrim
