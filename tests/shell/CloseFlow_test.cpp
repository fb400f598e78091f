// The close flow with real documents on real files, its questions answered by
// the test instead of dialogs.
#include "app/document/Document.h"
#include "app/document/MarkdownDocument.h"
#include "app/platform/MainQueue.h"
#include "app/shell/CloseFlow.h"
#include "support/Gui.h"
#include "support/MainLoop.h"
#include "support/TempDir.h"

#include <deque>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using vp::Document;
using vp::documentdialogs::CloseAnswer;
using vp::documentdialogs::ConflictAnswer;
using vp::shell::CloseFlow;
using vp::test::readFile;
using vp::test::runUntil;
using vp::test::writeFile;

namespace {

// Records every question and keeps its answer callback until the test answers.
class AnsweringPrompter : public vp::shell::ClosePrompter {
public:
    // One record per question, appended in the order the flow asks.
    struct Question {
        std::string kind; // "save", "conflict" or "location"
        std::string name;
        std::string reason;
    };
    // Kept public so tests can read and clear it between cases.
    std::vector<Question> asked;

    // Records the question and keeps its callback. A second save question before an answer
    // replaces the kept callback.
    void askToSave(const Document& document, const std::string& reason,
                   std::function<void(CloseAnswer)> done) override {
        asked.push_back({"save", document.displayName(), reason});
        saveAnswer_ = std::move(done);
    }
    void askAboutConflict(const Document& document,
                          std::function<void(ConflictAnswer)> done) override {
        asked.push_back({"conflict", document.displayName(), {}});
        conflictAnswer_ = std::move(done);
    }
    void
    chooseSaveLocation(const std::string& suggestedName,
                       const std::optional<std::filesystem::path>&,
                       std::function<void(std::optional<std::filesystem::path>)> done) override {
        asked.push_back({"location", suggestedName, {}});
        locationAnswer_ = std::move(done);
    }

    // Each answers the question asked last.
    void answer(CloseAnswer a) { std::exchange(saveAnswer_, {})(a); }
    // std::exchange empties the kept callback before calling it. A callback that asks again, as
    // the flow does after a failed Save As, can then store its new callback without it being
    // cleared afterward. Answering when nothing is pending calls an empty std::function, which
    // throws std::bad_function_call.
    void answer(ConflictAnswer a) { std::exchange(conflictAnswer_, {})(a); }
    void answer(std::optional<std::filesystem::path> place) {
        std::exchange(locationAnswer_, {})(place);
    }

    // True once at least `count` questions have been asked in total. It waits up to 5 seconds of
    // main-loop turns.
    bool waitForQuestion(size_t count) {
        return runUntil([&] { return asked.size() >= count; }, 5s);
    }

private:
    std::function<void(CloseAnswer)> saveAnswer_;
    std::function<void(ConflictAnswer)> conflictAnswer_;
    std::function<void(std::optional<std::filesystem::path>)> locationAnswer_;
};

// Another editor's save: a new file renamed over the old one.
void saveFromAnotherProgram(const std::filesystem::path& path, const std::string& text) {
    // The new text goes to a hidden sibling file, which is then renamed over the path, so the path
    // names a different file from the one the document opened.
    auto tmp = path.parent_path() / (".other-" + path.filename().string());
    writeFile(tmp, text);
    std::filesystem::rename(tmp, path);
}

// Each test gets its own temporary folder, flow, prompter and result.
class CloseFlowTest : public testing::Test {
protected:
    static void SetUpTestSuite() { vp::test::initGui(); }

    // std::get throws if Document::open returned its other alternative instead of a document.
    std::shared_ptr<Document> openFile(const std::string& name, const std::string& text) {
        writeFile(dir / name, text);
        auto opened = Document::open(dir / name, vp::document::MarkdownDocument::codec());
        return std::get<std::shared_ptr<Document>>(opened);
    }
    // Starts closing; the answer lands in `result` once there is one.
    void close(const std::shared_ptr<Document>& document) {
        // Cleared first, so an answer left over from a previous close is never taken for this one.
        result.reset();
        flow.closeDocument(document, prompter, [this](bool close) { result = close; });
    }
    bool waitForResult() {
        return runUntil([&] { return result.has_value(); }, 5s);
    }

    vp::test::TempDir dir;
    CloseFlow flow;
    AnsweringPrompter prompter;
    std::optional<bool> result;
};

} // namespace

// An untitled page and a file matching the disk both close with true and no question.
TEST_F(CloseFlowTest, WithoutEditsADocumentClosesWithoutAQuestion) {
    close(Document::makeUntitled("welcome", vp::document::MarkdownDocument::codec()));
    ASSERT_TRUE(waitForResult());
    EXPECT_TRUE(*result);
    close(openFile("clean.md", "as on disk\n"));
    ASSERT_TRUE(waitForResult());
    EXPECT_TRUE(*result);
    EXPECT_TRUE(prompter.asked.empty());
}

