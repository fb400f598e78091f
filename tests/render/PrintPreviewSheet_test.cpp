#include "app/platform/Resources.h"
#include "app/render/PrintPreviewModel.h"
#include "app/render/PrintPreviewSheet.h"
#include "support/Gui.h"
#include "support/MainLoop.h"

#include <gtest/gtest.h>
#include <webkit/webkit.h>

namespace pp = vp::render::printpreview;
using vp::render::printPageHTML;
using vp::render::PrintPageSettings;
using vp::render::PrintPreviewSheet;
using namespace std::chrono_literals;

namespace {
void click(Gtk::Button& button) {
    g_signal_emit_by_name(button.gobj(), "clicked");
}

// The script's value as text ("error: " and the message when it failed).
std::string evaluate(WebKitWebView* view, const std::string& script) {
    std::optional<std::string> answer;
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<std::optional<std::string>*>(data);
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (!value) {
                *out = std::string("error: ") + (error ? error->message : "");
                g_clear_error(&error);
                return;
            }
            char* text = jsc_value_to_string(value);
            *out = text ? text : "";
            g_free(text);
            g_object_unref(value);
        },
        &answer);
    vp::test::runUntil([&] { return answer.has_value(); }, 20s);
    return answer.value_or("");
}

// The document's blocks that reach the visible page, with their boxes, as JSON.
std::string visibleBlocks(WebKitWebView* view) {
    return evaluate(view, R"js((() => {
        const out = [];
        const blocks = document.querySelector('.content').children;
        for (let i = 0; i < blocks.length; ++i) {
            const r = blocks[i].getBoundingClientRect();
            if (r.bottom > 0 && r.top < innerHeight && r.right > 0 && r.left < innerWidth)
                out.push([i, blocks[i].tagName, r.left, r.top, r.width, r.height]);
        }
        return JSON.stringify(out);
    })())js");
}

// The same page text in a web view of the preview's size and zoom that keeps the whole document.
std::string visibleBlocksOfTheWholePage(const std::string& page, int width, int height,
                                        double zoom) {
    Gtk::Window window;
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_widget_set_size_request(GTK_WIDGET(view), width, height);
    window.set_child(*Glib::wrap(GTK_WIDGET(view)));
    window.present();
    webkit_web_view_set_zoom_level(view, zoom);
    bool loaded = false;
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
                         if (event == WEBKIT_LOAD_FINISHED)
                             *static_cast<bool*>(done) = true;
                     }),
                     &loaded);
    const std::string base = vp::resources::folderURI();
    webkit_web_view_load_html(view, page.c_str(), base.empty() ? nullptr : base.c_str());
    vp::test::runUntil([&] { return loaded; }, 30s);
    vp::test::runFor(300ms);
    auto blocks = visibleBlocks(view);
    g_signal_handlers_disconnect_by_data(view, &loaded);
    window.unset_child();
    return blocks;
}

