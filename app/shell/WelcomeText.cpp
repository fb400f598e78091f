/*
 * Holds the sample Markdown a new document opens with: a top heading, a feature list showing bold,
 * italic and a link, and a fenced code block.
 */
#include "app/shell/WelcomeText.h"

namespace vp::shell {

// A string_view over a string literal, so it stays valid for the whole program; callers that want
// to change the text must copy it first.
const std::string_view kWelcomeText = "# Welcome to Vellapane\n"
                                      "\n"
                                      "Start writing your markdown here.\n"
                                      "\n"
                                      "## Features\n"
                                      "\n"
                                      "- **Bold** and *italic* text\n"
                                      "- [Links](https://example.com)\n"
                                      "- Code blocks\n"
                                      "- And more!\n"
                                      "\n"
                                      "```swift\n"
                                      "let greeting = \"Hello, World!\"\n"
                                      "print(greeting)\n"
                                      "```\n";

} // namespace vp::shell
