// Seeded random edit sequences against the controller alone (many more than a
// real page could run in a test), checked against a plain std::u16string.
#include "app/document/EditorController.h"
#include "app/document/MirrorText.h"
#include "common/Utf16.h"
#include "document/BridgeTestSupport.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <random>

using nlohmann::json;
using vp::document::EditorController;
using vp::document::MirrorText;

namespace {

// The hash written the obvious way, one unit at a time.
uint32_t plainHash(const std::u16string& text) {
    uint32_t h = 5381;
    for (char16_t u : text)
        h = h * 33 + u;
    return h;
}

const std::vector<std::u16string> kPieces = {
    u"a", u"Z", u" ", u"\n", u"\r\n", u"\u00e9", u"\U0001F600", u"\u4e2d\u6587", u"word ", u"",
};

std::u16string randomText(std::mt19937& random, size_t pieces) {
    std::u16string out;
    for (size_t i = 0; i < pieces; ++i)
        out += kPieces[random() % kPieces.size()];
    return out;
}

// Sizes from a few units to more than a chunk, so edits cross and split chunks.
size_t randomSpan(std::mt19937& random) {
    switch (random() % 4) {
    case 0:
        return 0;
    case 1:
        return random() % 4;
    case 2:
        return random() % 200;
    default:
        return random() % 30000;
    }
}

} // namespace

TEST(EditorBridgeRandom, DeltasAndChecksumsKeepTheMirrorExact) {
    const unsigned seed = 1214;
    std::printf("seed %u\n", seed);
    std::mt19937 random(seed);

    vp::test::BridgeHarness h;
    std::u16string reference = randomText(random, 20000);
    h.ready(vp::utf16::toUtf8(reference));
    int expectedRequests = 0;

    for (int step = 0; step < 3000; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        int kind = static_cast<int>(random() % 10);
        if (kind < 7) {
            // A valid delta: ascending, non-overlapping changes at any offset (pairs may split).
            int count = 1 + static_cast<int>(random() % 4);
            std::vector<size_t> cuts;
            size_t at = random() % (reference.size() + 1);
            json changes = json::array();
            std::vector<std::tuple<size_t, size_t, std::u16string>> edits;
            for (int k = 0; k < count && at <= reference.size(); ++k) {
                size_t to = std::min(reference.size(), at + randomSpan(random));
                std::u16string insert =
                    randomText(random, random() % 3 ? random() % 5 : randomSpan(random) / 4);
                edits.emplace_back(at, to, insert);
                changes.push_back({at, to, vp::utf16::toUtf8(insert)});
                at = to + randomSpan(random) % 50;
            }
            for (auto it = edits.rbegin(); it != edits.rend(); ++it)
                reference.replace(std::get<0>(*it), std::get<1>(*it) - std::get<0>(*it),
                                  std::get<2>(*it));
            h.controller->handleMessage({{"type", "docDelta"}, {"changes", changes}});
        } else if (kind < 9) {
            // A malformed delta: a valid change and a broken one; nothing may change. (The end
            // is past the length even after "valid" went in first.)
            json broken[] = {json{3, 2, "x"}, json{-1, 0, "x"}, json{0, reference.size() + 6, "x"},
                             json{0, 1},      json{0, 1, 5},    json{0.5, 1, "x"}};
            json changes = {{0, 0, "valid"}, broken[random() % 6]};
            if (random() % 2)
                std::swap(changes[0], changes[1]);
            h.controller->handleMessage({{"type", "docDelta"}, {"changes", changes}});
            ++expectedRequests;
        } else {
            // Garbage of every shape: ignored, never fatal.
            json garbage[] = {json{{"type", "docDelta"}, {"changes", {1, 2, 3}}},
                              json{{"type", "docDelta"}, {"changes", json::array({nullptr})}},
                              json{{"type", "docChecksum"}, {"length", "x"}, {"hash", 1}},
                              json{{"type", "docFull"}},
                              json::array({1, 2}),
                              json{{"type", nullptr}}};
            h.controller->handleMessage(garbage[random() % 6]);
            if (random() % 2 == 0) { // a change of four items is malformed
                h.controller->handleMessage({{"type", "docDelta"}, {"changes", {{1, 2, 3, 4}}}});
                ++expectedRequests;
            }
        }
        h.controller->handleMessage({{"type", "docChecksum"},
                                     {"length", reference.size()},
                                     {"hash", plainHash(reference)}});
        ASSERT_EQ(static_cast<int>(h.page->scripts.size()), expectedRequests)
            << "a checksum failed: the mirror drifted";
        if (step % 100 == 0) {
            ASSERT_EQ(h.controller->mirrorText(), vp::utf16::toUtf8(reference));
        }
    }
    EXPECT_EQ(h.controller->mirrorText(), vp::utf16::toUtf8(reference));
    EXPECT_EQ(h.controller->mirrorLength(), reference.size());
}

// The chunked text against a plain string, with lone surrogates put on every side
// of chunk boundaries so pairs form and break across them.
TEST(EditorBridgeRandom, ChunkedTextMatchesAPlainString) {
    const unsigned seed = 77;
    std::printf("seed %u\n", seed);
    std::mt19937 random(seed);
    const std::vector<std::u16string> units = {u"a",      u"\r\n",       u"\xD83D",
                                               u"\xDE00", u"\U0001F600", u"\u00e9"};
    auto randomUnits = [&](size_t n) {
        std::u16string out;
        while (out.size() < n)
            out += units[random() % units.size()];
        return out;
    };
    std::u16string reference = randomUnits(50000);
    MirrorText text(reference);
    for (int step = 0; step < 5000; ++step) {
        size_t from = random() % (reference.size() + 1);
        size_t to = std::min(reference.size(), from + randomSpan(random));
        std::u16string insert = randomUnits(random() % 3 ? random() % 3 : randomSpan(random));
        reference.replace(from, to - from, insert);
        text.replace(from, to, insert);
        ASSERT_EQ(text.length(), reference.size()) << "step " << step;
        if (step % 50 == 0) {
            ASSERT_EQ(text.hash(), plainHash(reference)) << "step " << step;
            ASSERT_EQ(text.utf8(), vp::utf16::toUtf8(reference)) << "step " << step;
            ASSERT_EQ(text.utf16(), reference) << "step " << step;
        }
        // Handed over as the document takes it: whole each time, and nothing lost after.
        if (step % 50 == 25) {
            ASSERT_EQ(text.takeUtf8(), vp::utf16::toUtf8(reference)) << "step " << step;
            ASSERT_EQ(text.takeUtf8(), vp::utf16::toUtf8(reference)) << "step " << step;
        }
    }
    text.replace(0, reference.size(), u"");
    EXPECT_EQ(text.length(), 0u);
    EXPECT_EQ(text.hash(), 5381u);
    EXPECT_EQ(text.utf8(), "");
    text.replace(0, 0, u"x");
    EXPECT_EQ(text.utf8(), "x");
}
