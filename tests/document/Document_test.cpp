/*
 * Tests Document against real files in a temporary folder. It covers opening, autosave timing,
 * lazily asked text sources, other programs' writes, failed writes, moves, deletes and read-only
 * files. Timers, writes and watcher events happen only while the GLib main loop runs, so tests
 * drive it with runFor, runUntil and settle. TestWriter replaces the file writer wherever a write
 * must fail, wait or be held.
 */
#include "app/document/Document.h"
#include "app/document/MarkdownDocument.h"
#include "support/MainLoop.h"
#include "support/TempDir.h"
#include "TestWriter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using namespace vp;
using vp::test::runUntil;
using vp::test::TempDir;

namespace {

using namespace std::chrono_literals;
using vp::document::MarkdownDocument;

std::shared_ptr<Document> openOrFail(const std::filesystem::path& path,
                                     Document::Options options = {}) {
    auto result = Document::open(path, MarkdownDocument::codec(), options);
    // open returns either a document or a FileError. On error the message is reported and nullptr
    // returned, so callers ASSERT_TRUE the result.
    if (auto* error = std::get_if<atomicfile::FileError>(&result)) {
        ADD_FAILURE() << error->message;
        return nullptr;
    }
    return std::get<std::shared_ptr<Document>>(result);
}

// Another program's save: a new modification time even within the same clock tick.
void externalWrite(const std::filesystem::path& path, const std::string& text) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    vp::test::writeFile(path, text);
}

} // namespace

TEST(Document, FilesThatAreNotTextOpenNothingAndStayAsTheyWere) {
    TempDir dir;
    // 0xE9 and 0xE8 are Latin-1 bytes, not valid UTF-8. All three opens fail with a message naming
    // the file, and the file is left untouched.
    const std::string latin1 = "caf\xe9 cr\xe8me\n";
    vp::test::writeFile(dir / "latin1.md", latin1);
    std::filesystem::create_directory(dir / "folder.md");
    for (const char* name : {"latin1.md", "folder.md", "missing.md"}) {
        auto result = Document::open(dir / name, MarkdownDocument::codec());
        ASSERT_TRUE(std::holds_alternative<atomicfile::FileError>(result)) << name;
        EXPECT_NE(std::get<atomicfile::FileError>(result).message.find(name), std::string::npos)
            << name;
    }
    EXPECT_EQ(vp::test::readFile(dir / "latin1.md"), latin1);
}

TEST(Document, OpensBytesUnchangedAndAutosavesAMomentAfterTheLastEdit) {
    TempDir dir;
    auto path = dir / "notes.md";
    // CRLF, trailing spaces and a missing final newline must all survive opening byte for byte.
    vp::test::writeFile(path, "line\r\ntrailing  \nno newline");
    auto doc = openOrFail(path);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->text(), "line\r\ntrailing  \nno newline");
    EXPECT_EQ(doc->title(), "notes.md");

    int saves = 0;
    doc->signalSaveFinished().connect([&](auto, const auto&) { ++saves; });
    // Two edits in a row give one save. At 500 ms, before the one-second quiet delay, the disk
    // still holds the old text.
    doc->setText("first");
    doc->setText("second");
    EXPECT_TRUE(doc->isEdited());
    // An edited title gains a "• " prefix.
    EXPECT_EQ(doc->title(), "• notes.md");
    vp::test::runFor(std::chrono::milliseconds(500));
    EXPECT_EQ(vp::test::readFile(path), "line\r\ntrailing  \nno newline")
        << "saved before the quiet moment";
    ASSERT_TRUE(runUntil([&] { return !doc->isEdited(); }, std::chrono::seconds(5)));
    EXPECT_EQ(vp::test::readFile(path), "second");
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(doc->lastDiskText(), "second");
}

