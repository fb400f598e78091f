#include "app/platform/FileListPaths.h"

#include <gtest/gtest.h>

// A file chooser answers with a list of GFile, local ones of GLib's own private type.
TEST(FileListPaths, LocalFilesGiveTheirPathsAndOthersAreLeftOut) {
    GListStore* store = g_list_store_new(G_TYPE_OBJECT);
    auto add = [&](gpointer item) {
        g_list_store_append(store, item);
        g_object_unref(item);
    };
    add(g_file_new_for_path("/tmp/notes/first file.md"));
    add(g_file_new_for_uri("https://example.com/remote.md")); // no local path
    add(g_object_new(G_TYPE_OBJECT, nullptr));                // not a file
    add(g_file_new_for_path("/tmp/caf\u00e9 & <more>.markdown"));

    auto paths = vp::localPathsOf(G_LIST_MODEL(store));
    EXPECT_EQ(paths, (std::vector<std::filesystem::path>{"/tmp/notes/first file.md",
                                                         "/tmp/caf\u00e9 & <more>.markdown"}));
    g_object_unref(store);

    EXPECT_TRUE(vp::localPathsOf(nullptr).empty());
}
