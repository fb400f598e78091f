/*
 * Maps each PDFExportError to the translated sentence the user sees in the alert.
 */
#include "app/render/PDFExportError.h"

#include "app/platform/I18n.h"

namespace vp::render {

std::string describe(PDFExportError error) {
    switch (error) {
    case PDFExportError::webViewDeallocated:
        return _("PDF generation failed: the web view was unexpectedly released.");
    case PDFExportError::noOutputURL:
        return _("PDF generation failed: no output file was specified.");
    case PDFExportError::contentProcessTerminated:
        break;
    }
    // contentProcessTerminated breaks out of the switch to this text, which any value outside the
    // listed cases also gets.
    return _("PDF generation failed: the rendering process was terminated. The document may be too "
             "large — try "
             "removing large images.");
}

} // namespace vp::render
