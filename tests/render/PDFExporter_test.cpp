/*
 * Tests PDFExporter end to end: HTML goes into start with column, orientation, font-size and
 * margin settings, a web view lays it out, and the result arrives later on the main loop, either
 * as a written file through finishFileExport or as an in-memory PdfDocument through
 * finishDocumentExport. Each exporter is put into the live() set and the test drops its own
 * reference, so the set keeps the exporter alive until it reports and removes itself. Written
 * files are read back with poppler-based helpers to check page count and size, the order of every
 * word, glyph positions against the margins, and the shape of images. Error cases cover an ended
 * web process, unwritable or missing folders, and no output file.
 */
#include "app/render/PDFExporter.h"
#include "services/TestServer.h"
#include "support/Gui.h"
#include "support/LockedFolder.h"
#include "support/MainLoop.h"
#include "support/PdfPages.h"
#include "support/TempDir.h"

#include <algorithm>
#include <cairo.h>
#include <cctype>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <webkit/webkit.h>

using vp::render::OutputError;
using vp::render::PDFExporter;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The words of the text, in order.
std::vector<std::string> words(const std::string& text) {
    // Splits on any whitespace, so line breaks and spaces in poppler's text separate words alike.
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// Numbered words in paragraphs: "w0 w1 ...".
std::string numberedParagraphs(int count, int perParagraph = 40) {
    std::string html;
    int n = 0;
    // Word n is "wn" plus a space; for count 3 and perParagraph 2 the loop runs for p = 0 and 1 (2
    // × 2 = 4 is not below 3) and gives "<p>w0 w1 </p>\n<p>w2 </p>\n".
    for (int p = 0; p * perParagraph < count; ++p) {
        html += "<p>";
        for (int i = 0; i < perParagraph && n < count; ++i)
            html += "w" + std::to_string(n++) + " ";
        html += "</p>\n";
    }
    return html;
}

class PDFExporterTest : public testing::Test {
protected:
    // Runs initGui once for the suite, before any exporter is made.
    static void SetUpTestSuite() { vp::test::initGui(); }

    // Saves the HTML as PDF and waits for the completion; the error, if any.
    std::optional<OutputError> save(const std::string& html, const fs::path& out, int columns = 1,
                                    bool landscape = false, double fontSize = 9,
                                    double margin = 0.5,
                                    std::function<void(PDFExporter&)> whileRunning = {}) {
        // The exporter joins live() before start; once the local pointer is reset below, that set
        // is what keeps it alive.
        auto exporter = std::make_shared<PDFExporter>();
        PDFExporter::live().insert(exporter);
        exporter->outputURL = out;
        bool done = false;
        int calls = 0;
        std::optional<OutputError> result;
        exporter->fileCompletion =
            PDFExporter::finishFileExport(exporter, [&](const std::optional<OutputError>& error) {
                done = true;
                ++calls;
                result = error;
            });
        exporter->start(html, columns, landscape, fontSize, margin);
        EXPECT_FALSE(done) << "the result arrives later, never inside start";
        // whileRunning sees the exporter while this function still holds it, such as to end its
        // web process mid-export.
        if (whileRunning)
            whileRunning(*exporter);
        // Dropping the test's reference checks that the export completes with only live() holding
        // the exporter.
        exporter.reset();
        // runUntil turns the main loop until done or 60 seconds pass; the result only arrives
        // through the loop.
        EXPECT_TRUE(vp::test::runUntil([&] { return done; }, 60s));
        vp::test::runFor(200ms); // a second completion would show here
        EXPECT_EQ(calls, 1);
        // A finished exporter has removed itself from live(), whether it succeeded or failed.
        EXPECT_TRUE(PDFExporter::live().empty());
        return result;
    }

    vp::test::TempDir dir;
};

} // namespace

TEST_F(PDFExporterTest, ShortContentIsOneLetterPageWithSelectableText) {
    auto out = dir / "short.pdf";
    // save returns no error on success; 612 × 792 points is US Letter at 72 points per inch.
    ASSERT_FALSE(save("<h1>Title</h1>\n<p>Short text.</p>\n", out));
    auto pages = vp::test::readPdfPages(out);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_DOUBLE_EQ(pages[0].width, 612);
    EXPECT_DOUBLE_EQ(pages[0].height, 792);
    // The text is selectable: poppler reads the words back, in order.
    EXPECT_EQ(words(pages[0].text), (std::vector<std::string>{"Title", "Short", "text."}));
}