TEST(Document, ATextSourceIsAskedOnlyWhenTheTextIsNeeded) {
    TempDir dir;
    auto path = dir / "lazy.md";
    vp::test::writeFile(path, "on disk");
    auto doc = openOrFail(path);
    ASSERT_TRUE(doc);
    int calls = 0;
    std::string editor = "typed";
    // Setting a source three times asks none of them. The source is asked once, at save time, and
    // text() then reuses that answer.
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
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(doc->text(), "typed more");
    EXPECT_EQ(calls, 1);

    // A plain edit replaces a source that was never asked.
    doc->setTextSource([&] {
        ++calls;
        return std::string("never");
    });
    // setText asks the unasked source once to compare against, so calls reaches 2, but its "never"
    // is not kept.
    doc->setText("set");
    EXPECT_EQ(doc->text(), "set");
    EXPECT_EQ(calls, 2) << "setText compares with the text the source had";
}

// An editor that went away before its text was asked for has no text to give: the document
// keeps the text it had, and never saves an empty one in its place.
TEST(Document, ATextSourceWithoutTextLeavesTheTextAsItWas) {
    TempDir dir;
    auto path = dir / "gone.md";
    vp::test::writeFile(path, "on disk");
    auto doc = openOrFail(path);
    ASSERT_TRUE(doc);
    doc->setText("typed");
    doc->setTextSource([]() -> std::optional<std::string> { return std::nullopt; });
    EXPECT_EQ(doc->text(), "typed");
    ASSERT_TRUE(runUntil([&] { return !doc->isEdited(); }, std::chrono::seconds(5)));
    EXPECT_EQ(vp::test::readFile(path), "typed");
}

TEST(Document, UntitledDocumentsAreNeverAutosaved) {
    auto doc = Document::makeUntitled("# Welcome\n", MarkdownDocument::codec());
    doc->setText("edited");
    // 1300 ms is longer than the autosave delay, yet an untitled document stays edited.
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
    // save(false) sees the other program's write and reports conflict without writing. save(true)
    // then writes over it.
    doc->save(false, [&](Document::SaveStatus s, const auto&) { status = s; });
    ASSERT_TRUE(runUntil([&] { return status.has_value(); }));
    EXPECT_EQ(*status, Document::SaveStatus::conflict);
    EXPECT_EQ(vp::test::readFile(path), "theirs");
    EXPECT_TRUE(doc->isEdited());

    status.reset();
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
    // Removing the folder takes the file with it, so the document becomes missing.
    std::filesystem::remove_all(folder);

    std::optional<atomicfile::FileError> error;
    doc->signalSaveFinished().connect(
        [&](Document::SaveStatus s, const std::optional<atomicfile::FileError>& e) {
            if (s == Document::SaveStatus::failed)
                error = e;
        });
    doc->setText("precious");
    // The folder went with the file: no autosave writes it again, but an explicit save tries.
    ASSERT_TRUE(
        runUntil([&] { return doc->diskState() == DiskState::missing; }, std::chrono::seconds(5)));
    doc->save(false);
    ASSERT_TRUE(runUntil([&] { return error.has_value(); }, std::chrono::seconds(5)));
    EXPECT_NE(error->message.find("doc.md"), std::string::npos);
    EXPECT_EQ(doc->text(), "precious");
    EXPECT_TRUE(doc->isEdited());
}

TEST(Document, SaveAsMovesTheDocumentAndRevertTakesTheFileAgain) {
    TempDir dir;
    auto doc = Document::makeUntitled("welcome", MarkdownDocument::codec());
    std::vector<std::optional<std::filesystem::path>> locations;
    doc->signalLocationChanged().connect([&](const auto& url) { locations.push_back(url); });
    doc->setText("draft");
    bool done = false;
    // saveAs from untitled reports one location change and retitles the document to the new file
    // name.
    doc->saveAs(dir / "draft.md",
                [&](auto s, const auto&) { done = s == Document::SaveStatus::saved; });
    ASSERT_TRUE(runUntil([&] { return done; }));
    ASSERT_EQ(locations.size(), 1u);
    EXPECT_EQ(*locations[0], dir / "draft.md");
    EXPECT_EQ(doc->title(), "draft.md");
    EXPECT_EQ(vp::test::readFile(dir / "draft.md"), "draft");

    doc->setText("unwanted edit");
    // revert returns no error, restores the saved text and clears the edited flag.
    EXPECT_FALSE(doc->revert().has_value());
    EXPECT_EQ(doc->text(), "draft");
    EXPECT_FALSE(doc->isEdited());
}

