/*
 * Names the three PDF export failures and turns each into an OutputError through describe().
 */
#pragma once

#include "app/render/OutputError.h"

#include <string>

namespace vp::render {

enum class PDFExportError { webViewDeallocated, noOutputURL, contentProcessTerminated };

std::string describe(PDFExportError error);
inline OutputError makeError(PDFExportError error) {
    return OutputError{describe(error)};
}

} // namespace vp::render
