// Typing, autosaves, other programs' saves, deletes, moves, mode changes and the
// banner's buttons in random order and timing, with a writer that is sometimes
// slow and sometimes fails. At every quiet point nothing the user typed is lost
// and what is on disk is either the editor's text or shown as different.
#include "app/document/Document.h"
#include "app/document/MarkdownDocument.h"
#include "support/MainLoop.h"
#include "support/TempDir.h"
#include "TestWriter.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <random>
#include <set>

using namespace std::chrono_literals;
using vp::DiskState;
using vp::Document;
namespace fs = std::filesystem;

namespace {

// Runs every ready source on the default main context without blocking, until none is left.
void iterate() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

class Interleaving {
public:
    explicit Interleaving(unsigned seed) : rng_(seed) {
        vp::test::writeFile(path_, "start\n");
        Document::Options options;
        // Short delays let a thousand steps finish quickly while autosaves, debounced watcher
        // events and writes still interleave.
        options.timing = {.autosaveDelay = 15ms, .autosaveMaxDelay = 60ms, .watchDebounce = 5ms};
        options.writer = &writer_.writer;
        auto opened = Document::open(path_, vp::document::MarkdownDocument::codec(), options);
        doc_ = std::get<std::shared_ptr<Document>>(opened);
        doc_->signalSaveFinished().connect([this](Document::SaveStatus status, const auto&) {
            // A token counts as saved only when a save succeeded and the resulting disk text
            // contains it.
            if (status == Document::SaveStatus::saved)
                dropSavedTokens();
        });
    }

    void step(int i) {
        std::uniform_int_distribution<int> pick(0, 99);
        // r from 0 to 99 picks the action. 40 type, 7 write in place, 6 rename over, 3 delete, 3
        // recreate, 3 move, 4 change mode, 5 reload, 5 keep mine, 2 save here, 2 explicit save, 3
        // set failure odds, 3 set writer delay, and 14 run the loop.
        const int r = pick(rng_);
        if (r < 40) {
            type(i);
        } else if (r < 47) {
            outsideWrite(i, false);
        } else if (r < 53) {
            outsideWrite(i, true);
        } else if (r < 56) {
            fs::remove(path_);
        } else if (r < 59) {
            // Half the time the file is recreated with the last disk text, otherwise with new
            // text.
            if (!fs::exists(path_))
                vp::test::writeFile(path_, pick(rng_) < 50 ? doc_->lastDiskText()
                                                           : "recreated " + std::to_string(i));
        } else if (r < 62) {
            std::error_code ec;
            if (fs::exists(path_))
                fs::rename(path_, dir_ / "away.md", ec);
            else if (fs::exists(dir_ / "away.md"))
                fs::rename(dir_ / "away.md", path_, ec);
        } else if (r < 66) {
            std::error_code ec;
            // 0444 makes saves fail and 0644 allows them again. Errors are ignored because the
            // file may be absent.
            fs::permissions(path_, pick(rng_) < 50 ? fs::perms(0444) : fs::perms(0644), ec);
        } else if (r < 71) {
            if (doc_->diskState() == DiskState::changedOnDisk) {
                doc_->reloadFromDisk();
                unsaved_.clear(); // the user chose the other version
            }
        } else if (r < 76) {
            if (doc_->diskState() == DiskState::changedOnDisk)
                doc_->keepMine();
        } else if (r < 78) {
            if (doc_->diskState() == DiskState::missing)
                doc_->save(false); // "Save Here"
        } else if (r < 80) {
            doc_->setAutosaveSuspended(false);
            doc_->save(false); // Ctrl+S
        } else if (r < 83) {
            // From now on the writer fails, with a 30% chance of being switched to failing.
            writer_.failing = pick(rng_) < 30;
        } else if (r < 86) {
            // Writer delay of 0 to 24 ms.
            writer_.delayMs = pick(rng_) % 25;
        } else {
            vp::test::runFor(std::chrono::milliseconds(pick(rng_) % 12));
        }
        // Half the steps let pending events run, so some actions land back to back and others
        // between events.
        if (pick(rng_) < 50)
            iterate();
    }

