/*
 * Tests the print preview: the pure helpers that step font sizes, label columns and scale the
 * page, then the sheet's controls, which write the settings through a Binding and either reload
 * the preview or swap only its settings style sheet. Web-view tests drive the GTK main loop and
 * read the page back through JavaScript. The results are compared with an independent
 * full-document web view and with the first page of an exported PDF, so the preview is checked to
 * lay out and show what printing produces.
 */
#include "app/platform/Resources.h"
#include "app/render/PDFExporter.h"
#include "app/render/PrintPreviewFrame.h"
#include "app/render/PrintPreviewModel.h"
#include "app/render/PrintPreviewSheet.h"
#include "app/render/PrintPreviewTrim.h"
#include "support/Gui.h"
#include "support/MainLoop.h"
#include "support/PdfPages.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <webkit/webkit.h>

namespace pp = vp::render::printpreview;
using vp::render::printPageHTML;
using vp::render::PrintPageSettings;
using vp::render::PrintPreviewSheet;
using namespace std::chrono_literals;

namespace {
// Emitting the signal runs the button's handlers the way a user click would, with no pointer
// events or visible window needed.
void click(Gtk::Button& button) {
    g_signal_emit_by_name(button.gobj(), "clicked");
}

// The script's value as text ("error: " and the message when it failed).
std::string evaluate(WebKitWebView* view, const std::string& script) {
    // Stays empty until the async callback fills it, which is what the main-loop wait below polls
    // for.
    std::optional<std::string> answer;
    webkit_web_view_evaluate_javascript(
        view, script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<std::optional<std::string>*>(data);
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            // A failed script still yields a value, prefixed with "error: ", so a caller's
            // comparison fails with the message instead of hanging.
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
    // The JavaScript runs asynchronously, so the main loop has to spin for the callback to arrive;
    // after 20 s with no answer the result is "".
    vp::test::runUntil([&] { return answer.has_value(); }, 20s);
    return answer.value_or("");
}

// The document's blocks that reach the visible page (its text area), with their boxes, as JSON.
std::string visibleBlocks(WebKitWebView* view) {
    // A block counts when its box overlaps the text area by any amount, so blocks cut at the page
    // edge are listed too. Each entry holds the child index, the tag and the box, which lets two
    // views be compared as plain strings.
    return evaluate(view, R"js((() => {
        const out = [];
        const content = document.querySelector('.content');
        const area = content.getBoundingClientRect();
        const blocks = content.children;
        for (let i = 0; i < blocks.length; ++i) {
            const r = blocks[i].getBoundingClientRect();
            if (r.bottom > area.top && r.top < area.bottom && r.right > area.left &&
                r.left < area.right)
                out.push([i, blocks[i].tagName, r.left, r.top, r.width, r.height]);
        }
        return JSON.stringify(out);
    })())js");
}

// The same page text in a web view of the preview's size and zoom, framed as the preview frames
// it, that keeps the whole document.
std::string visibleBlocksOfTheWholePage(const std::string& page, int width, int height,
                                        double zoom) {
    namespace frame = vp::render::printpreviewframe;
    // A second, independent view built the way the preview frames its page, but never trimmed,
    // serves as the reference layout for the same HTML, size and zoom.
    Gtk::Window window;
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The frame style sheet and install script are injected into the top frame, so this view gets
    // the same frame rules as the preview.
    WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(
        frame::styleSheet().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(content, sheet);
    webkit_user_style_sheet_unref(sheet);
    WebKitUserScript* script =
        webkit_user_script_new(frame::installScript().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    g_object_unref(content);
    // Width, height and zoom are copied from the preview, because the layout of columns and page
    // breaks depends on all three.
    gtk_widget_set_size_request(GTK_WIDGET(view), width, height);
    window.set_child(*Glib::wrap(GTK_WIDGET(view)));
    window.present();
    webkit_web_view_set_zoom_level(view, zoom);
    bool loaded = false;
    // The handler gets the address of the local flag, so it is disconnected by that address before
    // the function returns.
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
                         if (event == WEBKIT_LOAD_FINISHED)
                             *static_cast<bool*>(done) = true;
                     }),
                     &loaded);
    const std::string base = vp::resources::folderURI();
    // An empty resource folder URI is passed as no base URI at all, not as an empty string.
    webkit_web_view_load_html(view, page.c_str(), base.empty() ? nullptr : base.c_str());
    vp::test::runUntil([&] { return loaded; }, 30s);
    // The frame script runs only after the load has finished, and the 300 ms wait lets the
    // resulting layout settle before the boxes are read.
    evaluate(view, frame::frameScript());
    vp::test::runFor(300ms);
    auto blocks = visibleBlocks(view);
    g_signal_handlers_disconnect_by_data(view, &loaded);
    window.unset_child();
    return blocks;
}

