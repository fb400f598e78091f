/*
 * Checks that markdown files come back byte for byte or are refused, that text which is not UTF-8
 * cannot be written, and how content types are found from file names. Each file case goes through
 * both fromBytes and the shared codec, so the two must agree on which bytes open.
 */
#include "app/document/MarkdownDocument.h"

#include <gtest/gtest.h>

using namespace std::string_literals;
using vp::document::DocumentError;
using vp::document::MarkdownDocument;

TEST(MarkdownDocument, FilesRoundTripByteForByteOrAreRefused) {
    struct Case {
        const char* name;
        std::string bytes;
        bool opens;
    } cases[] = {
        {"empty", "", true},
        {"crlf", "# Title\r\n\r\nline\r\n", true},
        {"no final newline", "a\nb", true},
        {"trailing spaces", "hard break  \nend   ", true},
        {"nul", "a\0b\n"s, true},
        {"bom and astral", "\xEF\xBB\xBF\xF0\x9F\x98\x80 caf\xC3\xA9\n", true},
        {"lone cr", "a\rb\r", true},
        {"latin-1", "caf\xE9\n", false},
        {"truncated sequence", "ok \xE2\x82", false},
    };
    const auto codec = MarkdownDocument::codec();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = MarkdownDocument::fromBytes(c.bytes);
        // An ASSERT here ends the whole test, not just this case, since the checks below read the
        // value of a successful read.
        ASSERT_EQ(static_cast<bool>(read), c.opens);
        EXPECT_EQ(codec.decode(c.bytes).has_value(), c.opens);
        if (!c.opens) {
            EXPECT_EQ(read.error, DocumentError::fileReadCorruptFile);
            continue;
        }
        // Nothing is normalized: CRLF, lone CR, trailing spaces, NUL and the leading mark stay in
        // the text as stored.
        EXPECT_EQ(read.value->text, c.bytes);
        auto written = read.value->fileContents();
        ASSERT_TRUE(written);
        EXPECT_EQ(*written.value, c.bytes);
        EXPECT_EQ(codec.encode(c.bytes), c.bytes);
    }
}

TEST(MarkdownDocument, TextThatIsNotUtf8CannotBeWritten) {
    // Built straight from text, so fromBytes never checks it and only fileContents can refuse it.
    MarkdownDocument document{"caf\xE9"};
    auto written = document.fileContents();
    EXPECT_FALSE(written);
    EXPECT_EQ(written.error, DocumentError::fileWriteInapplicableStringEncoding);
}

TEST(MarkdownDocument, ContentTypes) {
    EXPECT_EQ(MarkdownDocument::readableContentTypes[0], "text/markdown");
    EXPECT_EQ(MarkdownDocument::readableContentTypes[1], "text/plain");
    EXPECT_EQ(MarkdownDocument::writableContentTypes, MarkdownDocument::readableContentTypes);
    struct Case {
        const char* name;
        std::optional<std::string_view> type;
    } cases[] = {
        {"notes.md", "text/markdown"}, {"README.Markdown", "text/markdown"},
        {"todo.TXT", "text/plain"},    {"archive.md.gz", std::nullopt},
        {"dir.md/file", std::nullopt}, {"md", std::nullopt},
    };
    // Extensions match without regard to case. Only the last extension of the last path component
    // counts, so "archive.md.gz", a ".md" directory and a bare "md" give no type.
    for (const auto& c : cases)
        EXPECT_EQ(MarkdownDocument::contentTypeForFileName(c.name), c.type) << c.name;
}
