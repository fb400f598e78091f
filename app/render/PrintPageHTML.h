#pragma once

#include <string>
#include <string_view>

namespace vp::render {

// The four values that shape the print page. Font size in points, margin in inches.
struct PrintPageSettings {
    static constexpr double kDefaultFontSize = 9.0;
    static constexpr int kDefaultColumns = 1;
    static constexpr bool kDefaultLandscape = false;
    static constexpr double kDefaultMarginInches = 0.5;
    static constexpr int kMinColumns = 1;
    static constexpr int kMaxColumns = 9;
    static constexpr double kMinMarginInches = 0.1;
    static constexpr double kMaxMarginInches = 1.0;

    double fontSize = kDefaultFontSize;
    int columns = kDefaultColumns;
    bool landscape = kDefaultLandscape;
    double marginInches = kDefaultMarginInches;
};

// US Letter in points.
inline constexpr double kLetterShortSide = 612;
inline constexpr double kLetterLongSide = 792;

// The page that printing, Save as PDF and the print preview all show: the rendered
// Markdown inside one template whose style sheet follows the settings. Pure.
std::string printPageHTML(std::string_view markdownHTML, double fontSize, int columns,
                          bool landscape, double marginInches);

// The shortest decimal text that reads back as the same double, always with a fraction
// ("9.0", "7.6499999999999995").
std::string shortestDecimal(double value);

} // namespace vp::render