// The second style element of the print page: the rules the settings shape.
std::string settingsSheet(const std::string& page) {
    // Only the head is searched, so a style element inside the document's own HTML is never taken
    // for the settings sheet.
    const auto head = page.substr(0, page.find("</head>"));
    // rfind picks the last style element in the head; the 7 skips the length of "<style>" itself.
    const auto begin = head.rfind("<style>") + 7;
    return head.substr(begin, head.find("</style>", begin) - begin);
}
} // namespace

// The expected values fit steps of 0.1 pt clamped to the range 5 to 14: 13.95 grows only to 14.0,
// and 5.04 shrinks to the floor of 5.0 yet grows to 5.14, so sizes are not snapped to a 0.1 grid.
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

// The scale values fit min((w − 40) / pageWidth, (h − 40) / pageHeight). For a 652×832 area and a
// 612×792 page, 612/612 and 792/792 give 1.0. A 0×0 area gives 1/792, which fits each available
// length being held at one or more, so the scale never reaches zero.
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
    // WebKit and GTK widgets need the GUI initialised once for the whole suite, before any test
    // builds a sheet.
    static void SetUpTestSuite() { vp::test::initGui(); }
    PrintPageSettings settings;
    // The sheet reads and writes the settings only through these two lambdas, so each test can
    // check and preset the fixture's settings field directly.
    PrintPreviewSheet::Binding binding{[this] { return settings; },
                                       [this](const PrintPageSettings& s) { settings = s; }};
};

TEST_F(PrintPreviewSheetTest, ControlsWriteTheSettingsAndReloadOnlyOnChange) {
    // With default settings the first page is 9 pt, one column, portrait and a 0.5 in margin, and
    // the fewer-columns button starts disabled because one column is the minimum.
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
    // Four controls changed, each causing one reload on top of the first load: 1 + 4 = 5.
    EXPECT_EQ(sheet.previewWebView().loadCount(), 5);
    EXPECT_EQ(sheet.previewWebView().lastHTML(),
              vp::render::printPageHTML("<p>Hello</p>", 8.9, 2, true, 0.75));
    // The same values again: no reload.
    sheet.marginSlider().set_value(0.75);
    // Deactivating portrait while landscape is already active changes nothing, so no load follows.
    sheet.portraitButton().set_active(false);
    EXPECT_EQ(sheet.previewWebView().loadCount(), 5);

    // Ten clicks from 2 columns would reach 12, but the count stops at 9 and the button is
    // disabled there.
    for (int i = 0; i < 10; ++i)
        click(sheet.moreColumnsButton());
    EXPECT_EQ(settings.columns, 9);
    EXPECT_FALSE(sheet.moreColumnsButton().get_sensitive());
    // With nine columns in landscape, the sheet is expected to grow to 880×720; the size arrives
    // through the main loop, so the test polls for it.
    EXPECT_TRUE(vp::test::runUntil(
        [&] { return sheet.get_width() == 880 && sheet.get_height() == 720; }, 5s))
        << sheet.get_width() << "x" << sheet.get_height();
}

TEST_F(PrintPreviewSheetTest, ButtonsAndTooltips) {
    // An empty document is enough here, since only the buttons and their callbacks are checked.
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
    // Dismissal is reported later from the main loop rather than inside the click handler, so the
    // count is still 0 right after the click.
    EXPECT_EQ(dismissed, 0) << "told after the window has gone";
    EXPECT_TRUE(vp::test::runUntil([&] { return dismissed == 1; }, 2s));
    EXPECT_FALSE(sheet.get_visible());
}

