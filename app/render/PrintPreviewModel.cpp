/*
 * Small helpers behind the print preview's controls: stepping the font size by a tenth within
 * kMinFontSize and kMaxFontSize, a localized column-count label, and the scale that fits a page
 * into the preview area.
 */
#include "app/render/PrintPreviewModel.h"

#include "app/platform/I18n.h"
#include "common/StringFormat.h"

#include <algorithm>
#include <cmath>

namespace vp::render::printpreview {
namespace {

double roundToHundredth(double value) {
    // Rounding to a hundredth removes the binary error that stepping by 0.1 would otherwise let
    // build up.
    return std::round(value * 100) / 100;
}

} // namespace

double smallerFontSize(double fontSize) {
    return std::max(kMinFontSize, roundToHundredth(fontSize - 0.1));
}

double largerFontSize(double fontSize) {
    return std::min(kMaxFontSize, roundToHundredth(fontSize + 0.1));
}

std::string columnsLabel(int columns) {
    // ngettext picks the singular or plural form by the count.
    return strprintf(ngettext("%d col", "%d cols", columns), columns);
}

double previewScale(double areaWidth, double areaHeight, double pageWidth, double pageHeight) {
    // 40 px is taken from each dimension, with a floor of 1, and the smaller ratio is used so the
    // page fits both ways. For example, a 400×832 area with a 612×792 page gives 360/612, about
    // 0.588.
    const double width = std::max(areaWidth - 40, 1.0);
    const double height = std::max(areaHeight - 40, 1.0);
    const double byWidth = width / pageWidth;
    const double byHeight = height / pageHeight;
    return byHeight < byWidth ? byHeight : byWidth;
}

} // namespace vp::render::printpreview