TEST(Document, EditsDuringASaveAreSavedToo) {
    TempDir dir;
    auto path = dir / "busy.md";
    vp::test::writeFile(path, "");
    auto doc = openOrFail(path);
    ASSERT_TRUE(doc);
    // A 4 MiB text keeps the first save busy while "after" is set. The later save still ends with
    // "after" on disk.
    doc->setText(std::string(4 << 20, 'x'));
    doc->save(false);
    doc->setText("after");
    int finished = 0;
    doc->save(false, [&](auto, const auto&) { ++finished; });
    ASSERT_TRUE(runUntil([&] { return finished == 1 && !doc->isEdited(); }));
    EXPECT_EQ(vp::test::readFile(path), "after");
}

namespace {

// Runs the main loop until the document has nothing left to do.
bool settle(const std::shared_ptr<Document>& doc, std::chrono::milliseconds timeout = 10s) {
    return runUntil([&] { return !doc->hasPendingWork(); }, timeout);
}

} // namespace

TEST(Document, AnotherProgramsWriteJustBeforeTheAutosaveNeverTakesTheEdits) {
    TempDir dir;
    auto path = dir / "race.md";
    vp::test::writeFile(path, "base\n");
    auto doc = openOrFail(path);
    ASSERT_TRUE(doc);
    doc->setText("base\nmine");
    // 900 ms is just under the one-second autosave delay, so the outside write lands right before
    // the autosave would run.
    vp::test::runFor(900ms);
    externalWrite(path, "theirs\n");
    ASSERT_TRUE(settle(doc));
    EXPECT_EQ(doc->text(), "base\nmine");
    EXPECT_TRUE(doc->isEdited());
    EXPECT_EQ(doc->diskState(), DiskState::changedOnDisk);
    EXPECT_EQ(doc->pendingDiskText(), "theirs\n");
    EXPECT_EQ(vp::test::readFile(path), "theirs\n");
}

TEST(Document, AFailedWriteOrSaveAsIsNeverTakenForWhatIsOnDisk) {
    TempDir dir;
    auto path = dir / "fail.md";
    vp::test::writeFile(path, "base\n");
    vp::test::TestWriter writer;
    writer.failing = true;
    // Only the writer is set, and the default timing is kept.
    auto doc = openOrFail(path, {.writer = &writer.writer});
    ASSERT_TRUE(doc);
    doc->setText("base\nmine");
    doc->save(false);
    ASSERT_TRUE(settle(doc));
    ASSERT_TRUE(doc->lastSaveError());
    doc->saveAs(dir / "elsewhere.md");
    ASSERT_TRUE(settle(doc));
    // A failed saveAs leaves the document at its old location.
    EXPECT_EQ(doc->location(), path);

    externalWrite(path, "theirs\n");
    ASSERT_TRUE(runUntil([&] { return doc->diskState() != DiskState::inSync; }, 5s));
    EXPECT_EQ(doc->diskState(), DiskState::changedOnDisk);
    EXPECT_EQ(doc->text(), "base\nmine");

    writer.failing = false;
    // With the writer working again, keepMine writes the editor's text and clears the save error.
    doc->keepMine();
    ASSERT_TRUE(runUntil([&] { return vp::test::readFile(path) == "base\nmine"; }, 5s));
    ASSERT_TRUE(settle(doc));
    EXPECT_FALSE(doc->lastSaveError());
    EXPECT_FALSE(doc->isEdited());
}

TEST(Document, AChangeNoticeWhileOurWriteIsInFlightNeverUndoesIt) {
    TempDir dir;
    auto path = dir / "flight.md";
    vp::test::writeFile(path, "A\n");
    vp::test::TestWriter writer;
    auto doc = openOrFail(
        path, {.timing = {.autosaveDelay = 50ms, .autosaveMaxDelay = 200ms, .watchDebounce = 20ms},
               .writer = &writer.writer});
    ASSERT_TRUE(doc);
    // hold makes the write wait once started, so the watcher's notice arrives while our write is
    // in flight.
    writer.hold();
    doc->setText("A\nB");
    ASSERT_TRUE(runUntil([&] { return writer.writeStarted(); }, 5s));
    // A change of mode only, seen while our write waits.
    std::filesystem::permissions(path, std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::add);
    vp::test::runFor(200ms);
    EXPECT_EQ(doc->text(), "A\nB");
    EXPECT_TRUE(doc->isEdited());
    writer.release();
    ASSERT_TRUE(settle(doc));
    EXPECT_EQ(vp::test::readFile(path), "A\nB");
    EXPECT_EQ(doc->text(), "A\nB");
    EXPECT_EQ(doc->diskState(), DiskState::inSync);

    doc->setText("A\nB\nC");
    ASSERT_TRUE(settle(doc));
    EXPECT_EQ(vp::test::readFile(path), "A\nB\nC");
}