TEST_F(CloseFlowTest, EditsOfAFileAreSavedInPlaceWithoutAQuestion) {
    auto doc = openFile("notes.md", "saved\n");
    doc->setText("saved\nedited");
    close(doc);
    // The document counts as closing while its save is under way, and stops counting once the
    // result arrives.
    EXPECT_TRUE(flow.isClosing(*doc));
    ASSERT_TRUE(waitForResult());
    EXPECT_TRUE(*result);
    EXPECT_FALSE(flow.isClosing(*doc));
    EXPECT_TRUE(prompter.asked.empty());
    EXPECT_EQ(readFile(dir / "notes.md"), "saved\nedited");
    EXPECT_FALSE(doc->isEdited());
}

TEST_F(CloseFlowTest, KeysStillOnTheirWayFromTheEditorAreSavedBeforeClosing) {
    // A clean file whose last keys arrive only while the close settles the editor.
    auto doc = openFile("late.md", "saved\n");
    // The settler runs before the close decides anything. Here it delivers the last edit on a
    // later main-queue turn and only then lets the close go on.
    doc->setSettler([doc](std::function<void()> then) {
        vp::mainqueue::async([doc, then = std::move(then)] {
            doc->setText("saved\nlast keys");
            then();
        });
    });
    close(doc);
    ASSERT_TRUE(waitForResult());
    EXPECT_TRUE(*result);
    // The late edit makes the clean file edited, so it is saved in place before closing.
    EXPECT_EQ(readFile(dir / "late.md"), "saved\nlast keys");

    // Untitled: the late keys make it edited, so the person is asked.
    auto untitled = Document::makeUntitled("welcome", vp::document::MarkdownDocument::codec());
    // A settler that edits and continues synchronously also counts: the untitled page becomes
    // edited, so a save question follows.
    untitled->setSettler([untitled](std::function<void()> then) {
        untitled->setText("welcome, typed");
        then();
    });
    close(untitled);
    ASSERT_TRUE(prompter.waitForQuestion(1));
    EXPECT_EQ(prompter.asked[0].kind, "save");
    prompter.answer(CloseAnswer::cancel);
    ASSERT_TRUE(waitForResult());
    EXPECT_FALSE(*result);
}