    // Lets everything settle, then checks what the user sees against the disk.
    void quietPoint(int i) {
        // Up to 50 rounds. Each waits up to 10 s for the document to go idle, then 3 ms more in
        // case a late watcher event brings new work.
        for (int round = 0; round < 50; ++round) {
            iterate();
            if (!vp::test::runUntil([&] { return !doc_->hasPendingWork(); }, 10s))
                break;
            vp::test::runFor(3ms);
            if (!doc_->hasPendingWork())
                break;
        }
        ASSERT_FALSE(doc_->hasPendingWork()) << "never settled at step " << i;
        for (const auto& token : unsaved_)
            ASSERT_NE(doc_->text().find(token), std::string::npos)
                << "lost " << token << " at step " << i << "; editor: " << doc_->text();
        if (doc_->diskState() != DiskState::inSync || doc_->lastSaveError())
            return; // the banner or a save error is shown
        // In sync with no save error means nothing is shown to the user, so the file must exist
        // and equal the editor's text.
        ASSERT_TRUE(fs::exists(path_)) << "file gone, nothing shown, step " << i;
        ASSERT_EQ(vp::test::readFile(path_), doc_->text())
            << "disk differs, nothing shown, step " << i;
        ++checkedInSync;
    }

    int checkedInSync = 0;

private:
    void type(int i) {
        // "[i]" is unique per step, so finding it in the text proves that edit survived.
        std::string token = "[" + std::to_string(i) + "]";
        std::string text = doc_->text();
        // One time in four the token is prepended instead of appended.
        if (std::uniform_int_distribution<int>(0, 3)(rng_) == 0)
            text = token + text;
        else
            text += token;
        unsaved_.insert(token);
        doc_->setText(std::move(text));
    }
    void outsideWrite(int i, bool renameOver) {
        std::string text = "outside " + std::to_string(i) + "\n";
        if (std::uniform_int_distribution<int>(0, 5)(rng_) == 0)
            text = doc_->lastDiskText(); // a checkout of what was there
        // A rename over gives the path a new file, as an atomic save does. A write in place first
        // restores write permission and is skipped if the file is gone.
        if (renameOver) {
            vp::test::writeFile(dir_ / ".other.tmp", text);
            fs::rename(dir_ / ".other.tmp", path_);
        } else if (fs::exists(path_)) {
            std::error_code ec;
            fs::permissions(path_, fs::perms(0644), ec);
            vp::test::writeFile(path_, text);
        }
    }
    void dropSavedTokens() {
        const std::string& onDisk = doc_->lastDiskText();
        // erase returns the next iterator, so entries can be removed while walking the set.
        for (auto it = unsaved_.begin(); it != unsaved_.end();)
            it = onDisk.find(*it) != std::string::npos ? unsaved_.erase(it) : std::next(it);
    }

    std::mt19937 rng_;
    vp::test::TempDir dir_;
    fs::path path_ = dir_ / "doc.md";
    vp::test::TestWriter writer_;
    std::shared_ptr<Document> doc_;
    std::set<std::string> unsaved_; // typed and not yet on disk in a version we wrote
};

} // namespace

TEST(DocumentInterleaving, NothingTypedIsLostAndTheDiskIsNeverSilentlyDifferent) {
    int inSync = 0;
    // Fixed seeds make every run reproducible.
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Interleaving run(seed);
        for (int i = 0; i < 1000; ++i) {
            run.step(i);
            // A quiet point every 10 steps gives 100 checks per seed.
            if (i % 10 == 9) {
                run.quietPoint(i);
                // Later steps would build on a broken state, so the test stops at the first fatal
                // failure.
                if (HasFatalFailure())
                    return;
            }
        }
        inSync += run.checkedInSync;
    }
    // The runs did reach states where the disk had to equal the editor.
    EXPECT_GT(inSync, 30);
}