// styleOnlyChange returns the new settings CSS when two pages differ only in their settings, and
// nothing when the document body differs or the text has no head.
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
    // For each case where only the style changed, the CSS returned must equal the new page's last
    // head style element.
    for (const auto& c : cases) {
        auto css = PrintPreviewWebView::styleOnlyChange(base, c.to);
        ASSERT_EQ(css.has_value(), c.styleOnly) << c.what;
        if (css) {
            EXPECT_EQ(*css, settingsSheet(c.to)) << c.what;
        }
    }
    // A style element in the document's own HTML is not the page's.
    const auto withStyle = printPageHTML("<style>p{}</style>", 9, 1, false, 0.5);
    // Differing style elements in the body make it another document, while the same body style
    // with another font size is still a style-only change.
    EXPECT_FALSE(PrintPreviewWebView::styleOnlyChange(
        withStyle, printPageHTML("<style>a{}</style>", 9, 1, false, 0.5)));
    EXPECT_TRUE(PrintPreviewWebView::styleOnlyChange(
        withStyle, printPageHTML("<style>p{}</style>", 12, 1, false, 0.5)));
}

// Enough content to fill many pages, with highlighted code blocks whose highlighting must survive
// a style swap.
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
    // onShown counts each completed display, so waiting on it is what tells a load or a restyle
    // apart from just a queued change.
    ASSERT_TRUE(vp::test::runUntil([&] { return shown == 1; }, 30s));
    ASSERT_EQ(view.loadCount(), 1);

    sheet.fontSlider().set_value(10.5);
    click(sheet.moreColumnsButton());
    sheet.marginSlider().set_value(0.25);
    sheet.landscapeButton().set_active(true);
    // Four setting changes lead to four more displays, all restyles: loadCount stays 1 and
    // restyleCount becomes 4.
    ASSERT_TRUE(vp::test::runUntil([&] { return shown == 5; }, 30s));
    EXPECT_EQ(view.loadCount(), 1) << "no reload for a setting";
    EXPECT_EQ(view.restyleCount(), 4);
    const auto page = printPageHTML(html, 10.5, 2, true, 0.25);
    EXPECT_EQ(view.lastHTML(), page);

    // The loaded page now is what loading the new text gives.
    EXPECT_EQ(evaluate(view.gobj(), "const s = document.head.querySelectorAll('style');"
                                    "s[s.length - 1].textContent"),
              settingsSheet(page));
    // 10.5 pt at 96 CSS px per inch is 10.5 × 4/3 = 14 px.
    EXPECT_EQ(evaluate(view.gobj(), "getComputedStyle(document.body).fontSize"), "14px");
    // A 0.25 in margin becomes 0.25 × 96 = 24 px of body padding.
    EXPECT_EQ(
        evaluate(view.gobj(), "Math.round(parseFloat(getComputedStyle(document.body).paddingTop))"),
        "24");
    EXPECT_EQ(
        evaluate(view.gobj(), "getComputedStyle(document.querySelector('.content')).columnCount"),
        "2");
    // The code must still carry the hljs class after the restyle, which a fresh load without
    // re-highlighting would not give.
    EXPECT_EQ(evaluate(view.gobj(), "const c = document.querySelectorAll('.content pre code');"
                                    "c.length > 0 && c.length === "
                                    "document.querySelectorAll('.content pre code.hljs').length"),
              "true")
        << "the highlighting stays";

    // Back to one column: the height rules go again.
    click(sheet.fewerColumnsButton());
    // Going back to one column removes the multi-column height rules, so columnCount returns to
    // auto and the body height matches the root element's.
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
    // After the web process is terminated the loaded page is gone, and the next change has to load
    // again rather than restyle: loadCount becomes 2.
    vp::test::runFor(300ms);
    sheet.fontSlider().set_value(11);
    ASSERT_TRUE(vp::test::runUntil([&] { return shown == 7; }, 30s));
    EXPECT_EQ(view.loadCount(), 2);
    // The font size is checked after the reload: 11 pt is 14.666… px, times 100 rounds to 1467.
    EXPECT_EQ(evaluate(view.gobj(),
                       "Math.round(parseFloat(getComputedStyle(document.body).fontSize) * 100)"),
              "1467");
}

