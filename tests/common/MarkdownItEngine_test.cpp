// The markdown-it engine's time budget: a render that runs past it is stopped, says so, and
// leaves the engine able to render again.
#include "common/MarkdownItEngine.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using vp::MarkdownItEngine;
using vp::test::TempDir;
using vp::test::writeFile;

namespace {

struct Made {
    std::unique_ptr<MarkdownItEngine> engine;
    std::vector<std::string> exceptions;
};

// An engine over a stand-in markdown-it whose render loops forever on "loop" and otherwise
// gives its text back in a paragraph.
void make(const TempDir& dir, Made& made, double budget) {
    writeFile(dir / "markdown-it.min.js",
              "function markdownit() { return { render: function (t) {"
              " if (t === 'loop') { for (;;) {} }"
              " if (t === 'throw') throw new Error('boom');"
              " return '<p>' + t + '</p>'; }, use: function () {} }; }");
    MarkdownItEngine::Options options;
    options.locateScript = MarkdownItEngine::scriptsIn(dir.path());
    options.logException = [&made](const std::string& d) { made.exceptions.push_back(d); };
    options.budget = [budget](size_t) { return budget; };
    made.engine = MarkdownItEngine::create(options);
}

TEST(MarkdownItEngine, ARenderPastItsBudgetIsStoppedAndTheEngineGoesOn) {
    TempDir dir;
    Made made;
    make(dir, made, 0.3);
    ASSERT_TRUE(made.engine);
    for (int round = 0; round < 2; ++round) {
        auto stopped = made.engine->renderWithinBudget("loop");
        EXPECT_TRUE(stopped.timedOut);
        EXPECT_FALSE(stopped.html);
        EXPECT_DOUBLE_EQ(stopped.budgetSeconds, 0.3);
        // The stop is not an exception of the script's own.
        EXPECT_EQ(made.exceptions, std::vector<std::string>{});

        auto next = made.engine->renderWithinBudget(std::string_view("x\0y", 3));
        EXPECT_FALSE(next.timedOut);
        EXPECT_EQ(next.html, std::optional<std::string>(std::string("<p>x\0y</p>", 10)));
    }
    auto thrown = made.engine->renderWithinBudget("throw");
    EXPECT_FALSE(thrown.timedOut);
    EXPECT_FALSE(thrown.html);
    EXPECT_EQ(made.exceptions, std::vector<std::string>{"Error: boom"});
}

TEST(MarkdownItEngine, TheBudgetGrowsWithTheText) {
    EXPECT_DOUBLE_EQ(MarkdownItEngine::timeBudget(0), 3.0);
    EXPECT_GT(MarkdownItEngine::timeBudget(20u << 20), 40.0);
    EXPECT_EQ(MarkdownItEngine::timeLimitMessage(3.24),
              "render stopped at its time limit of 3.2 s: the document is too complex to "
              "render, its text is shown unformatted");
}

} // namespace
