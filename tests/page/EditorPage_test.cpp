#include "support/MainLoop.h"
#include "support/PageHost.h"

#include <gtest/gtest.h>

using nlohmann::json;
using vp::test::PageHost;
using vp::test::runUntil;

TEST(EditorPage, SmokeLoadsAndShowsInit) {
    PageHost host;
    ASSERT_TRUE(host.load());
    ASSERT_TRUE(host.init("# Title\n\nHello *world*\n"));
    EXPECT_EQ(host.eval("document.querySelector('#rendered h1').textContent"), "Title");
    EXPECT_EQ(host.eval("window.__vpDebug.text()"), "# Title\n\nHello *world*\n");
    for (auto& m : host.messages()) printf("%s\n", m.dump().c_str());
}
