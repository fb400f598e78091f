#include "app/document/DiskChangeReconciler.h"
#include "app/document/TextEquivalence.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using vp::document::DiskChangeReconciler;
using vp::test::TempDir;

namespace {

// The window around the reconciler: an editor mirror, a document and a banner.
struct Window {
    TempDir dir;
    std::filesystem::path file = dir / "doc.md";
    std::string mirror;
    std::string document;
    bool edited = false;
    int patches = 0;
    int cleans = 0;
    DiskChangeReconciler r;

    explicit Window(const std::string& text) : mirror(text), document(text) {
        vp::test::writeFile(file, text);
        r.mirrorText = [this] { return mirror; };
        r.patchText = [this](const std::string& t) {
            mirror = t;
            ++patches;
        };
        r.documentText = [this] { return document; };
        r.setDocumentText = [this](const std::string& t) {
            document = t;
            edited = true;
        };
        r.markDocumentClean = [this](std::optional<vp::FileStamp>) {
            edited = false;
            ++cleans;
        };
        r.setDocumentURL(file, text);
    }
    void type(const std::string& t) {
        mirror = document = t;
        edited = true;
    }
    void disk(const std::string& t) {
        vp::test::writeFile(file, t);
        r.handleDiskChange();
    }
};

} // namespace

TEST(DiskChangeReconciler, WithoutEditsTheDiskTextIsTakenSilently) {
    Window w("a");
    w.disk("b");
    EXPECT_EQ(w.mirror, "b");
    EXPECT_EQ(w.document, "b");
    EXPECT_FALSE(w.edited);
    EXPECT_FALSE(w.r.showFileChangedBanner());
    EXPECT_EQ(w.patches, 1);
}

TEST(DiskChangeReconciler, EditsRaiseTheBannerAndItsButtonsDoWhatTheySay) {
    Window w("a");
    w.type("mine");
    w.disk("theirs");
    EXPECT_TRUE(w.r.showFileChangedBanner());
    EXPECT_EQ(w.mirror, "mine");
    EXPECT_EQ(w.r.pendingDiskText(), "theirs");

    // Reload takes the file as it is at that moment.
    vp::test::writeFile(w.file, "theirs, later");
    w.r.reloadFromDisk();
    EXPECT_EQ(w.mirror, "theirs, later");
    EXPECT_EQ(w.document, "theirs, later");
    EXPECT_FALSE(w.edited);
    EXPECT_FALSE(w.r.showFileChangedBanner());

    w.type("mine again");
    w.disk("theirs again");
    ASSERT_TRUE(w.r.showFileChangedBanner());
    w.r.keepMine();
    EXPECT_FALSE(w.r.showFileChangedBanner());
    EXPECT_EQ(w.mirror, "mine again");
    EXPECT_TRUE(w.edited);
    // The same bytes written again still differ from the editor: the banner returns.
    w.disk("theirs again");
    EXPECT_TRUE(w.r.showFileChangedBanner());
    // The editor's own text on disk clears it without touching the editor.
    w.disk("mine again");
    EXPECT_FALSE(w.r.showFileChangedBanner());
    EXPECT_EQ(w.patches, 1);
}

TEST(DiskChangeReconciler, OurOwnSaveIsNotAnotherProgramsChangeWhileTypingGoesOn) {
    Window w("a");
    w.type("ab");
    w.r.noteOwnWrite(std::make_shared<const std::string>("ab"));
    w.type("abc"); // typed while the save was on its way
    w.disk("ab");
    EXPECT_FALSE(w.r.showFileChangedBanner());
    EXPECT_EQ(w.mirror, "abc");
    EXPECT_EQ(w.patches, 0);
    // A real change afterwards is still judged against what we saved.
    w.disk("someone else");
    EXPECT_TRUE(w.r.showFileChangedBanner());
}

TEST(DiskChangeReconciler, UnreadableChangesAreIgnored) {
    Window w("a");
    w.type("mine");
    w.disk("\xff\xfe not text");
    EXPECT_FALSE(w.r.showFileChangedBanner());
    std::filesystem::remove(w.file);
    w.r.handleDiskChange();
    EXPECT_FALSE(w.r.showFileChangedBanner());
    EXPECT_EQ(w.r.lastDiskText(), "a");
    w.disk("valid again");
    EXPECT_TRUE(w.r.showFileChangedBanner());
}

TEST(DiskChangeReconciler, TextsCompareByCanonicalEquivalenceOnly) {
    Window w("caf\xc3\xa9");      // precomposed é
    w.disk("cafe\xcc\x81");       // e + combining acute
    EXPECT_EQ(w.patches, 0);      // same characters: nothing to do
    w.disk("caf\xc3\xa9\r\n");    // a line ending counts
    EXPECT_EQ(w.patches, 1);
}

TEST(DiskChangeReconciler, AnUntitledDocumentIgnoresChanges) {
    Window w("a");
    w.r.setDocumentURL(std::nullopt, "a");
    w.disk("b");
    EXPECT_EQ(w.mirror, "a");
}

TEST(TextEquivalence, ComparesOnlyWhatDiffersButGetsMarksRight) {
    using vp::document::canonicallyEqual;
    struct Case {
        std::string a, b;
        bool equal;
    } cases[] = {
        {"", "", true},
        {"abc", "abd", false},
        {"caf\xc3\xa9 au lait", "cafe\xcc\x81 au lait", true},
        {"x caf\xc3\xa9", "x cafe\xcc\x81", true},
        {"e\xcc\x81", "e", false},
        // Two marks in either order: canonical reordering makes them equal.
        {"a\xcc\xa3\xcc\x87 z", "a\xcc\x87\xcc\xa3 z", true},
        {"line\n", "line\r\n", false},
        {"Case", "case", false},
    };
    for (auto& c : cases)
        EXPECT_EQ(canonicallyEqual(c.a, c.b), c.equal) << c.a << " / " << c.b;
}