TEST_F(PrintPreviewSheetTest, TheVisiblePageIsLaidOutAsWithTheWholeDocument) {
    // Far more than a page, with blocks of many heights.
    std::string html;
    // Each part adds four blocks (h2, p, ul, pre), 2400 in all. The paragraph lengths 20 + (i ×
    // 37) mod 400 and the 0 to 4 extra lines per pre vary the block heights, so page breaks fall
    // in many different places.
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

    // Each step changes one or more settings in a single go and then waits for one new display.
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
    // Each step is compared with a fresh, untrimmed view of the same page, so the blocks reaching
    // the preview's page must match what the whole document would place there.
    for (const auto& step : steps) {
        const int before = shown;
        step.change();
        ASSERT_TRUE(vp::test::runUntil([&] { return shown > before; }, 30s)) << step.what;
        // The sheet resizes after the display for landscape and column changes, so the comparison
        // waits for the new size to reach the page.
        vp::test::runFor(500ms); // the sheet's new size reaches the page
        const auto preview = visibleBlocks(view.gobj());
        EXPECT_GT(preview.size(), 20u) << step.what;
        // The reference view uses the preview widget's current size and zoom, so any difference
        // can only come from how the preview trims the document.
        EXPECT_EQ(preview, visibleBlocksOfTheWholePage(view.lastHTML(), view.widget().get_width(),
                                                       view.widget().get_height(),
                                                       webkit_web_view_get_zoom_level(view.gobj())))
            << step.what;
        // Out of 2400 blocks, fewer than 1000 are kept in the preview's page.
        EXPECT_LT(view.shownBlocks(), 1000) << step.what << ": the rest stays out of the page";
    }
    // None of the four steps reloaded the page; all were style swaps.
    EXPECT_EQ(view.loadCount(), 1);
}

namespace {

// A numbered word with the position of its box's top-left corner, in CSS px for the preview or
// points for the PDF.
struct PlacedWord {
    std::string word;
    double x, y;
};

// The numbered words ("w" and digits) of the preview's page that show, where they stand in CSS
// px of the page; a word that shows only in part is listed in `cut`.
void shownWords(WebKitWebView* view, std::vector<PlacedWord>& shown,
                std::vector<std::string>& cut) {
    // A word is shown only if its box lies in the text area within 0.5 px, and it is cut if it
    // overlaps the area without lying inside it. Words wholly outside go in neither list.
    const auto answer = evaluate(view, R"js((() => {
        const content = document.querySelector('.content');
        const area = content.getBoundingClientRect();
        const shown = [], cut = [];
        const walker = document.createTreeWalker(content, NodeFilter.SHOW_TEXT);
        for (let node; (node = walker.nextNode());) {
            const words = /\bw\d+\b/g;
            for (let m; (m = words.exec(node.data));) {
                const range = document.createRange();
                range.setStart(node, m.index);
                range.setEnd(node, m.index + m[0].length);
                const r = range.getBoundingClientRect();
                const inside = r.left >= area.left - 0.5 && r.right <= area.right + 0.5 &&
                               r.top >= area.top - 0.5 && r.bottom <= area.bottom + 0.5;
                const outside = r.right <= area.left || r.left >= area.right ||
                                r.bottom <= area.top || r.top >= area.bottom;
                if (inside)
                    shown.push([m[0], r.left, r.top]);
                else if (!outside)
                    cut.push(m[0]);
            }
        }
        return JSON.stringify({shown, cut});
    })())js");
    // A script error or timeout gives text that is not a JSON object, and the assertion then
    // prints that text.
    auto json = nlohmann::json::parse(answer, nullptr, false);
    ASSERT_TRUE(json.is_object()) << answer;
    for (const auto& w : json["shown"])
        shown.push_back({w[0].get<std::string>(), w[1].get<double>(), w[2].get<double>()});
    for (const auto& w : json["cut"])
        cut.push_back(w.get<std::string>());
}