TEST(Document, AnOutsideRestoreOfWhatWeSavedIsTakenIn) {
    TempDir dir;
    auto path = dir / "restore.md";
    vp::test::writeFile(path, "v0");
    auto doc = openOrFail(
        path,
        {.timing = {.autosaveDelay = 50ms, .autosaveMaxDelay = 200ms, .watchDebounce = 20ms}});
    ASSERT_TRUE(doc);
    doc->setText("v1\nx");
    ASSERT_TRUE(settle(doc));
    ASSERT_EQ(vp::test::readFile(path), "v1\nx");
    externalWrite(path, "other\n");
    // With no edits, the other program's text is taken in.
    ASSERT_TRUE(runUntil([&] { return doc->text() == "other\n"; }, 5s));
    externalWrite(path, "v1\nx"); // a checkout puts our version back
    ASSERT_TRUE(runUntil([&] { return doc->text() == "v1\nx"; }, 5s));
    ASSERT_TRUE(settle(doc));
    EXPECT_FALSE(doc->isEdited());
    EXPECT_EQ(doc->diskState(), DiskState::inSync);
}

TEST(Document, AFileMovedAwayIsNotWrittenBackAndIsFollowedWhenItReturns) {
    TempDir dir;
    auto path = dir / "moved.md";
    vp::test::writeFile(path, "kept\n");
    auto doc = openOrFail(
        path,
        {.timing = {.autosaveDelay = 50ms, .autosaveMaxDelay = 200ms, .watchDebounce = 20ms}});
    ASSERT_TRUE(doc);
    std::filesystem::rename(path, dir / "away.md");
    // Once moved, the text is on no disk, so the document is missing and counts as edited.
    ASSERT_TRUE(runUntil([&] { return doc->diskState() == DiskState::missing; }, 5s));
    EXPECT_TRUE(doc->isEdited()) << "the text is on no disk now";
    doc->setText("kept\ntyped after the move");
    ASSERT_TRUE(settle(doc));
    vp::test::runFor(400ms);
    EXPECT_FALSE(std::filesystem::exists(path)) << "the autosave made the file again";
    std::optional<Document::SaveStatus> closing;
    // The EXPECT on the next line relies on the callback running before autosaveNow returns.
    doc->autosaveNow([&](Document::SaveStatus s, const auto&) { closing = s; });
    EXPECT_EQ(closing, Document::SaveStatus::failed) << "closing must ask, not write";

    // Another program puts a file there again, long after: seen, and judged against the edits.
    vp::test::runFor(2500ms);
    vp::test::writeFile(path, "theirs\n");
    ASSERT_TRUE(runUntil([&] { return doc->diskState() == DiskState::changedOnDisk; }, 5s));
    EXPECT_EQ(doc->text(), "kept\ntyped after the move");
    doc->keepMine();
    ASSERT_TRUE(
        runUntil([&] { return vp::test::readFile(path) == "kept\ntyped after the move"; }, 5s));
    ASSERT_TRUE(settle(doc));
    // Still watched after our own save replaced the file.
    externalWrite(path, "later outside edit\n");
    ASSERT_TRUE(runUntil([&] { return doc->text() == "later outside edit\n"; }, 5s));
}

