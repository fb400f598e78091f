/*
 * Checks that the shell's welcome text is exactly fifteen fixed lines ending in a newline, by
 * comparing its byte length, its lines and its last character.
 */
#include "app/shell/WelcomeText.h"

#include <gtest/gtest.h>
#include <sstream>

TEST(WelcomeText, IsFifteenLinesByteForByte) {
    const std::string link = "https://example.com";
    // The link is the only part of variable length, so the size check pins every other byte,
    // including characters that a line comparison could miss.
    EXPECT_EQ(vp::shell::kWelcomeText.size(), 200 + link.size());
    std::vector<std::string> lines;
    // getline drops each newline, including the last one, so the trailing newline is checked
    // separately at the end.
    std::istringstream in{std::string(vp::shell::kWelcomeText)};
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    const std::vector<std::string> expected = {"# Welcome to Vellapane",
                                               "",
                                               "Start writing your markdown here.",
                                               "",
                                               "## Features",
                                               "",
                                               "- **Bold** and *italic* text",
                                               "- [Links](" + link + ")",
                                               "- Code blocks",
                                               "- And more!",
                                               "",
                                               "```swift",
                                               "let greeting = \"Hello, World!\"",
                                               "print(greeting)",
                                               "```"};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(vp::shell::kWelcomeText.back(), '\n');
}
