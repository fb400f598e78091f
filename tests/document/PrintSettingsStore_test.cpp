#include "app/document/PrintSettingsStore.h"
#include "app/platform/UserDefaults.h"
#include "app/render/PrintPageHTML.h"
#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>

namespace printsettings = vp::document::printsettings;

namespace {

// A settings file as another version of the program, or a person, may have left it.
vp::UserDefaults storeWith(const std::filesystem::path& file, const std::string& columns,
                           const std::string& margin) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "[defaults]\nprintColumns=" << columns
                        << "\nprintMarginInches=" << margin << "\n";
    return vp::UserDefaults(file);
}

} // namespace

TEST(PrintSettingsStore, StoredNumbersAreCheckedAndLimited) {
    struct Case {
        const char* columns;
        const char* margin;
        int expectedColumns;
        double expectedMargin;
    } cases[] = {
        {"3", "0.75", 3, 0.75},
        {"1", "0.1", 1, 0.1},
        {"9", "1.0", 9, 1.0},
        // Not finite: the default.
        {"2", "nan", 2, 0.5},
        {"2", "NAN", 2, 0.5},
        {"2", "inf", 2, 0.5},
        {"2", "-inf", 2, 0.5},
        {"2", "1e999", 2, 0.5},
        // Finite but out of range: the nearest end of the range.
        {"0", "-1", 1, 0.1},
        {"-4", "0", 1, 0.1},
        {"12", "2.5", 9, 1.0},
        {"2147483648", "0.05", 9, 0.1},
        // Not a number of the kind: the default.
        {"three", "half", 1, 0.5},
        {"2.5", "", 1, 0.5},
        {"99999999999999999999", "0.5x", 1, 0.5},
    };
    vp::test::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.columns << " / " << c.margin);
        auto defaults = storeWith(dir / "defaults.ini", c.columns, c.margin);
        const auto settings = printsettings::load(9, defaults);
        EXPECT_EQ(settings.columns, c.expectedColumns);
        EXPECT_DOUBLE_EQ(settings.marginInches, c.expectedMargin);
        EXPECT_DOUBLE_EQ(settings.fontSize, 9);
        const auto page = vp::render::printPageHTML("", settings.fontSize, settings.columns,
                                                    settings.landscape, settings.marginInches);
        EXPECT_EQ(page.find("nan"), std::string::npos);
        EXPECT_EQ(page.find("inf"), std::string::npos);
    }
}

// The page itself never writes a margin that is not a number.
TEST(PrintSettingsStore, ThePageTakesTheDefaultMarginForOneThatIsNotFinite) {
    for (double margin :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity()}) {
        const auto page = vp::render::printPageHTML("", 9, 1, false, margin);
        EXPECT_NE(page.find("margin: 0.5in;"), std::string::npos) << margin;
        EXPECT_NE(page.find("padding: 36.0pt;"), std::string::npos) << margin;
    }
}
