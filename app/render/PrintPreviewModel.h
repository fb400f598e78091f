#pragma once

#include <string>

namespace vp::render {

// The print preview's arithmetic, apart from its widgets.
namespace printpreview {

inline constexpr double kMinFontSize = 5.0;
inline constexpr double kMaxFontSize = 14.0;
inline constexpr double kFontStep = 0.05;
inline constexpr double kMinMargin = 0.1;
inline constexpr double kMaxMargin = 1.0;
inline constexpr double kMarginStep = 0.05;
inline constexpr int kMinColumns = 1;
inline constexpr int kMaxColumns = 9;

// The sheet's own size: 880 × 720 in landscape, 720 × 880 in portrait.
inline constexpr int sheetWidth(bool landscape) {
    return landscape ? 880 : 720;
}
inline constexpr int sheetHeight(bool landscape) {
    return landscape ? 720 : 880;
}

// What the smaller and larger text buttons make of a font size.
double smallerFontSize(double fontSize);
double largerFontSize(double fontSize);
// "1 col", "2 cols", ...
std::string columnsLabel(int columns);
// The scale that fits the page into the area with 20 points around it (never zero).
double previewScale(double areaWidth, double areaHeight, double pageWidth, double pageHeight);

} // namespace printpreview
} // namespace vp::render