// Poppler's text runs the lines of neighbouring columns together: letters belong to one word
// only when they stand side by side.
bool joined(const PopplerRectangle& a, const PopplerRectangle& b) {
    // The glyphs must share a baseline within 1 pt, the second must start less than 1 pt after the
    // first ends, and it must start to the right of the first.
    return std::abs(a.y1 - b.y1) < 1 && b.x1 - a.x2 < 1 && b.x1 > a.x1;
}

// The numbered words of a PDF page where their first glyph stands.
std::vector<PlacedWord> pdfWords(const vp::test::PdfPage& page) {
    std::vector<PlacedWord> out;
    // Both lengths are bounded, so a text longer or shorter than the glyph list never indexes past
    // either one.
    const size_t n = std::min(page.text.size(), page.glyphs.size());
    for (size_t i = 0; i < n; ++i) {
        // A 'w' that continues a joined alphanumeric run (as in "new") does not begin a numbered
        // word.
        if (page.text[i] != 'w' ||
            (i > 0 && std::isalnum(static_cast<unsigned char>(page.text[i - 1])) &&
             joined(page.glyphs[i - 1], page.glyphs[i])))
            continue;
        size_t end = i + 1;
        while (end < n && std::isdigit(static_cast<unsigned char>(page.text[end])) &&
               joined(page.glyphs[end - 1], page.glyphs[end]))
            ++end;
        // A 'w' with no joined digits after it is not a numbered word.
        if (end == i + 1)
            continue;
        out.push_back({page.text.substr(i, end - i), page.glyphs[i].x1, page.glyphs[i].y1});
        // The loop's increment then resumes right after the word's last digit.
        i = end - 1;
    }
    return out;
}

} // namespace

