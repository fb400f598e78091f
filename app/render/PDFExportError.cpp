#include "app/render/PDFExportError.h"

namespace vp::render {

std::string describe(PDFExportError error) {
    switch (error) {
    case PDFExportError::webViewDeallocated:
        return "PDF generation failed: the web view was unexpectedly released.";
    case PDFExportError::noOutputURL:
        return "PDF generation failed: no output file was specified.";
    case PDFExportError::contentProcessTerminated:
        break;
    }
    return "PDF generation failed: the rendering process was terminated. The document may be too "
           "large — try "
           "removing large images.";
}

} // namespace vp::render