TEST_F(CloseFlowTest, AnEditedUntitledDocumentAsksAndFollowsTheAnswer) {
    struct Case {
        const char* label;
        CloseAnswer answer;
        std::optional<const char*> place; // the chosen file, when Save As… asks where
        bool closes;
    };
    // In the last case an empty place stands for a chooser closed without a choice, which is
    // passed as nullopt and cancels the close.
    const Case cases[] = {
        {"cancel", CloseAnswer::cancel, std::nullopt, false},
        {"discard", CloseAnswer::discard, std::nullopt, true},
        {"save", CloseAnswer::save, "kept.md", true},
        {"save, then no place chosen", CloseAnswer::save, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        prompter.asked.clear();
        auto doc = Document::makeUntitled("welcome", vp::document::MarkdownDocument::codec());
        doc->setText("welcome, edited");
        close(doc);
        ASSERT_TRUE(prompter.waitForQuestion(1));
        EXPECT_EQ(prompter.asked[0].kind, "save");
        EXPECT_EQ(prompter.asked[0].name, "Untitled");
        EXPECT_EQ(prompter.asked[0].reason, CloseFlow::kUntitledReason);
        // Nothing is decided until the question is answered.
        EXPECT_FALSE(result) << "closed before the answer";
        prompter.answer(c.answer);
        // Only Save asks where to save, suggesting the display name plus ".md".
        if (c.answer == CloseAnswer::save) {
            ASSERT_TRUE(prompter.waitForQuestion(2));
            EXPECT_EQ(prompter.asked[1].kind, "location");
            EXPECT_EQ(prompter.asked[1].name, "Untitled.md");
            std::string place = *c.place;
            prompter.answer(place.empty() ? std::nullopt : std::optional(dir / place));
        }
        ASSERT_TRUE(waitForResult());
        EXPECT_EQ(*result, c.closes);
        // Worked through the cases: cancel and save-without-place stay open and edited; discard
        // closes but leaves the edits in the document; save with a place writes the file and
        // clears the edited flag.
        EXPECT_EQ(doc->isEdited(), !c.closes || c.answer == CloseAnswer::discard);
        if (c.place && !std::string(*c.place).empty()) {
            EXPECT_EQ(readFile(dir / *c.place), "welcome, edited");
            EXPECT_EQ(doc->location(), dir / *c.place);
        }
        EXPECT_EQ(prompter.asked.size(), c.answer == CloseAnswer::save ? 2u : 1u);
    }
}

TEST_F(CloseFlowTest, AFileChangedByAnotherProgramIsReplacedOnlyWhenThePersonSaysSo) {
    struct Case {
        const char* label;
        ConflictAnswer answer;
        bool closes;
        const char* onDisk;
    };
    const Case cases[] = {
        {"cancel keeps the page and the edits", ConflictAnswer::cancel, false, "theirs\n"},
        {"don't save closes without saving", ConflictAnswer::discard, true, "theirs\n"},
        {"save anyway replaces their version", ConflictAnswer::overwrite, true, "base\nmine"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        prompter.asked.clear();
        auto doc = openFile("shared.md", "base\n");
        doc->setText("base\nmine");
        // Replacing the file after the edit makes the close find the disk changed, so it asks
        // about the conflict instead of saving in place.
        saveFromAnotherProgram(dir / "shared.md", "theirs\n");
        close(doc);
        ASSERT_TRUE(prompter.waitForQuestion(1));
        EXPECT_EQ(prompter.asked[0].kind, "conflict");
        EXPECT_EQ(prompter.asked[0].name, "shared.md");
        // Nothing is written to disk before the conflict is answered.
        EXPECT_EQ(readFile(dir / "shared.md"), "theirs\n") << "written before the answer";
        prompter.answer(c.answer);
        ASSERT_TRUE(waitForResult());
        EXPECT_EQ(*result, c.closes);
        EXPECT_EQ(readFile(dir / "shared.md"), c.onDisk);
        // In all three cases the document keeps its text; only the disk changes, and only for
        // overwrite.
        EXPECT_EQ(doc->text(), "base\nmine") << "the edits are the person's until the page goes";
        EXPECT_EQ(prompter.asked.size(), 1u);
    }
}

TEST_F(CloseFlowTest, AFailedSaveAsksWithTheReasonAndSaveAsThatFailsAsksAgain) {
    auto folder = dir / "gone";
    std::filesystem::create_directory(folder);
    writeFile(folder / "draft.md", "draft\n");
    auto doc = std::get<std::shared_ptr<Document>>(
        Document::open(folder / "draft.md", vp::document::MarkdownDocument::codec()));
    doc->setText("draft\nmore");
    // Removing the folder makes the in-place save fail. The save question then carries a non-empty
    // reason that differs from the untitled one.
    std::filesystem::remove_all(folder); // the folder went away: the save cannot be written
    close(doc);
    ASSERT_TRUE(prompter.waitForQuestion(1));
    EXPECT_EQ(prompter.asked[0].kind, "save");
    EXPECT_EQ(prompter.asked[0].name, "draft.md");
    EXPECT_NE(prompter.asked[0].reason, CloseFlow::kUntitledReason);
    EXPECT_FALSE(prompter.asked[0].reason.empty());

    // Save As… into another missing folder fails too: the question comes again.
    prompter.answer(CloseAnswer::save);
    ASSERT_TRUE(prompter.waitForQuestion(2));
    EXPECT_EQ(prompter.asked[1].name, "draft.md");
    prompter.answer(std::optional(dir / "nowhere" / "draft.md"));
    ASSERT_TRUE(prompter.waitForQuestion(3));
    EXPECT_EQ(prompter.asked[2].kind, "save");
    EXPECT_FALSE(result);

    // The fourth question is the place chooser again; a writable path saves the edits and the
    // close finishes with true.
    prompter.answer(CloseAnswer::save);
    ASSERT_TRUE(prompter.waitForQuestion(4));
    prompter.answer(std::optional(dir / "rescued.md"));
    ASSERT_TRUE(waitForResult());
    EXPECT_TRUE(*result);
    EXPECT_EQ(readFile(dir / "rescued.md"), "draft\nmore");
}

TEST_F(CloseFlowTest, ASecondCloseWhileOneIsAskedGetsTheSameAnswer) {
    auto doc = Document::makeUntitled("welcome", vp::document::MarkdownDocument::codec());
    doc->setText("edited");
    std::vector<bool> answers;
    // Both closes are made while the first question is pending. The second joins the first instead
    // of asking again, so both callbacks receive the one answer.
    flow.closeDocument(doc, prompter, [&](bool close) { answers.push_back(close); });
    flow.closeDocument(doc, prompter, [&](bool close) { answers.push_back(close); });
    ASSERT_TRUE(prompter.waitForQuestion(1));
    prompter.answer(CloseAnswer::discard);
    // Both answers already arrived when `answer` returned, with no main-loop turn.
    EXPECT_EQ(answers, (std::vector<bool>{true, true}));
    EXPECT_EQ(prompter.asked.size(), 1u);
}

// Quitting: the pages of every window in turn, each closed as soon as it may go.
TEST_F(CloseFlowTest, QuittingClosesPagesInTurnAndCancelStopsTheQuit) {
    // A second prompter stands for another window's dialogs, so the test can check which window
    // was asked.
    AnsweringPrompter secondWindow;
    auto saved = openFile("a.md", "a\n");
    auto untitled = Document::makeUntitled("welcome", vp::document::MarkdownDocument::codec());
    auto later = openFile("c.md", "c\n");
    // Builds a new page list each time; each page records its label in `closed` when it goes.
    auto pages = [&](std::vector<std::string>& closed) {
        auto page = [&](const std::shared_ptr<Document>& doc, vp::shell::ClosePrompter& asker,
                        std::string label) {
            return CloseFlow::Page{doc, &asker, [&closed, label] { closed.push_back(label); }};
        };
        return std::vector<CloseFlow::Page>{page(saved, prompter, "a"),
                                            page(untitled, prompter, "untitled"),
                                            page(later, secondWindow, "c")};
    };

    saved->setText("a\nedited");
    untitled->setText("edited");
    later->setText("c\nedited");
    std::vector<std::string> closed;
    std::optional<bool> quit;
    // Page "a" is saved in place and closed without asking. The untitled page asks, and cancelling
    // stops the turn before "c" is reached.
    flow.closeInTurn(pages(closed), [&](bool all) { quit = all; });
    ASSERT_TRUE(prompter.waitForQuestion(1));
    EXPECT_EQ(closed, (std::vector<std::string>{"a"}));
    EXPECT_EQ(readFile(dir / "a.md"), "a\nedited");
    prompter.answer(CloseAnswer::cancel);
    ASSERT_TRUE(runUntil([&] { return quit.has_value(); }, 5s));
    EXPECT_FALSE(*quit);
    EXPECT_EQ(closed, (std::vector<std::string>{"a"})) << "pages after the cancelled one closed";
    EXPECT_TRUE(secondWindow.asked.empty());
    // The cancelled page keeps its edits.
    EXPECT_TRUE(untitled->isEdited());

    // Asked again, the person discards the untitled edits: everything goes.
    closed.clear();
    quit.reset();
    prompter.asked.clear();
    // On the second run "a" is already saved and closes cleanly. Discarding the untitled edits
    // lets the flow go on to "c", which is saved in place without asking the second window.
    flow.closeInTurn(pages(closed), [&](bool all) { quit = all; });
    ASSERT_TRUE(prompter.waitForQuestion(1));
    prompter.answer(CloseAnswer::discard);
    ASSERT_TRUE(runUntil([&] { return quit.has_value(); }, 5s));
    EXPECT_TRUE(*quit);
    EXPECT_EQ(closed, (std::vector<std::string>{"a", "untitled", "c"}));
    EXPECT_EQ(readFile(dir / "c.md"), "c\nedited");
    EXPECT_TRUE(secondWindow.asked.empty());
}

TEST_F(CloseFlowTest, APageClosedMeanwhileIsPassedOver) {
    auto gone = Document::makeUntitled("welcome", vp::document::MarkdownDocument::codec());
    gone->setText("discarded through its own window");
    std::vector<std::string> closed;
    // The fourth field tells whether the page is still open. The page that answers false is passed
    // over, with no closer call and no question, even though it is edited; its prompter is
    // therefore never used.
    std::vector<CloseFlow::Page> pages{
        {gone, nullptr, [&] { closed.push_back("gone"); }, [] { return false; }},
        {Document::makeUntitled("welcome", vp::document::MarkdownDocument::codec()), &prompter,
         [&] { closed.push_back("kept"); }, [] { return true; }},
    };
    std::optional<bool> quit;
    flow.closeInTurn(std::move(pages), [&](bool all) { quit = all; });
    ASSERT_TRUE(runUntil([&] { return quit.has_value(); }, 5s));
    EXPECT_TRUE(*quit);
    EXPECT_EQ(closed, (std::vector<std::string>{"kept"}));
    EXPECT_TRUE(prompter.asked.empty());
}

TEST_F(CloseFlowTest, AnAnswerAfterTheFlowIsGoneIsDropped) {
    auto doc = Document::makeUntitled("welcome", vp::document::MarkdownDocument::codec());
    doc->setText("edited");
    bool answered = false;
    {
        // The flow is destroyed while its question is still pending.
        CloseFlow shortLived;
        shortLived.closeDocument(doc, prompter, [&](bool) { answered = true; });
        ASSERT_TRUE(prompter.waitForQuestion(1));
    }
    // The kept callback still runs, but the closing callback it held no longer runs once the flow
    // is gone.
    prompter.answer(CloseAnswer::discard);
    EXPECT_FALSE(answered);
}
