/*
 * Exercises Document: open keeps the bytes and refuses files that are not text, the title gains "•
 * " while edited, and an autosave follows a quiet moment after the last edit. A text source is
 * asked only when the text is needed, untitled documents stay unsaved, a save refuses to overwrite
 * another program's change unless forced, a failed save keeps the text, and saveAs, revert and
 * edits during a save behave as shown. Saves finish on the main loop, so each test spins runUntil
 * or runFor and watches the document's signals.
 */
#include "app/platform/Document.h"
#include "support/MainLoop.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <thread>

using namespace vp;
using vp::test::runUntil;
using vp::test::TempDir;

namespace {

// Records the failure and returns null; callers then ASSERT_TRUE on the pointer.
std::shared_ptr<Document> openOrFail(const std::filesystem::path& path) {
    auto result = Document::open(path);
    if (auto* error = std::get_if<atomicfile::FileError>(&result)) {
        ADD_FAILURE() << error->message;
        return nullptr;
    }
    return std::get<std::shared_ptr<Document>>(result);
}

// Another program's save: a new modification time even within the same clock tick.
void externalWrite(const std::filesystem::path& path, const std::string& text) {
    // The 20 ms pause makes the external write's modification time differ from the one the
    // document saw at open.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    vp::test::writeFile(path, text);
}

} // namespace

TEST(Document, FilesThatAreNotTextOpenNothingAndStayAsTheyWere) {
    TempDir dir;
    // These Latin-1 bytes are not valid UTF-8, so open must fail, name the file and leave it byte
    // for byte.
    const std::string latin1 = "caf\xe9 cr\xe8me\n";
    vp::test::writeFile(dir / "latin1.md", latin1);
    std::filesystem::create_directory(dir / "folder.md");
    for (const char* name : {"latin1.md", "folder.md", "missing.md"}) {
        auto result = Document::open(dir / name);
        ASSERT_TRUE(std::holds_alternative<atomicfile::FileError>(result)) << name;
        EXPECT_NE(std::get<atomicfile::FileError>(result).message.find(name), std::string::npos) << name;
    }
    EXPECT_EQ(vp::test::readFile(dir / "latin1.md"), latin1);
}

TEST(Document, OpensBytesUnchangedAndAutosavesAMomentAfterTheLastEdit) {
    TempDir dir;
    auto path = dir / "notes.md";
    vp::test::writeFile(path, "line\r\ntrailing  \nno newline");
    auto doc = openOrFail(path);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->text(), "line\r\ntrailing  \nno newline");
    EXPECT_EQ(doc->title(), "notes.md");

    std::vector<std::string> ownWrites;
    doc->signalWillWrite().connect([&](const auto& t) { ownWrites.push_back(*t); });
    doc->setText("first");
    doc->setText("second");
    EXPECT_TRUE(doc->isEdited());
    EXPECT_EQ(doc->title(), "• notes.md");
    vp::test::runFor(std::chrono::milliseconds(500));
    // 500 ms after the last edit nothing is written yet; the save must come within the next 5 s.
    EXPECT_EQ(vp::test::readFile(path), "line\r\ntrailing  \nno newline") << "saved before the quiet moment";
    ASSERT_TRUE(runUntil([&] { return !doc->isEdited(); }, std::chrono::seconds(5)));
    EXPECT_EQ(vp::test::readFile(path), "second");
    // The signal fired once with "second", so the two quick edits became a single write.
    EXPECT_EQ(ownWrites, std::vector<std::string>{"second"});
}

TEST(Document, ATextSourceIsAskedOnlyWhenTheTextIsNeeded) {
    TempDir dir;
    auto path = dir / "lazy.md";
    vp::test::writeFile(path, "on disk");
    auto doc = openOrFail(path);
    ASSERT_TRUE(doc);
    int calls = 0;
    std::string editor = "typed";
    // Three sources in a row, and none is called when it is set.
    for (int i = 0; i < 3; ++i)
        doc->setTextSource([&] {
            ++calls;
            return editor;
        });
    EXPECT_TRUE(doc->isEdited());
    EXPECT_EQ(calls, 0);
    editor = "typed more"; // the source gives the newest text when it is asked
    ASSERT_TRUE(runUntil([&] { return !doc->isEdited(); }, std::chrono::seconds(5)));
    EXPECT_EQ(vp::test::readFile(path), "typed more");
    // Only one call, at save time; text() afterwards serves the text it got then.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(doc->text(), "typed more");
    EXPECT_EQ(calls, 1);

    // A plain edit replaces a source that was never asked.
    doc->setTextSource([&] {
        ++calls;
        return std::string("never");
    });
    doc->setText("set");
    EXPECT_EQ(doc->text(), "set");
    // setText asks the pending source once to compare, then drops it, so "never" is not kept.
    EXPECT_EQ(calls, 2) << "setText compares with the text the source had";
}