TEST(Document, AFileRecreatedAMomentAfterItsDeletionIsTakenIn) {
    TempDir dir;
    auto path = dir / "recreated.md";
    vp::test::writeFile(path, "old\n");
    auto doc = openOrFail(path);
    ASSERT_TRUE(doc);
    std::filesystem::remove(path);
    // The file is recreated 250 ms after deletion. With no edits the new text is taken, and the
    // document ends clean and in sync.
    vp::test::runFor(250ms);
    vp::test::writeFile(path, "new\n");
    ASSERT_TRUE(runUntil([&] { return doc->text() == "new\n"; }, 5s));
    ASSERT_TRUE(settle(doc));
    EXPECT_FALSE(doc->isEdited());
    EXPECT_EQ(doc->diskState(), DiskState::inSync);
}

TEST(Document, SteadyTypingIsSavedAtLeastEveryFewSeconds) {
    // A word every 500 ms never leaves one second of quiet, so only the five-second maximum forces
    // saves. Over 12 s that gives at least two saves besides the initial empty file.
    EXPECT_EQ(Document::Timing{}.autosaveDelay, 1000ms);
    EXPECT_EQ(Document::Timing{}.autosaveMaxDelay, 5000ms);
    TempDir dir;
    auto path = dir / "steady.md";
    vp::test::writeFile(path, "");
    auto doc = openOrFail(path);
    ASSERT_TRUE(doc);
    // A word every half second for twelve seconds: never a one-second pause.
    std::string text;
    std::vector<std::string> seenOnDisk;
    for (int i = 0; i < 24; ++i) {
        text += "w" + std::to_string(i) + " ";
        doc->setText(text);
        vp::test::runFor(500ms);
        if (seenOnDisk.empty() || seenOnDisk.back() != vp::test::readFile(path))
            seenOnDisk.push_back(vp::test::readFile(path));
    }
    EXPECT_GE(seenOnDisk.size(), 3u) << "saved while typing went on (the empty file counts once)";
    ASSERT_TRUE(runUntil([&] { return vp::test::readFile(path) == text; }, 3s));
}

TEST(Document, KeysStillOnTheirWayCountAsEditsWhenAnotherProgramWrites) {
    TempDir dir;
    auto path = dir / "race.md";
    vp::test::writeFile(path, "base\n");
    auto doc = openOrFail(path);
    ASSERT_TRUE(doc);
    // The editor delivers keys typed just before the outside write only when asked to settle.
    std::weak_ptr<Document> weak = doc;
    // The test expects the document to call the settler before judging an outside change, and to
    // continue only after then(). The settler delivers the typed keys once, while the document is
    // unedited. The weak pointer keeps the settler from holding the document alive.
    doc->setSettler([weak](std::function<void()> then) {
        if (auto self = weak.lock(); self && !self->isEdited())
            self->setText("base\nmine");
        then();
    });
    externalWrite(path, "theirs\n");
    ASSERT_TRUE(runUntil([&] { return doc->diskState() != DiskState::inSync; }, 5s));
    EXPECT_EQ(doc->diskState(), DiskState::changedOnDisk);
    EXPECT_EQ(doc->text(), "base\nmine") << "the typed keys were dropped by a silent reload";
    EXPECT_EQ(vp::test::readFile(path), "theirs\n");
}

TEST(Document, AFileMadeReadOnlyIsNotSavedAndTheTextStays) {
    TempDir dir;
    auto path = dir / "doc.md";
    vp::test::writeFile(path, "old");
    auto doc = openOrFail(path);
    ASSERT_TRUE(doc);
    // 0400 leaves the owner only read permission, so the autosave fails with a permission message.
    // The mode is checked at the end to confirm the failed save did not change it.
    ASSERT_EQ(::chmod(path.c_str(), 0400), 0);

    std::optional<atomicfile::FileError> error;
    doc->signalSaveFinished().connect(
        [&](Document::SaveStatus s, const std::optional<atomicfile::FileError>& e) {
            if (s == Document::SaveStatus::failed)
                error = e;
        });
    doc->setText("precious");
    ASSERT_TRUE(runUntil([&] { return error.has_value(); }, std::chrono::seconds(5)));
    EXPECT_EQ(error->message, "You don’t have permission to save the file “doc.md”.");
    EXPECT_EQ(doc->text(), "precious");
    EXPECT_TRUE(doc->isEdited());
    EXPECT_EQ(vp::test::readFile(path), "old");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0400u);
}
