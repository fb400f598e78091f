#include "app/render/PrintPreviewModel.h"
#include "app/render/PrintPreviewSheet.h"
#include "support/Gui.h"
#include "support/MainLoop.h"

#include <gtest/gtest.h>

namespace pp = vp::render::printpreview;
using vp::render::PrintPageSettings;
using vp::render::PrintPreviewSheet;
using namespace std::chrono_literals;

namespace {
void click(Gtk::Button& button) {
    g_signal_emit_by_name(button.gobj(), "clicked");
}
} // namespace

TEST(PrintPreviewModel, FontSizeButtons) {
    struct Case {
        double from, smaller, larger;
    } cases[] = {{9.0, 8.9, 9.1},
                 {5.0, 5.0, 5.1},
                 {13.95, 13.85, 14.0},
                 {14.0, 13.9, 14.0},
                 {5.04, 5.0, 5.14}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(pp::smallerFontSize(c.from), c.smaller) << c.from;
        EXPECT_DOUBLE_EQ(pp::largerFontSize(c.from), c.larger) << c.from;
    }
}

TEST(PrintPreviewModel, ColumnsLabelAndScale) {
    EXPECT_EQ(pp::columnsLabel(1), "1 col");
    EXPECT_EQ(pp::columnsLabel(2), "2 cols");
    EXPECT_EQ(pp::columnsLabel(9), "9 cols");
    EXPECT_DOUBLE_EQ(pp::previewScale(652, 832, 612, 792), 1.0);
    EXPECT_DOUBLE_EQ(pp::previewScale(880, 612, 792, 612), 572.0 / 612);
    EXPECT_GT(pp::previewScale(10, 40, 612, 792), 0);
    EXPECT_DOUBLE_EQ(pp::previewScale(0, 0, 612, 792), 1.0 / 792);
}

class PrintPreviewSheetTest : public testing::Test {
protected:
    static void SetUpTestSuite() { vp::test::initGui(); }
    PrintPageSettings settings;
    PrintPreviewSheet::Binding binding{[this] { return settings; },
                                       [this](const PrintPageSettings& s) { settings = s; }};
};

TEST_F(PrintPreviewSheetTest, ControlsWriteTheSettingsAndReloadOnlyOnChange) {
    PrintPreviewSheet sheet(nullptr, "<p>Hello</p>", binding);
    sheet.present();
    EXPECT_EQ(sheet.previewWebView().loadCount(), 1);
    EXPECT_EQ(sheet.previewWebView().lastHTML(),
              vp::render::printPageHTML("<p>Hello</p>", 9, 1, false, 0.5));
    EXPECT_EQ(sheet.columnsLabel().get_text(), "1 col");
    EXPECT_FALSE(sheet.fewerColumnsButton().get_sensitive());

    click(sheet.moreColumnsButton());
    EXPECT_EQ(settings.columns, 2);
    EXPECT_EQ(sheet.columnsLabel().get_text(), "2 cols");
    sheet.landscapeButton().set_active(true);
    EXPECT_TRUE(settings.landscape);
    click(sheet.smallerButton());
    EXPECT_DOUBLE_EQ(settings.fontSize, 8.9);
    sheet.marginSlider().set_value(0.75);
    EXPECT_DOUBLE_EQ(settings.marginInches, 0.75);
    EXPECT_EQ(sheet.previewWebView().loadCount(), 5);
    EXPECT_EQ(sheet.previewWebView().lastHTML(),
              vp::render::printPageHTML("<p>Hello</p>", 8.9, 2, true, 0.75));
    // The same values again: no reload.
    sheet.marginSlider().set_value(0.75);
    sheet.portraitButton().set_active(false);
    EXPECT_EQ(sheet.previewWebView().loadCount(), 5);

    for (int i = 0; i < 10; ++i)
        click(sheet.moreColumnsButton());
    EXPECT_EQ(settings.columns, 9);
    EXPECT_FALSE(sheet.moreColumnsButton().get_sensitive());
    EXPECT_TRUE(vp::test::runUntil(
        [&] { return sheet.get_width() == 880 && sheet.get_height() == 720; }, 5s))
        << sheet.get_width() << "x" << sheet.get_height();
}

TEST_F(PrintPreviewSheetTest, ButtonsAndTooltips) {
    PrintPreviewSheet sheet(nullptr, "", binding);
    EXPECT_EQ(sheet.smallerButton().get_tooltip_text(), "Smaller (Ctrl+−)");
    EXPECT_EQ(sheet.largerButton().get_tooltip_text(), "Larger (Ctrl++)");
    EXPECT_EQ(sheet.printButton().get_label(), "Print…");
    EXPECT_EQ(sheet.savePDFButton().get_label(), "Save as PDF…");
    int prints = 0, saves = 0, dismissed = 0;
    sheet.onPrint = [&] { ++prints; };
    sheet.onSavePDF = [&] { ++saves; };
    sheet.onDismissed = [&] { ++dismissed; };
    click(sheet.printButton());
    click(sheet.savePDFButton());
    EXPECT_EQ(prints, 1);
    EXPECT_EQ(saves, 1);
    click(sheet.cancelButton());
    EXPECT_EQ(dismissed, 0) << "told after the window has gone";
    EXPECT_TRUE(vp::test::runUntil([&] { return dismissed == 1; }, 2s));
    EXPECT_FALSE(sheet.get_visible());
}
