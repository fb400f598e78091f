/*
 * Tests the print service by printing PDFs made by the exporter to a file through GTK's print
 * operation with no dialog. Each print must complete asynchronously exactly once, clear the
 * current job afterwards, keep the page unscaled and centred, pass landscape on, and report export
 * failures or an empty document through the completion without writing a file.
 */
#include "app/render/PDFExporter.h"
#include "app/render/PrintService.h"
#include "support/Gui.h"
#include "support/MainLoop.h"
#include "support/PdfPages.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <gtkmm/printsettings.h>

using vp::render::OutputError;
using vp::render::PDFExporter;
using vp::render::PrintService;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class PrintServiceTest : public testing::Test {
protected:
    static void SetUpTestSuite() { vp::test::initGui(); }

    // The exporter's Result is either an error or a document; this helper returns the document, or
    // null on an error or when nothing arrives within 60 s.
    std::shared_ptr<const vp::render::PdfDocument> makePDF(const std::string& html,
                                                           bool landscape) {
        auto exporter = std::make_shared<PDFExporter>();
        PDFExporter::live().insert(exporter);
        std::optional<PDFExporter::Result> result;
        exporter->documentCompletion =
            PDFExporter::finishDocumentExport(exporter, [&](const auto& r) { result = r; });
        exporter->start(html, 1, landscape, 9, 0.5);
        exporter.reset();
        EXPECT_TRUE(vp::test::runUntil([&] { return result.has_value(); }, 60s));
        auto* doc = result ? std::get_if<std::shared_ptr<const vp::render::PdfDocument>>(&*result)
                           : nullptr;
        return doc ? *doc : nullptr;
    }

    // The print operation's own PDF output (GTK's file printing) to `out`, without a dialog.
    PrintService::Options toFile(const fs::path& out) {
        PrintService::Options options;
        options.showDialog = false;
        options.exportFile = out;
        return options;
    }

    // Prints and waits; the completion's error.
    std::optional<OutputError> print(const PDFExporter::Result& result, bool landscape,
                                     const PrintService::Options& o) {
        bool done = false;
        int calls = 0;
        std::optional<OutputError> error;
        PrintService::print(
            result, landscape, "Notes",
            [&](const std::optional<OutputError>& e) {
                done = true;
                ++calls;
                error = e;
            },
            o);
        // print must return before its completion runs, and after the completion the current job
        // must be cleared.
        EXPECT_FALSE(done) << "print returns before its completion";
        EXPECT_TRUE(vp::test::runUntil([&] { return done; }, 30s));
        // The short extra loop run gives a second, wrong call of the completion time to show up in
        // the count.
        vp::test::runFor(100ms);
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(PrintService::current());
        return error;
    }

    vp::test::TempDir dir;
};

} // namespace

// The source PDF is written out so its glyph positions can be compared with those of the printed
// copy.
TEST_F(PrintServiceTest, PagesArePrintedUnscaledAndInPlace) {
    auto pdf = makePDF("<p>Printed</p>", false);
    ASSERT_TRUE(pdf);
    auto source = dir / "source.pdf";
    vp::test::writeFile(source, pdf->data);
    auto out = dir / "printed.pdf";
    ASSERT_FALSE(print(pdf, false, toFile(out)));
    auto printed = vp::test::readPdfPages(out);
    auto original = vp::test::readPdfPages(source);
    ASSERT_EQ(printed.size(), 1u);
    ASSERT_EQ(original.size(), 1u);
    EXPECT_LT(printed[0].width, printed[0].height);
    ASSERT_FALSE(printed[0].glyphs.empty());
    ASSERT_FALSE(original[0].glyphs.empty());
    // Unscaled, no margin added, centred on whatever paper the printer has.
    const auto &p = printed[0].glyphs[0], &o = original[0].glyphs[0];
    // A 612×792 pt page is centred on the printer's paper, so each glyph moves by half the size
    // difference. On A4 (595.28 pt wide) that is (595.28 − 612) / 2 ≈ −8.36 pt horizontally.
    EXPECT_NEAR(p.x1, o.x1 + (printed[0].width - 612) / 2, 0.5);
    EXPECT_NEAR(p.y1, o.y1 + (printed[0].height - 792) / 2, 0.5);
}

TEST_F(PrintServiceTest, LandscapeIsPassedOn) {
    auto pdf = makePDF("<p>Wide</p>", true);
    ASSERT_TRUE(pdf);
    auto out = dir / "wide.pdf";
    ASSERT_FALSE(print(pdf, true, toFile(out)));
    auto printed = vp::test::readPdfPages(out);
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_GT(printed[0].width, printed[0].height);
}

TEST_F(PrintServiceTest, FailuresReachTheCompletionWithoutADialog) {
    // An export error passed as the Result reaches the completion with its own message.
    auto terminated = vp::render::makeError(vp::render::PDFExportError::contentProcessTerminated);
    auto error = print(terminated, false, toFile(dir / "x.pdf"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, terminated.message);

    // A document with no pages fails with its own message, and neither failure creates the output
    // file.
    auto empty = std::make_shared<vp::render::PdfDocument>();
    error =
        print(std::shared_ptr<const vp::render::PdfDocument>(empty), false, toFile(dir / "y.pdf"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->message, "The document has no pages to print.");
    EXPECT_FALSE(fs::exists(dir / "x.pdf"));
    EXPECT_FALSE(fs::exists(dir / "y.pdf"));
}

TEST_F(PrintServiceTest, TheRunningJobIsHeldUntilItEnds) {
    auto pdf = makePDF("<p>x</p>", false);
    ASSERT_TRUE(pdf);
    bool done = false;
    PrintService::print(
        pdf, false, "Job", [&](auto) { done = true; }, toFile(dir / "held.pdf"));
    // current() holds the job while it runs and is cleared once the completion has fired.
    EXPECT_TRUE(PrintService::current());
    ASSERT_TRUE(vp::test::runUntil([&] { return done; }, 30s));
    EXPECT_FALSE(PrintService::current());
}