// The preview's page is the PDF's first page: the same words, at the same places, none cut at
// the text area's edge and none in the margins, in one and in many columns.
TEST_F(PrintPreviewSheetTest, ThePreviewShowsWhatThePDFsFirstPageHolds) {
    std::string html = "<h1>Title</h1>\n";
    int n = 0;
    // 60 paragraphs of 15 + (block × 7) mod 30 numbered words each, with a code block after blocks
    // 4, 13, 22 … and a heading after blocks 7, 20, 33, 46 and 59, so the first page holds a mix
    // of block kinds.
    for (int block = 0; block < 60; ++block) {
        html += "<p>";
        for (int i = 0; i < 15 + (block * 7) % 30; ++i)
            html += "w" + std::to_string(n++) + " ";
        html += "</p>\n";
        if (block % 9 == 4)
            html += "<pre><code>int main() {\n    return " + std::to_string(block) +
                    ";\n}\n</code></pre>\n";
        if (block % 13 == 7)
            html += "<h2>Section " + std::to_string(block) + "</h2>\n";
    }
    struct Case {
        int columns;
        bool landscape;
        double fontSize;
    } cases[] = {{1, false, 9}, {3, false, 11}, {3, true, 9}, {9, true, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.columns << " columns, landscape " << c.landscape);
        // The settings are set before the sheet is built, so the Binding hands the sheet this
        // case's values from the start.
        settings = {c.fontSize, c.columns, c.landscape, 0.5};
        PrintPreviewSheet sheet(nullptr, html, binding);
        auto& view = sheet.previewWebView();
        int shownCount = 0;
        view.onShown = [&] { ++shownCount; };
        sheet.present();
        ASSERT_TRUE(vp::test::runUntil([&] { return shownCount >= 1; }, 30s));
        vp::test::runFor(500ms); // the sheet's size reaches the page
        // The trim script runs before the words are read, so the words measured are in the state
        // the preview shows.
        evaluate(view.gobj(), vp::render::printpreviewtrim::fitScript());
        std::vector<PlacedWord> shown;
        std::vector<std::string> cut;
        shownWords(view.gobj(), shown, cut);
        EXPECT_EQ(cut, std::vector<std::string>{}) << "words cut at the text area's edge";

        vp::test::TempDir dir;
        // The exporter goes into PDFExporter::live() and the local pointer is dropped right after
        // start; the test then depends only on the completion setting `done`.
        auto exporter = std::make_shared<vp::render::PDFExporter>();
        vp::render::PDFExporter::live().insert(exporter);
        exporter->outputURL = dir / "page.pdf";
        bool done = false;
        exporter->fileCompletion =
            vp::render::PDFExporter::finishFileExport(exporter, [&](const auto& error) {
                EXPECT_FALSE(error);
                done = true;
            });
        exporter->start(html, c.columns, c.landscape, c.fontSize, 0.5);
        exporter.reset();
        ASSERT_TRUE(vp::test::runUntil([&] { return done; }, 60s));
        auto pages = vp::test::readPdfPages(dir / "page.pdf");
        // At least two pages means the document overflows the first one, so the page edge is
        // really exercised.
        ASSERT_GE(pages.size(), 2u);
        const auto printed = pdfWords(pages[0]);

        std::vector<std::string> shownNames, printedNames;
        for (const auto& w : shown)
            shownNames.push_back(w.word);
        for (const auto& w : printed)
            printedNames.push_back(w.word);
        // Both name lists are sorted so that set_difference can list the words found on only one
        // side.
        std::sort(shownNames.begin(), shownNames.end());
        std::sort(printedNames.begin(), printedNames.end());
        std::vector<std::string> onlyShown, onlyPrinted;
        std::set_difference(shownNames.begin(), shownNames.end(), printedNames.begin(),
                            printedNames.end(), std::back_inserter(onlyShown));
        std::set_difference(printedNames.begin(), printedNames.end(), shownNames.begin(),
                            shownNames.end(), std::back_inserter(onlyPrinted));
        EXPECT_EQ(onlyShown, std::vector<std::string>{}) << "shown, not on the PDF's first page";
        ASSERT_EQ(onlyPrinted, std::vector<std::string>{}) << "on the PDF's first page, not shown";
        ASSERT_GT(shown.size(), 100u);
        // One CSS px is one point. The glyph boxes stand a fixed distance below the line's top.
        std::map<std::string, PlacedWord> at;
        for (const auto& w : printed)
            at.emplace(w.word, w);
        // The offset from the first shown word is applied to every word, so only their relative
        // placement has to agree, within 1.5.
        const double dy = at.at(shown[0].word).y - shown[0].y;
        for (const auto& w : shown) {
            EXPECT_NEAR(at.at(w.word).x, w.x, 1.5) << w.word;
            EXPECT_NEAR(at.at(w.word).y - dy, w.y, 1.5) << w.word;
        }
    }
}

// Task items show as the editor shows them: a checkbox where the bullet would stand, no bullet.
TEST_F(PrintPreviewSheetTest, TaskItemsHaveACheckboxAndNoBullet) {
    const std::string html =
        "<ul>\n<li>plain item</li>\n</ul>\n<ul class=\"contains-task-list\">\n"
        "<li class=\"task-list-item\"><input class=\"task-list-item-checkbox\" disabled=\"\" "
        "type=\"checkbox\"> open task</li>\n</ul>\n";
    PrintPreviewSheet sheet(nullptr, html, binding);
    auto& view = sheet.previewWebView();
    int shown = 0;
    view.onShown = [&] { ++shown; };
    sheet.present();
    ASSERT_TRUE(vp::test::runUntil([&] { return shown >= 1; }, 30s));
    // The plain item keeps its disc bullet and the task item has none.
    EXPECT_EQ(evaluate(view.gobj(), "const items = document.querySelectorAll('li');"
                                    "getComputedStyle(items[0]).listStyleType + ' ' + "
                                    "getComputedStyle(items[1]).listStyleType"),
              "disc none");
    // The checkbox stands left of the item's text, where the plain item's bullet stands.
    EXPECT_EQ(evaluate(view.gobj(), "const box = document.querySelector('input')"
                                    ".getBoundingClientRect();"
                                    "const li = document.querySelectorAll('li')[1]"
                                    ".getBoundingClientRect();"
                                    "box.right <= li.left + 2 ? 'left of the text' : 'inside'"),
              "left of the text");
}
