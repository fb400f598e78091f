// The real page against the table of its messages: it handles every message the table says
// the application sends, and posts only messages and fields the table lists.
#include "protocol/EditorProtocol.h"
#include "support/MainLoop.h"
#include "support/PageHost.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>
#include <string>

using nlohmann::json;
using vp::test::PageHost;
using vp::test::runFor;
using namespace std::chrono_literals;

namespace {

// Reports whether the page posted a log whose message is exactly "unhandled message " followed by
// the type, so it depends on that wording.
bool unhandled(const PageHost& host, const std::string& type) {
    for (const auto& m : host.messagesOfType(vp::protocol::fromPage::log))
        if (m.value(vp::protocol::field::message, "") == "unhandled message " + type)
            return true;
    return false;
}

TEST(PageProtocol, ThePageHandlesAndPostsTheMessagesOfTheTable) {
    // The table holds a "toPage" object keyed by message type and a "fromPage" object that maps
    // each type the page posts to an array of its field names.
    const json table = json::parse(vp::protocol::kTable);
    PageHost host;
    ASSERT_TRUE(host.load());
    // These steps give the page cause to post the messages checked at the end: a link and a
    // missing image in the text, typing, Escape, a click on the sync toggle and a request for the
    // full text.
    ASSERT_TRUE(host.init("# Title\n\nA [link](https://example.org) and ![a](missing.png).\n"));
    host.focus(".cm-content");
    ASSERT_TRUE(host.typeKeys("ab"));
    ASSERT_TRUE(host.pressKey("Escape"));
    host.eval("document.getElementById('sync-toggle').click()");
    ASSERT_TRUE(host.fullText());

    // Every message the application may send, bare: a handler may find nothing to do with
    // it, but none goes unhandled.
    for (const auto& [type, fields] : table["toPage"].items())
        if (type != vp::protocol::toPage::init)
            host.send({{vp::protocol::kType, type}});
    // An unknown type is the control: its report proves that the unhandled-message log works, so
    // the EXPECT_FALSE checks below cannot pass just because nothing logs.
    host.send({{vp::protocol::kType, "noSuchMessage"}});
    // Spins the main loop so the page can handle every message and post its logs before they are
    // read.
    runFor(300ms);
    ASSERT_TRUE(unhandled(host, "noSuchMessage")) << "the page reports what it does not handle";
    for (const auto& [type, fields] : table["toPage"].items())
        EXPECT_FALSE(unhandled(host, type)) << type;

    std::set<std::string> seen;
    for (const auto& message : host.messages()) {
        const std::string type = message.value(vp::protocol::kType, "");
        // A message with no type reads as "", which is not in the table and fails here.
        ASSERT_TRUE(table["fromPage"].contains(type)) << message.dump();
        seen.insert(type);
        const json& listed = table["fromPage"][type];
        for (const auto& [field, value] : message.items()) {
            if (field == vp::protocol::kType)
                continue;
            // listed is a JSON array, so find compares each of its elements with the field name.
            EXPECT_NE(std::find(listed.begin(), listed.end(), field), listed.end())
                << type << " posts the field " << field << ", which the table does not list";
        }
    }
    // Each of these types must have been posted at least once during the steps above.
    for (const char* type :
         {vp::protocol::fromPage::ready, vp::protocol::fromPage::docDelta,
          vp::protocol::fromPage::selectionChanged, vp::protocol::fromPage::requestImage,
          vp::protocol::fromPage::escapePressed, vp::protocol::fromPage::scrollSyncToggled,
          vp::protocol::fromPage::docFull, vp::protocol::fromPage::log})
        EXPECT_TRUE(seen.count(type)) << type;
}

} // namespace