TEST_F(PDFExporterTest, LandscapePagesAreWide) {
    auto out = dir / "wide.pdf";
    ASSERT_FALSE(save("<p>Wide</p>", out, 1, true));
    auto pages = vp::test::readPdfPages(out);
    ASSERT_EQ(pages.size(), 1u);
    // Landscape swaps the two sides.
    EXPECT_DOUBLE_EQ(pages[0].width, 792);
    EXPECT_DOUBLE_EQ(pages[0].height, 612);
}

TEST_F(PDFExporterTest, TwoAndAHalfPageHeightsMakeThreePages) {
    // 2.5 × 792 in all, with the 48 px padding above and below.
    auto out = dir / "tall.pdf";
    // 1884 + 96 of padding = 1980 = 2.5 × 792, so the content needs a third page, and the last
    // paragraph lands on it.
    ASSERT_FALSE(save("<div style=\"height: 1884px\"></div><p>End</p>", out));
    auto pages = vp::test::readPdfPages(out);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_NE(pages[2].text.find("End"), std::string::npos);
}

TEST_F(PDFExporterTest, LongTextKeepsEveryWordInOrderAndNoLineIsCut) {
    auto out = dir / "long.pdf";
    const int count = 3000;
    ASSERT_FALSE(save(numberedParagraphs(count), out));
    auto pages = vp::test::readPdfPages(out);
    // 3000 words at 40 per paragraph run past two pages.
    ASSERT_GE(pages.size(), 3u);
    std::vector<std::string> all;
    for (const auto& page : pages) {
        auto w = words(page.text);
        all.insert(all.end(), w.begin(), w.end());
        // Every glyph lies inside the page, clear of its edges.
        for (const auto& g : page.glyphs)
            if (g.x2 > g.x1) {
                // Entries with x2 ≤ x1 have no width and are passed over; keeping every other
                // glyph 20 points from the top and bottom edges means no line is split across a
                // page break.
                EXPECT_GE(g.y1, 20) << w.front();
                EXPECT_LE(g.y2, page.height - 20) << w.front();
            }
    }
    // Every word appears once and in order, so nothing is lost or repeated at page breaks.
    ASSERT_EQ(all.size(), static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(all[i], "w" + std::to_string(i));
}

TEST_F(PDFExporterTest, ThreeColumnsFlowOnToFivePagesWithEveryWordInOrder) {
    auto out = dir / "columns.pdf";
    const int count = 1700;
    // 1700 words in paragraphs of 20, set in three columns, fill exactly five Letter pages.
    ASSERT_FALSE(save(numberedParagraphs(count, 20), out, 3));
    auto pages = vp::test::readPdfPages(out);
    // Setting VP_KEEP_PDF to a path keeps a copy of the output for inspection.
    if (getenv("VP_KEEP_PDF"))
        fs::copy_file(out, getenv("VP_KEEP_PDF"), fs::copy_options::overwrite_existing);
    ASSERT_EQ(pages.size(), 5u);
    // Read column by column: with narrow gaps poppler's text joins the columns' lines. The
    // half-inch margin is 48 points, the 18 pt gap 24 (one CSS px is one point).
    std::vector<std::string> all;
    for (const auto& page : pages) {
        EXPECT_DOUBLE_EQ(page.width, 612);
        // With a 48-point margin and 24-point gaps on a 612-point page, each column is (612 − 96 −
        // 48) / 3 = 156 points wide.
        auto placed = vp::test::numberedWordsByColumn(page, 48, 24, 3);
        if (&page != &pages.back()) {
            // Every page before the last holds more than 250 words, so columns are filled before
            // the text flows on.
            EXPECT_GT(placed.size(), 250u) << "the columns of every page but the last are filled";
        }
        for (const auto& p : placed) {
            // A negative column marks a word whose x falls in no column.
            EXPECT_GE(p.column, 0) << p.word << " between the columns at x " << p.x;
            all.push_back(p.word);
        }
    }
    ASSERT_EQ(all.size(), static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(all[i], "w" + std::to_string(i));
}

TEST_F(PDFExporterTest, MarginAndFontSizeShowInTheTextPositions) {
    // One CSS px is one point: the body's padding of margin × 72 pt (× 4/3 px) is where the text
    // starts.
    struct Case {
        double margin, fontSize;
    } cases[] = {{0.5, 9}, {1.0, 9}, {0.5, 14}};
    std::vector<vp::test::PdfPage> firsts;
    // The same file name is reused; each case reads its PDF back before the next one overwrites
    // it.
    for (const auto& c : cases) {
        auto out = dir / "m.pdf";
        ASSERT_FALSE(save("<p>HHHH</p>", out, 1, false, c.fontSize, c.margin));
        auto pages = vp::test::readPdfPages(out);
        ASSERT_EQ(pages.size(), 1u);
        ASSERT_FALSE(pages[0].glyphs.empty());
        // The first glyph starts at the margin: margin × 72 pt × 4/3 px, one point per px, so 0.5
        // in gives 48 and 1.0 in gives 96.
        EXPECT_NEAR(pages[0].glyphs[0].x1, c.margin * 96, 1.5) << c.margin;
        firsts.push_back(pages[0]);
    }
    // The distance between the first two glyphs of "HHHH" is one letter's advance, which grows
    // with the font size.
    auto advance = [](const vp::test::PdfPage& p) { return p.glyphs[1].x1 - p.glyphs[0].x1; };
    // 9 pt is 12 px, drawn 12 points wide per em.
    EXPECT_NEAR(advance(firsts[2]) / advance(firsts[0]), 14.0 / 9.0, 0.05);
}

TEST_F(PDFExporterTest, AnEndedWebProcessReportsOnceAndLeavesTheSet) {
    auto out = dir / "killed.pdf";
    // The web process is ended right after start, while 2000 words are still being laid out.
    auto error = save(numberedParagraphs(2000), out, 1, false, 9, 0.5, [](PDFExporter& exporter) {
        ASSERT_NE(exporter.webView(), nullptr);
        webkit_web_view_terminate_web_process(exporter.webView());
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message,
              "PDF generation failed: the rendering process was terminated. The document may be "
              "too large — try removing large images.");
    // A failed export leaves no file behind.
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(PDFExporterTest, AFolderThatCannotBeWrittenReportsTheWriteError) {
    // LockedFolder makes a folder this process cannot write to; where that is not possible, the
    // test is skipped.
    vp::test::LockedFolder folder(dir / "locked");
    if (!folder.locked())
        GTEST_SKIP() << "no way to lock a folder against this process here";
    auto error = save("<p>x</p>", folder.path() / "out.pdf");
    ASSERT_TRUE(error);
    // The error message names the file that could not be written.
    EXPECT_NE(error->message.find("out.pdf"), std::string::npos) << error->message;
    EXPECT_FALSE(fs::exists(folder.path() / "out.pdf"));
    EXPECT_TRUE(fs::is_empty(folder.path())) << "no temporary file is left behind";
}

TEST_F(PDFExporterTest, AMissingFolderReportsTheWriteError) {
    // The parent folder does not exist, and the error again names the file.
    auto error = save("<p>x</p>", dir / "no-such-folder" / "out.pdf");
    ASSERT_TRUE(error);
    EXPECT_NE(error->message.find("out.pdf"), std::string::npos) << error->message;
}

TEST_F(PDFExporterTest, NoOutputFile) {
    auto exporter = std::make_shared<PDFExporter>();
    PDFExporter::live().insert(exporter);
    // The outer optional records that the callback ran; the inner one holds the error, which must
    // be set.
    std::optional<std::optional<OutputError>> result;
    // outputURL is never set, so the export fails with the no-output-file message.
    exporter->fileCompletion = PDFExporter::finishFileExport(exporter, [&](auto e) { result = e; });
    exporter->start("<p>x</p>", 1, false, 9, 0.5);
    exporter.reset();
    ASSERT_TRUE(vp::test::runUntil([&] { return result.has_value(); }, 60s));
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->message, "PDF generation failed: no output file was specified.");
    EXPECT_TRUE(PDFExporter::live().empty());
}

TEST_F(PDFExporterTest, DocumentCompletionDeliversThePDF) {
    auto exporter = std::make_shared<PDFExporter>();
    PDFExporter::live().insert(exporter);
    std::optional<PDFExporter::Result> result;
    // finishDocumentExport hands the PDF over in memory instead of writing a file.
    exporter->documentCompletion =
        PDFExporter::finishDocumentExport(exporter, [&](const auto& r) { result = r; });
    exporter->start("<p>x</p>", 2, true, 9, 0.5);
    exporter.reset();
    ASSERT_TRUE(vp::test::runUntil([&] { return result.has_value(); }, 60s));
    // Result is a variant; get_if finds the document alternative, which must also be non-null.
    auto* document = std::get_if<std::shared_ptr<const vp::render::PdfDocument>>(&*result);
    ASSERT_TRUE(document && *document);
    EXPECT_EQ((*document)->pageCount, 1);
    // rfind at position 0 checks that the data starts with the %PDF header.
    EXPECT_EQ((*document)->data.rfind("%PDF", 0), 0u);
    EXPECT_TRUE(PDFExporter::live().empty());
}

TEST_F(PDFExporterTest, SixtyPagesOfTextKeepEveryWordInOrderAndNoLineCrossesAPageEdge) {
    auto out = dir / "sixty.pdf";
    // 20000 words give about sixty pages; the 50 to 70 range allows some spread in layout.
    const int count = 20000;
    ASSERT_FALSE(save(numberedParagraphs(count), out));
    auto pages = vp::test::readPdfPages(out);
    EXPECT_GE(pages.size(), 50u);
    EXPECT_LE(pages.size(), 70u);
    std::vector<std::string> all;
    for (size_t p = 0; p < pages.size(); ++p) {
        auto w = words(pages[p].text);
        all.insert(all.end(), w.begin(), w.end());
        // The text area lies inside the 48 pt margin (0.5 in of 72 pt at 4/3 px per pt); each
        // glyph's em square (12 pt around the middle of its box) stays inside it.
        for (const auto& g : pages[p].glyphs)
            if (g.x2 > g.x1) {
                // ASSERT stops at the first glyph out of bounds instead of reporting every one of
                // thousands.
                const double middle = (g.y1 + g.y2) / 2;
                ASSERT_GE(middle - 6, 48) << "page " << p;
                ASSERT_LE(middle + 6, pages[p].height - 48) << "page " << p;
            }
    }
    ASSERT_EQ(all.size(), static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(all[i], "w" + std::to_string(i));
}

TEST_F(PDFExporterTest, ContentReachingPastThePageKeepsTheScaleAndEveryWord) {
    // A cell of 400 x's with nowhere to break and a block placed at 900 px, past the 612-point
    // page, both reach beyond the text area.
    const std::string cases[] = {
        "<table><tr><td>" + std::string(400, 'x') + "</td></tr></table>\n",
        "<div style=\"position: absolute; left: 900px\">far</div>\n",
    };
    for (const auto& wide : cases) {
        SCOPED_TRACE(wide.substr(0, 40));
        auto out = dir / "wide.pdf";
        const int count = 3000;
        ASSERT_FALSE(save(wide + numberedParagraphs(count), out));
        auto pages = vp::test::readPdfPages(out);
        ASSERT_GE(pages.size(), 3u);
        std::vector<std::string> all;
        for (const auto& page : pages) {
            auto w = words(page.text);
            // Only numbered words are kept, so the run of x's and "far" stay out of the order
            // check.
            for (const auto& word : w)
                if (word[0] == 'w')
                    all.push_back(word);
            for (const auto& g : page.glyphs)
                if (g.x2 > g.x1) {
                    const double middle = (g.y1 + g.y2) / 2;
                    ASSERT_GE(middle, 48);
                    ASSERT_LE(middle, page.height - 48);
                }
        }
        ASSERT_EQ(all.size(), static_cast<size_t>(count));
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(all[i], "w" + std::to_string(i));
        // One CSS px is still one point: the paragraphs start at the margin.
        auto at = pages[0].text.find("w0 ");
        // The position of "w0 " in the text is used as an index into glyphs, as in the glyph loop
        // of the wide-content test.
        ASSERT_LT(at, pages[0].glyphs.size());
        // Content wider than the page does not shrink the layout: the paragraphs still start at 48
        // points.
        EXPECT_NEAR(pages[0].glyphs[at].x1, 48, 1.5);
        // Lines keep their 19.2 pt pitch (12 px × 1.6).
        auto next = pages[0].text.find("\nw", at);
        // The next line is found as a newline followed by "w"; next + 1 is that line's first
        // glyph.
        ASSERT_LT(next + 1, pages[0].glyphs.size());
        EXPECT_NEAR(pages[0].glyphs[next + 1].y1 - pages[0].glyphs[at].y1, 19.2, 0.5);
    }
}

namespace {

// A PNG of the given size as a data: URI.
std::string pngDataURI(int width, int height) {
    // An RGB24 surface painted one colour; only its size matters to the tests.
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.2, 0.4, 0.8);
    cairo_paint(cr);
    cairo_destroy(cr);
    std::string png;
    // Cairo hands the PNG bytes in pieces to the callback, which appends each to the string passed
    // as its closure.
    cairo_surface_write_to_png_stream(
        surface,
        [](void* out, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    cairo_surface_destroy(surface);
    // g_base64_encode returns a new string, freed once it is copied into the URI.
    gchar* base64 = g_base64_encode(reinterpret_cast<const guchar*>(png.data()), png.size());
    std::string uri = std::string("data:image/png;base64,") + base64;
    g_free(base64);
    return uri;
}

} // namespace

// What is wider than a column (a long code line, a long URL, a table of many columns, a wide
// image) wraps, breaks or shrinks into it: every word is printed and nothing leaves the text area.
TEST_F(PDFExporterTest, WideContentStaysInsideTheTextAreaWithEveryWord) {
    // The code line is four spaces of indent, then "c0,", "c1," and so on, each followed by a
    // space, until it reaches 200 characters with no line break.
    std::string code = "    ";
    std::vector<std::string> codeWords;
    for (int i = 0; code.size() < 200; ++i) {
        codeWords.push_back("c" + std::to_string(i) + ",");
        code += codeWords.back() + " ";
    }
    std::string url = "https://example.test/";
    // The URL grows by "seg" plus its current length until it is at least 300 characters, with no
    // spaces to break at.
    while (url.size() < 300)
        url += "seg" + std::to_string(url.size());
    std::string table = "<table><thead><tr>";
    std::vector<std::string> cells;
    // Fifteen header and fifteen body cells make a table wider than any column; the body texts are
    // kept for the letter count below.
    for (int c = 0; c < 15; ++c)
        table += "<th>head" + std::to_string(c) + "</th>";
    table += "</tr></thead><tbody><tr>";
    for (int c = 0; c < 15; ++c) {
        cells.push_back("cell" + std::to_string(c) + "value");
        table += "<td>" + cells.back() + "</td>";
    }
    table += "</tr></tbody></table>\n";
    const std::string html = "<p>Before the code.</p>\n<pre><code class=\"language-js\">" + code +
                             "\n</code></pre>\n" + table + "<p><a href=\"" + url + "\">" + url +
                             "</a></p>\n<p><img src=\"" + pngDataURI(1600, 200) +
                             "\" alt=\"wide\"></p>\n<p>After the image.</p>\n";

    struct Case {
        int columns;
        bool landscape;
    } cases[] = {{1, false}, {1, true}, {3, false}, {3, true}};
    // Each layout is tried: one or three columns, portrait or landscape.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.columns << " columns, landscape " << c.landscape);
        auto out = dir / "wide-content.pdf";
        ASSERT_FALSE(save(html, out, c.columns, c.landscape));
        auto pages = vp::test::readPdfPages(out);
        ASSERT_FALSE(pages.empty());
        std::string text, dense;
        for (const auto& page : pages) {
            text += page.text + "\n";
            dense += vp::test::denseTextByColumn(page, c.columns);
            // The half-inch margin is 48 points on every side.
            for (size_t i = 0; i < page.glyphs.size(); ++i) {
                const auto& g = page.glyphs[i];
                if (g.x2 <= g.x1)
                    continue;
                // ch names the glyph in failure messages, taken from the text at the same index,
                // or '?' past its end.
                const char ch = i < page.text.size() ? page.text[i] : '?';
                // One point of slack on each side allows for rounding; across, the whole box must
                // be inside, down, its middle.
                ASSERT_GE(g.x1, 48 - 1) << "'" << ch << "'";
                ASSERT_LE(g.x2, page.width - 48 + 1) << "'" << ch << "'";
                const double middle = (g.y1 + g.y2) / 2;
                ASSERT_GE(middle, 48) << "'" << ch << "'";
                ASSERT_LE(middle, page.height - 48) << "'" << ch << "'";
            }
        }
        const auto all = words(text);
        // Each code word must be printed whole, so the long line wraps at its spaces.
        for (const auto& w : codeWords)
            EXPECT_TRUE(std::find(all.begin(), all.end(), w) != all.end()) << w;
        // A wrapped cell's word breaks within itself and its pieces interleave with the next
        // cells' in the text: every letter of the table is printed.
        std::map<char, int> printed, written;
        // Counts each character printed and each written in the table cells; printed can exceed
        // written because the dense text also holds all the other content.
        for (char ch : dense)
            ++printed[ch];
        for (int h = 0; h < 15; ++h)
            for (char ch : "head" + std::to_string(h))
                ++written[ch];
        for (const auto& cell : cells)
            for (char ch : cell)
                ++written[ch];
        for (const auto& [ch, count] : written)
            EXPECT_GE(printed[ch], count) << "'" << ch << "'";
        // The URL is searched in the dense text, where its broken pieces are joined again.
        EXPECT_NE(dense.find(url), std::string::npos) << "the whole URL";
        EXPECT_NE(text.find("After the image."), std::string::npos);

        // The image keeps its 8:1 shape inside the text area.
        gchar* uri = g_filename_to_uri(out.c_str(), nullptr, nullptr);
        // Poppler's image mapping gives the area of each image placed on a page.
        PopplerDocument* document = poppler_document_new_from_file(uri, nullptr, nullptr);
        g_free(uri);
        ASSERT_TRUE(document);
        int images = 0;
        for (int p = 0; p < poppler_document_get_n_pages(document); ++p) {
            PopplerPage* page = poppler_document_get_page(document, p);
            double width = 0, height = 0;
            poppler_page_get_size(page, &width, &height);
            GList* mapping = poppler_page_get_image_mapping(page);
            for (GList* item = mapping; item; item = item->next) {
                const auto& area = static_cast<PopplerImageMapping*>(item->data)->area;
                ++images;
                // Poppler gives the area in whole points.
                EXPECT_NEAR((area.x2 - area.x1) / (area.y2 - area.y1), 8.0, 0.4);
                EXPECT_GE(area.x1, 48 - 1);
                EXPECT_LE(area.x2, width - 48 + 1);
            }
            poppler_page_free_image_mapping(mapping);
            g_object_unref(page);
        }
        g_object_unref(document);
        // The image is placed exactly once across all pages.
        EXPECT_EQ(images, 1);
    }
}

// A web image prints as the editor's labelled mark, and the page asks nothing of the network.
TEST_F(PDFExporterTest, WebImagesPrintAsTheEditorsLabelledMarkAndLoadNothing) {
    // TestServer records each request it receives, so an empty record shows nothing was fetched.
    vp::test::TestServer server;
    const std::string html =
        "<ul>\n<li>plain item</li>\n</ul>\n"
        "<ul class=\"contains-task-list\">\n"
        "<li class=\"task-list-item\"><input class=\"task-list-item-checkbox\" disabled=\"\" "
        "type=\"checkbox\"> open task</li>\n"
        "<li class=\"task-list-item\"><input class=\"task-list-item-checkbox\" checked=\"\" "
        "disabled=\"\" type=\"checkbox\"> done task</li>\n</ul>\n"
        "<p><img src=\"" +
        server.url() + "/web.png\" alt=\"web picture\"> and <img src=\"" + server.url() +
        "/bare.png\" alt=\"\"></p>\n";
    auto out = dir / "tasks.pdf";
    // The page also has task-list checkboxes as the bridge writes them, next to a plain list.
    ASSERT_FALSE(save(html, out));
    auto pages = vp::test::readPdfPages(out);
    ASSERT_EQ(pages.size(), 1u);
    const auto& text = pages[0].text;
    EXPECT_NE(text.find("web picture"), std::string::npos) << text;
    // An image with an empty alt prints its URL instead.
    EXPECT_NE(text.find(server.url() + "/bare.png"), std::string::npos) << text;
    // The message reads front() only when the check fails, that is, when a request exists.
    EXPECT_TRUE(server.requests.empty()) << server.requests.front().path;
    // The texts of every list item, with or without a checkbox, are printed.
    for (const char* words : {"plain item", "open task", "done task"})
        EXPECT_NE(text.find(words), std::string::npos) << words;
}
