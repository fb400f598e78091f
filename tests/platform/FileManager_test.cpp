/*
 * Checks, through the fake D-Bus file manager, that showItem sends exactly one ShowItems call
 * whose file URI percent-encodes the path's spaces and hash sign.
 */
#include "app/platform/FileManager.h"
#include "platform/FakeFileManager.h"
#include "support/MainLoop.h"

#include <gtest/gtest.h>

TEST(FileManager, ShowItemAsksTheFileManagerToSelectTheFile) {
    vp::test::FakeFileManager fileManager;
    vp::filemanager::showItem("/tmp/some folder/notes #1.md");
    ASSERT_TRUE(vp::test::runUntil([&] { return !fileManager.calls.empty(); }));
    ASSERT_EQ(fileManager.calls.size(), 1u);
    EXPECT_EQ(fileManager.calls[0],
              std::vector<std::string>{"file:///tmp/some%20folder/notes%20%231.md"});
}