TEST(Document, UntitledDocumentsAreNeverAutosaved) {
    auto doc = Document::makeUntitled("# Welcome\n");
    doc->setText("edited");
    // After 1.3 s of quiet the untitled document is still edited: nothing was written.
    vp::test::runFor(std::chrono::milliseconds(1300));
    EXPECT_TRUE(doc->isEdited());
    EXPECT_EQ(doc->title(), "• Untitled");
}

TEST(Document, RefusesToOverwriteAnotherProgramsChangeUntilAsked) {
    TempDir dir;
    auto path = dir / "shared.md";
    vp::test::writeFile(path, "original");
    auto doc = openOrFail(path);
    ASSERT_TRUE(doc);
    externalWrite(path, "theirs");

    std::optional<Document::SaveStatus> status;
    doc->setText("mine");
    // Without force, the save reports a conflict and leaves the other program's text on disk.
    doc->save(false, [&](Document::SaveStatus s, const auto&) { status = s; });
    ASSERT_TRUE(runUntil([&] { return status.has_value(); }));
    EXPECT_EQ(*status, Document::SaveStatus::conflict);
    EXPECT_EQ(vp::test::readFile(path), "theirs");
    EXPECT_TRUE(doc->isEdited());

    status.reset();
    // With force, the same edit overwrites and the document is no longer edited.
    doc->save(true, [&](Document::SaveStatus s, const auto&) { status = s; });
    ASSERT_TRUE(runUntil([&] { return status.has_value(); }));
    EXPECT_EQ(*status, Document::SaveStatus::saved);
    EXPECT_EQ(vp::test::readFile(path), "mine");
    EXPECT_FALSE(doc->isEdited());
}

TEST(Document, AFailedSaveSaysSoAndKeepsTheText) {
    TempDir dir;
    auto folder = dir / "sub";
    std::filesystem::create_directory(folder);
    vp::test::writeFile(folder / "doc.md", "old");
    auto doc = openOrFail(folder / "doc.md");
    ASSERT_TRUE(doc);
    // The folder goes after opening, so the autosave triggered by the next edit fails.
    std::filesystem::remove_all(folder);

    std::optional<atomicfile::FileError> error;
    doc->signalSaveFinished().connect([&](Document::SaveStatus s, const std::optional<atomicfile::FileError>& e) {
        if (s == Document::SaveStatus::failed)
            error = e;
    });
    doc->setText("precious");
    ASSERT_TRUE(runUntil([&] { return error.has_value(); }, std::chrono::seconds(5)));
    EXPECT_NE(error->message.find("doc.md"), std::string::npos);
    EXPECT_EQ(doc->text(), "precious");
    EXPECT_TRUE(doc->isEdited());
}

TEST(Document, SaveAsMovesTheDocumentAndRevertTakesTheFileAgain) {
    TempDir dir;
    auto doc = Document::makeUntitled("welcome");
    std::vector<std::optional<std::filesystem::path>> locations;
    doc->signalLocationChanged().connect([&](const auto& url) { locations.push_back(url); });
    doc->setText("draft");
    bool done = false;
    // Saving an untitled document under a path gives it a location, announced once, and a title
    // from the file name.
    doc->saveAs(dir / "draft.md", [&](auto s, const auto&) { done = s == Document::SaveStatus::saved; });
    ASSERT_TRUE(runUntil([&] { return done; }));
    ASSERT_EQ(locations.size(), 1u);
    EXPECT_EQ(*locations[0], dir / "draft.md");
    EXPECT_EQ(doc->title(), "draft.md");
    EXPECT_EQ(vp::test::readFile(dir / "draft.md"), "draft");

    std::string replaced;
    doc->signalTextReplaced().connect([&](const std::string& t) { replaced = t; });
    doc->setText("unwanted edit");
    // An empty optional means the revert succeeded; the file's text comes back through
    // signalTextReplaced and the document is clean.
    EXPECT_FALSE(doc->revert().has_value());
    EXPECT_EQ(doc->text(), "draft");
    EXPECT_EQ(replaced, "draft");
    EXPECT_FALSE(doc->isEdited());
}

TEST(Document, EditsDuringASaveAreSavedToo) {
    TempDir dir;
    auto path = dir / "busy.md";
    vp::test::writeFile(path, "");
    auto doc = openOrFail(path);
    ASSERT_TRUE(doc);
    // A 4 MiB text makes the first save take time, so "after" and the second save arrive while it
    // runs; the file must end as "after".
    doc->setText(std::string(4 << 20, 'x'));
    doc->save(false);
    doc->setText("after");
    int finished = 0;
    doc->save(false, [&](auto, const auto&) { ++finished; });
    ASSERT_TRUE(runUntil([&] { return finished == 1 && !doc->isEdited(); }));
    EXPECT_EQ(vp::test::readFile(path), "after");
}
