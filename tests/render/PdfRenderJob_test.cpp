/*
 * Tests PdfRenderJob, which takes a PdfRenderRequest of HTML, columns, orientation, font size,
 * margin and an optional output file, and later calls its callback once with a Result holding the
 * PdfDocument. When a file is given, the same bytes are written through outputQueue, a background
 * queue the test can drain. Destroying the job before its result arrives stops both the callback
 * and the write.
 */
#include "app/platform/BackgroundQueue.h"
#include "app/render/PdfRenderJob.h"
#include "support/Gui.h"
#include "support/MainLoop.h"
#include "support/PdfPages.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using vp::render::PdfDocument;
using vp::render::PdfRenderJob;
using vp::render::PdfRenderRequest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Words w0, w1 and on, in paragraphs of 40, each word followed by a space.
std::string paragraphs(int words) {
    std::string html;
    for (int n = 0; n < words;) {
        html += "<p>";
        for (int i = 0; i < 40 && n < words; ++i)
            html += "w" + std::to_string(n++) + " ";
        html += "</p>\n";
    }
    return html;
}

class PdfRenderJobTest : public testing::Test {
protected:
    static void SetUpTestSuite() { vp::test::initGui(); }
    vp::test::TempDir dir;
};

} // namespace

// Print takes the document, Save as PDF has the same document written as well; both hear once.
TEST_F(PdfRenderJobTest, PrintAndSaveGetOneResultWithTheSameDocument) {
    // No file is the Print case, a path the Save as PDF case; both go through the same checks.
    const std::optional<fs::path> files[] = {std::nullopt, dir / "saved.pdf"};
    for (const auto& file : files) {
        SCOPED_TRACE(file ? "save" : "print");
        PdfRenderJob job;
        int calls = 0;
        std::optional<PdfRenderJob::Result> result;
        // The request holds the HTML, 2 columns, portrait, 9 pt, a half-inch margin and the output
        // file.
        job.start(PdfRenderRequest{paragraphs(3000), 2, false, 9, 0.5, file},
                  [&](const PdfRenderJob::Result& r) {
                      ++calls;
                      result = r;
                  });
        EXPECT_EQ(calls, 0) << "never inside start";
        ASSERT_TRUE(vp::test::runUntil([&] { return calls > 0; }, 60s));
        // A second call would show during this extra turn of the loop.
        vp::test::runFor(200ms);
        EXPECT_EQ(calls, 1);
        auto* document = std::get_if<std::shared_ptr<const PdfDocument>>(&*result);
        ASSERT_TRUE(document && *document);
        EXPECT_GE((*document)->pageCount, 2);
        EXPECT_EQ(job.webView(), nullptr) << "the web view goes with the result";
        if (file) {
            // The file on disk holds exactly the document's bytes and the same number of pages.
            EXPECT_EQ(vp::test::readFile(*file), (*document)->data);
            EXPECT_EQ(vp::test::readPdfPages(*file).size(),
                      static_cast<size_t>((*document)->pageCount));
        }
    }
}

// A job that goes before its result (its owner went) reports nothing and writes nothing,
// whether its page is still loading or its sheets are being put on pages.
TEST_F(PdfRenderJobTest, AJobEndedBeforeItsResultReportsNothing) {
    // "loading" ends the job at once; "assembling" waits until the web view is released, after
    // layout but before the result, which 20000 words make long enough to catch.
    struct Case {
        const char* when;
        std::function<bool(const PdfRenderJob&)> reached;
    } cases[] = {
        {"loading", [](const PdfRenderJob&) { return true; }},
        {"assembling", [](const PdfRenderJob& job) { return job.webView() == nullptr; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        const auto out = dir / (std::string(c.when) + ".pdf");
        auto job = std::make_unique<PdfRenderJob>();
        bool called = false;
        job->start(PdfRenderRequest{paragraphs(20000), 1, false, 9, 0.5, out},
                   [&](const PdfRenderJob::Result&) { called = true; });
        ASSERT_TRUE(vp::test::runUntil([&] { return c.reached(*job); }, 60s));
        ASSERT_FALSE(called);
        // Destroying the job is what its owner going away looks like.
        job.reset();
        // Draining the output queue runs any write already queued, so the file check below cannot
        // pass only because a write is still pending.
        PdfRenderJob::outputQueue().drain();
        vp::test::runFor(500ms);
        EXPECT_FALSE(called);
        EXPECT_FALSE(fs::exists(out));
    }
}