// The second style element of the print page: the rules the settings shape.
std::string settingsSheet(const std::string& page) {
    const auto head = page.substr(0, page.find("</head>"));
    const auto begin = head.rfind("<style>") + 7;
    return head.substr(begin, head.find("</style>", begin) - begin);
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

TEST(PrintPreviewWebView, StyleOnlyChangesAreTheSettingsSheetAlone) {
    using vp::render::printPageHTML;
    using vp::render::PrintPreviewWebView;
    const std::string body = "<p>Hello</p>";
    const auto base = printPageHTML(body, 9, 1, false, 0.5);
    struct Case {
        const char* what;
        std::string to;
        bool styleOnly;
    } cases[] = {
        {"font size", printPageHTML(body, 9.05, 1, false, 0.5), true},
        {"margin", printPageHTML(body, 9, 1, false, 0.75), true},
        {"columns, with their height rules", printPageHTML(body, 9, 3, false, 0.5), true},
        {"orientation", printPageHTML(body, 9, 1, true, 0.5), true},
        {"all four", printPageHTML(body, 5, 9, true, 1.0), true},
        {"other document", printPageHTML("<p>Hallo</p>", 9, 1, false, 0.5), false},
        {"other document and font size", printPageHTML("<p>Hallo</p>", 10, 1, false, 0.5), false},
        {"no head", "<p>Hello</p>", false},
    };
    for (const auto& c : cases) {
        auto css = PrintPreviewWebView::styleOnlyChange(base, c.to);
        ASSERT_EQ(css.has_value(), c.styleOnly) << c.what;
        if (css)
            EXPECT_EQ(*css, settingsSheet(c.to)) << c.what;
    }
    // A style element in the document's own HTML is not the page's.
    const auto withStyle = printPageHTML("<style>p{}</style>", 9, 1, false, 0.5);
    EXPECT_FALSE(PrintPreviewWebView::styleOnlyChange(
        withStyle, printPageHTML("<style>a{}</style>", 9, 1, false, 0.5)));
    EXPECT_TRUE(PrintPreviewWebView::styleOnlyChange(
        withStyle, printPageHTML("<style>p{}</style>", 12, 1, false, 0.5)));
}

TEST_F(PrintPreviewSheetTest, ASettingStepOnALoadedPageSwapsTheStyleWithoutALoad) {
    std::string html;
    for (int i = 0; i < 200; ++i)
        html +=
            "<h2>Section " + std::to_string(i) +
            "</h2>\n<p>Words <code>code</code></p>\n<pre><code class=\"language-cpp\">int x = " +
            std::to_string(i) + ";</code></pre>\n";
    PrintPreviewSheet sheet(nullptr, html, binding);
    auto& view = sheet.previewWebView();
    int shown = 0;
    view.onShown = [&] { ++shown; };
    sheet.present();
    ASSERT_TRUE(vp::test::runUntil([&] { return shown == 1; }, 30s));
    ASSERT_EQ(view.loadCount(), 1);

    sheet.fontSlider().set_value(10.5);
    click(sheet.moreColumnsButton());
    sheet.marginSlider().set_value(0.25);
    sheet.landscapeButton().set_active(true);
    ASSERT_TRUE(vp::test::runUntil([&] { return shown == 5; }, 30s));
    EXPECT_EQ(view.loadCount(), 1) << "no reload for a setting";
    EXPECT_EQ(view.restyleCount(), 4);
    const auto page = printPageHTML(html, 10.5, 2, true, 0.25);
    EXPECT_EQ(view.lastHTML(), page);

    // The loaded page now is what loading the new text gives.
    EXPECT_EQ(evaluate(view.gobj(), "const s = document.head.querySelectorAll('style');"
                                    "s[s.length - 1].textContent"),
              settingsSheet(page));
    EXPECT_EQ(evaluate(view.gobj(), "getComputedStyle(document.body).fontSize"), "14px");
    EXPECT_EQ(
        evaluate(view.gobj(), "Math.round(parseFloat(getComputedStyle(document.body).paddingTop))"),
        "24");
    EXPECT_EQ(
        evaluate(view.gobj(), "getComputedStyle(document.querySelector('.content')).columnCount"),
        "2");
    EXPECT_EQ(evaluate(view.gobj(), "const c = document.querySelectorAll('.content pre code');"
                                    "c.length > 0 && c.length === "
                                    "document.querySelectorAll('.content pre code.hljs').length"),
              "true")
        << "the highlighting stays";

    // Back to one column: the height rules go again.
    click(sheet.fewerColumnsButton());
    ASSERT_TRUE(vp::test::runUntil([&] { return shown == 6; }, 30s));
    EXPECT_EQ(
        evaluate(view.gobj(), "getComputedStyle(document.querySelector('.content')).columnCount"),
        "auto");
    EXPECT_EQ(evaluate(view.gobj(), "getComputedStyle(document.body).height === "
                                    "getComputedStyle(document.documentElement).height ? 'same' : "
                                    "'differ'"),
              "same");
    EXPECT_EQ(view.loadCount(), 1);

    // A page whose process ended is loaded again at the next change.
    webkit_web_view_terminate_web_process(view.gobj());
    vp::test::runFor(300ms);
    sheet.fontSlider().set_value(11);
    ASSERT_TRUE(vp::test::runUntil([&] { return shown == 7; }, 30s));
    EXPECT_EQ(view.loadCount(), 2);
    EXPECT_EQ(evaluate(view.gobj(),
                       "Math.round(parseFloat(getComputedStyle(document.body).fontSize) * 100)"),
              "1467");
}

TEST_F(PrintPreviewSheetTest, TheVisiblePageIsLaidOutAsWithTheWholeDocument) {
    // Far more than a page, with blocks of many heights.
    std::string html;
    for (int i = 0; i < 600; ++i)
        html += "<h2>Part " + std::to_string(i) + "</h2>\n<p>" +
                std::string(static_cast<size_t>(20 + (i * 37) % 400), 'x') +
                " end.</p>\n<ul>\n<li>one</li>\n<li>two</li>\n</ul>\n<pre><code>line\n" +
                std::string(static_cast<size_t>(i % 5), '\n') + "</code></pre>\n";
    PrintPreviewSheet sheet(nullptr, html, binding);
    auto& view = sheet.previewWebView();
    int shown = 0;
    view.onShown = [&] { ++shown; };
    sheet.present();
    ASSERT_TRUE(vp::test::runUntil([&] { return shown == 1; }, 30s));

    struct Step {
        const char* what;
        std::function<void()> change;
    } steps[] = {
        {"a larger font: fewer blocks reach the page", [&] { sheet.fontSlider().set_value(14); }},
        {"the smallest font in nine columns: more come back",
         [&] {
             sheet.fontSlider().set_value(5);
             for (int i = 0; i < 8; ++i)
                 click(sheet.moreColumnsButton());
         }},
        {"landscape with a narrow margin",
         [&] {
             sheet.landscapeButton().set_active(true);
             sheet.marginSlider().set_value(0.1);
         }},
        {"one column again",
         [&] {
             for (int i = 0; i < 8; ++i)
                 click(sheet.fewerColumnsButton());
         }},
    };
    for (const auto& step : steps) {
        const int before = shown;
        step.change();
        ASSERT_TRUE(vp::test::runUntil([&] { return shown > before; }, 30s)) << step.what;
        vp::test::runFor(500ms); // the sheet's new size reaches the page
        const auto preview = visibleBlocks(view.gobj());
        EXPECT_GT(preview.size(), 20u) << step.what;
        EXPECT_EQ(preview, visibleBlocksOfTheWholePage(view.lastHTML(), view.widget().get_width(),
                                                       view.widget().get_height(),
                                                       webkit_web_view_get_zoom_level(view.gobj())))
            << step.what;
        EXPECT_LT(view.shownBlocks(), 1000) << step.what << ": the rest stays out of the page";
    }
    EXPECT_EQ(view.loadCount(), 1);
}
