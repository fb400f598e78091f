/*
 * Checks that UserDefaults round-trips through a key file in a temporary folder. Typed values
 * written by one instance read back in another, while values of the wrong kind and missing keys
 * read as absent. The change signal fires only on real changes, a malformed file starts empty, and
 * numbers that are not finite read as missing.
 */
#include "app/platform/UserDefaults.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using vp::UserDefaults;

TEST(UserDefaults, TypedValuesSurviveAReloadAndWrongKindsReadAsMissing) {
    vp::test::TempDir dir;
    {
        // The sub folder does not exist yet, so the first write has to create it.
        UserDefaults d(dir / "sub" / "defaults.ini");
        d.setBool("showLineNumbers", false);
        d.setInt("beaconCounter_exports", 5);
        d.setDouble("lastBeaconDate", 1733000000.25);
        d.setString("viewMode", "editorOnly");
        // A leading space, a newline, an equals sign and brackets must all survive the reload
        // unchanged.
        d.setString("odd", " leading space\nand newline = [x]");
    }
    UserDefaults d(dir / "sub" / "defaults.ini");
    EXPECT_EQ(d.getBool("showLineNumbers"), false);
    EXPECT_EQ(d.getInt("beaconCounter_exports"), 5);
    EXPECT_DOUBLE_EQ(d.getDouble("lastBeaconDate").value(), 1733000000.25);
    EXPECT_EQ(d.getString("viewMode"), "editorOnly");
    EXPECT_EQ(d.getString("odd"), " leading space\nand newline = [x]");
    // viewMode holds a string and lastBeaconDate a fraction, so reading them as a bool or an int
    // gives nothing rather than a converted value.
    EXPECT_FALSE(d.getBool("viewMode").has_value());
    EXPECT_FALSE(d.getInt("lastBeaconDate").has_value());
    EXPECT_FALSE(d.has("missing"));
    EXPECT_EQ(d.intOr("missing", 7), 7);
}

TEST(UserDefaults, ChangedFiresOnlyForRealChanges) {
    vp::test::TempDir dir;
    UserDefaults d(dir / "defaults.ini");
    std::vector<std::string> seen;
    d.signalChanged().connect([&](const std::string& key) { seen.push_back(key); });
    d.setString("viewMode", "split");
    // Setting the same value again and removing a key that is already gone emit nothing, which
    // leaves exactly two signals.
    d.setString("viewMode", "split");
    d.remove("viewMode");
    d.remove("viewMode");
    EXPECT_EQ(seen, (std::vector<std::string>{"viewMode", "viewMode"}));
}

TEST(UserDefaults, MalformedFileStartsEmpty) {
    vp::test::TempDir dir;
    vp::test::writeFile(dir / "defaults.ini", "not a key file [[[");
    UserDefaults d(dir / "defaults.ini");
    EXPECT_FALSE(d.has("viewMode"));
    d.setBool("scrollSyncEnabled", true);
    EXPECT_EQ(UserDefaults(dir / "defaults.ini").getBool("scrollSyncEnabled"), true);
}

TEST(UserDefaults, NumbersThatAreNotFiniteReadAsMissing) {
    vp::test::TempDir dir;
    // Each text is stored as a string and then read as a double; 1e400 overflows a double, so it
    // is not finite either.
    for (const char* text : {"nan", "-nan", "NaN", "inf", "-inf", "infinity", "1e400"}) {
        {
            UserDefaults d(dir / "defaults.ini");
            d.setString("printMarginInches", text);
        }
        UserDefaults d(dir / "defaults.ini");
        EXPECT_FALSE(d.getDouble("printMarginInches").has_value()) << text;
        EXPECT_EQ(d.doubleOr("printMarginInches", 0.5), 0.5) << text;
    }
}
