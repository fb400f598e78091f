/*
 * Exercises ImageInliner. Its prepare step scans Markdown for wiki embeds ![[...]] and Markdown
 * images ![alt](src), resolves local sources against the document's folder, and swaps each
 * readable image for a private-use token. Its restore step replaces those tokens in rendered HTML
 * with <img> elements carrying a base64 data URI, alt, data-original-src and an optional width.
 * The fixture builds a temporary tree of real images, a text file, a folder and a FIFO. The tests
 * also cover symlinks, the in-memory and shared caches, concurrent calls, regex timeouts in
 * replaceWithImageTokens, and files whose bytes are not an image.
 */
#include "app/render/ImageInliner.h"
#include "app/render/SharedImageCache.h"
#include "common/ImageCacheEntry.h"
#include "common/ImagePatterns.h"
#include "common/ImageReferencePass.h"
#include "common/Log.h"
#include "support/TempDir.h"

#include <atomic>
#include <glib.h>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>

using vp::render::ImageInliner;
using vp::test::readFile;
using vp::test::TempDir;
using vp::test::writeFile;
namespace fs = std::filesystem;

namespace {

// The search resumes just past the inserted text, so a replacement that itself contains `from` is
// not expanded again; callers pass non-empty placeholders.
std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A document "notes/doc.md" beside real image files:
//   notes/pic.png, notes/my pic.png, notes/images/pic.png, up.png (one folder up),
//   notes/notes.txt, notes/folder.png/ (a folder), notes/fifo.png (a FIFO).
class ImageInlinerTest : public testing::Test {
protected:
    // ImageInliner's methods are static and its cache outlives a test, so it is emptied before
    // anything is read. The empty check stops the test when the fixture image is missing, because
    // every expected URI is built from those bytes. The FIFO has no writer, so any attempt to open
    // it for reading as an image would block.
    void SetUp() override {
        ImageInliner::clearCache();
        pixel = readFile(fs::path(VP_TEST_FIXTURES) / "pixel.png");
        square = readFile(fs::path(VP_TEST_FIXTURES) / "square.png");
        ASSERT_FALSE(pixel.empty());
        fs::create_directories(notes / "images");
        writeFile(notes / "pic.png", pixel);
        writeFile(notes / "my pic.png", pixel);
        writeFile(notes / "images" / "pic.png", square);
        writeFile(dir / "up.png", square);
        writeFile(notes / "notes.txt", "not an image");
        fs::create_directory(notes / "folder.png");
        ASSERT_EQ(mkfifo((notes / "fifo.png").c_str(), 0600), 0);
    }

    // Expected URIs come from the fixture bytes in glib's standard base64, so they match only when
    // the inliner uses the same encoding and the PNG type; g_free releases glib's buffer.
    static std::string uri(std::string_view bytes) {
        gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
        std::string out = std::string("data:image/png;base64,") + b64;
        g_free(b64);
        return out;
    }

    // {P} stands for the pixel's data URI, {S} for the square's, {DIR} for the temp folder.
    std::string expand(std::string text) const {
        // The base64 alphabet has no braces, so an inserted URI can never form a later
        // placeholder.
        text = replaceAll(std::move(text), "{P}", uri(pixel));
        text = replaceAll(std::move(text), "{S}", uri(square));
        return replaceAll(std::move(text), "{DIR}", dir.path().string());
    }

    // Restoring straight from the prepared text gives the round trip without a Markdown renderer.
    // The check in between makes sure images travel as tokens, not as finished elements.
    std::string inlined(const std::string& markdown) {
        auto prepared = ImageInliner::prepare(markdown, doc);
        EXPECT_EQ(prepared.text.find("<img"), std::string::npos) << "tokens, not elements";
        return ImageInliner::restore(prepared.text, prepared);
    }

    // notes and doc are initialised from dir, so they must stay declared after it. doc.md is never
    // written, because only its folder is used to resolve sources.
    TempDir dir;
    fs::path notes = dir / "notes";
    fs::path doc = notes / "doc.md";
    std::string pixel, square;
};

TEST_F(ImageInlinerTest, PreparedAndRestoredReferences) {
    // In the wiki rows, the text after '|' gives a width only when it reads as a positive whole
    // number, optionally after '+' and before a lowercase 'x' part. "200x100" gives 200 and "+5"
    // gives 5, while "x100", "0", "-5", a capital X and a twenty-digit number give no width.
    // Spaces and tabs around the target and the size are trimmed.
    struct Case {
        const char* markdown;
        const char* expected;
    } cases[] = {
        // Wiki embeds, sizes and alt text.
        {"![[pic.png]]", R"(<img src="{P}" alt="pic.png" data-original-src="![[pic.png]]">)"},
        {"![[pic.png|200x100]]",
         R"(<img src="{P}" alt="pic.png" data-original-src="![[pic.png]]" width="200">)"},
        {"![[pic.png|+5]]",
         R"(<img src="{P}" alt="pic.png" data-original-src="![[pic.png]]" width="5">)"},
        {"![[pic.png|x100]]", R"(<img src="{P}" alt="pic.png" data-original-src="![[pic.png]]">)"},
        {"![[pic.png|0]]", R"(<img src="{P}" alt="pic.png" data-original-src="![[pic.png]]">)"},
        {"![[pic.png|-5]]", R"(<img src="{P}" alt="pic.png" data-original-src="![[pic.png]]">)"},
        {"![[pic.png|200X100]]",
         R"(<img src="{P}" alt="pic.png" data-original-src="![[pic.png]]">)"},
        {"![[ images/pic.png\t| 300 ]]",
         R"(<img src="{S}" alt="pic.png" data-original-src="![[images/pic.png]]" width="300">)"},
        {"![[pic.png|99999999999999999999]]",
         R"(<img src="{P}" alt="pic.png" data-original-src="![[pic.png]]">)"},
        // Markdown images: alt as written (escaped), title dropped, source kept as written.
        {"![alt](pic.png)", R"(<img src="{P}" alt="alt" data-original-src="pic.png">)"},
        {"![](pic.png)", R"(<img src="{P}" alt="" data-original-src="pic.png">)"},
        {"![a]( pic.png  \"A title\" )", R"(<img src="{P}" alt="a" data-original-src="pic.png">)"},
        {"![a & \"b\" <c> 'd'](pic.png)",
         R"(<img src="{P}" alt="a &amp; &quot;b&quot; &lt;c&gt; 'd'" data-original-src="pic.png">)"},
        {"![&lt;](pic.png)", R"(<img src="{P}" alt="&amp;lt;" data-original-src="pic.png">)"},
        {"![x](my%20pic.png)", R"(<img src="{P}" alt="x" data-original-src="my%20pic.png">)"},
        {"![x](./images/../pic.png)",
         R"(<img src="{P}" alt="x" data-original-src="./images/../pic.png">)"},
        {"![x](../up.png)", R"(<img src="{S}" alt="x" data-original-src="../up.png">)"},
        {"![x]({DIR}/up.png)", R"(<img src="{S}" alt="x" data-original-src="{DIR}/up.png">)"},
        {"![x](images/PIC.PNG)", "![x](images/PIC.PNG)"}, // no such file: names are exact
        // Skipped sources, in any letter case.
        {"![x](http://example.com/pic.png)", "![x](http://example.com/pic.png)"},
        {"![x](HTTPS://example.com/pic.png)", "![x](HTTPS://example.com/pic.png)"},
        {"![x](data:image/png;base64,AAAA)", "![x](data:image/png;base64,AAAA)"},
        {"![x](file://{DIR}/up.png)", "![x](file://{DIR}/up.png)"},
        {"![[https://example.com/pic.png]]", "![[https://example.com/pic.png]]"},
        // Not images, not readable, or not regular files.
        {"![x](notes.txt)", "![x](notes.txt)"},
        {"![x](missing.png)", "![x](missing.png)"},
        {"![x](folder.png)", "![x](folder.png)"},
        {"![x](fifo.png)", "![x](fifo.png)"},
        {"![x](pic.png%00.txt)", "![x](pic.png%00.txt)"},
        // Fenced blocks (either fence closes either) and inline spans.
        {"```\n![x](pic.png)\n```\n", "```\n![x](pic.png)\n```\n"},
        {"  ```js\n![[pic.png]]\n~~~\n![y](pic.png)",
         "  ```js\n![[pic.png]]\n~~~\n<img src=\"{P}\" alt=\"y\" data-original-src=\"pic.png\">"},
        {"text\n~~~~\n![x](pic.png)\n\nnever closed ![[pic.png]]",
         "text\n~~~~\n![x](pic.png)\n\nnever closed ![[pic.png]]"},
        {"`![x](pic.png)` and ![y](pic.png)",
         "`![x](pic.png)` and <img src=\"{P}\" alt=\"y\" data-original-src=\"pic.png\">"},
        {"``a ` ![x](pic.png) `` b", "``a ` ![x](pic.png) `` b"},
        {"a ` lone ![x](pic.png)",
         "a ` lone <img src=\"{P}\" alt=\"x\" data-original-src=\"pic.png\">"},
        // Other line ends around a fence: CR LF, CR, NEL, line and paragraph separators.
        {"```\r\n![x](pic.png)\r\n```\r\n![y](pic.png)\r\n",
         "```\r\n![x](pic.png)\r\n```\r\n<img src=\"{P}\" alt=\"y\" "
         "data-original-src=\"pic.png\">\r\n"},
        {"```\r![x](pic.png)\r```\r![y](pic.png)",
         "```\r![x](pic.png)\r```\r<img src=\"{P}\" alt=\"y\" data-original-src=\"pic.png\">"},
        {"```\u0085![x](pic.png)\u2028```\u2029![y](pic.png)",
         "```\u0085![x](pic.png)\u2028```\u2029<img src=\"{P}\" alt=\"y\" "
         "data-original-src=\"pic.png\">"},
        // Positions count UTF-16 units: characters outside the BMP before and between matches.
        {"\U0001F600 ![caf\u00e9 \U0001F600](pic.png) \u00e9 ![[images/pic.png]] \U0001F600",
         "\U0001F600 <img src=\"{P}\" alt=\"caf\u00e9 \U0001F600\" data-original-src=\"pic.png\"> "
         "\u00e9 <img src=\"{S}\" alt=\"pic.png\" data-original-src=\"![[images/pic.png]]\"> "
         "\U0001F600"},
        // An image alone on its line leaves the next line's Markdown alone.
        {"![x](pic.png)\n# Heading",
         "<img src=\"{P}\" alt=\"x\" data-original-src=\"pic.png\">\n# Heading"},
    };
    // In the Markdown rows, sources are percent-decoded and normalised for lookup, so
    // "my%20pic.png" finds "my pic.png", while data-original-src keeps them as written. Names must
    // match in exact case. http, https, data and file sources, in any case, stay untouched, as do
    // a text file, a folder, a FIFO and a missing or NUL-bearing name.
    for (const auto& c : cases) {
        // In the fence rows, a ``` fence is closed by ~~~, and an unclosed fence shields
        // everything after it. A code span needs a matching backtick run, so a lone backtick opens
        // nothing. CR, CR LF, NEL, U+2028 and U+2029 each end a fence line.
        const std::string markdown = expand(c.markdown);
        // The emoji row would show a wrong offset mapping as cut emoji bytes or a shifted second
        // image. The streamed message is the expanded input, so a failure shows which row broke.
        EXPECT_EQ(inlined(markdown), expand(c.expected)) << markdown;
    }
}

TEST_F(ImageInlinerTest, TokensAreNumberedFromTheLastMatchAndRestoredInPlace) {
    auto prepared = ImageInliner::prepare("![[pic.png]] ![a](pic.png) ![[pic.png]]", doc);
    // Wiki embeds first (last to first), then Markdown images.
    EXPECT_EQ(prepared.text, "\uE001IMG_1\uE001 \uE001IMG_2\uE001 \uE001IMG_0\uE001");
    // There are three tokens although two references are the same embed: each match gets its own
    // token.
    EXPECT_EQ(prepared.tokens.size(), 3u);

    // Rendering wraps the tokens in HTML; unknown tokens stay as they are.
    std::string html = "<p>" + prepared.text + " \uE001IMG_7\uE001</p>";
    // The <p> prefix shifts every token in the HTML, and each one is still found and replaced.
    std::string restored = ImageInliner::restore(html, prepared);
    EXPECT_EQ(restored,
              expand("<p><img src=\"{P}\" alt=\"pic.png\" data-original-src=\"![[pic.png]]\"> "
                     "<img src=\"{P}\" alt=\"a\" data-original-src=\"pic.png\"> "
                     "<img src=\"{P}\" alt=\"pic.png\" data-original-src=\"![[pic.png]]\"> "
                     "\uE001IMG_7\uE001</p>"));
    // An empty Prepared holds no tokens, so restore leaves even well-formed token text in place.
    EXPECT_EQ(ImageInliner::restore(html, ImageInliner::Prepared{}), html);
}

TEST_F(ImageInlinerTest, WithoutADocumentNothingChanges) {
    // With no document there is no folder to resolve against, so neither pass replaces anything.
    auto prepared = ImageInliner::prepare("![x](pic.png) ![[pic.png]]", std::nullopt);
    EXPECT_EQ(prepared.text, "![x](pic.png) ![[pic.png]]");
    EXPECT_TRUE(prepared.tokens.empty());
    EXPECT_EQ(ImageInliner::dataURIForDocument("pic.png", std::nullopt), std::nullopt);
}

TEST_F(ImageInlinerTest, FailureCallbackGetsTheStandardizedPathOfUnreadableImages) {
    // The callback gets the lexically normalised path, so "sub/../missing.png" is reported as
    // notes/missing.png. Only local image-named sources that can't be read are reported.
    std::vector<fs::path> failed;
    ImageInliner::prepare("![a](sub/../missing.png) ![b](folder.png) ![c](notes.txt) "
                          "![d](http://x/y.png)",
                          doc, [&](const fs::path& p) { failed.push_back(p); });
    // Last match first; the text file and the remote image are not failures.
    EXPECT_EQ(failed, (std::vector<fs::path>{notes / "folder.png", notes / "missing.png"}));
}

TEST_F(ImageInlinerTest, DataURIForDocumentResolvesAgainstTheDocumentsFolder) {
    EXPECT_EQ(ImageInliner::dataURIForDocument("pic.png", doc), uri(pixel));
    EXPECT_EQ(ImageInliner::dataURIForDocument("my%20pic.png", doc), uri(pixel));
    EXPECT_EQ(ImageInliner::dataURIForDocument("pic.png", fs::path(notes.string() + "/images/")),
              uri(square)); // a folder path is its own base
    EXPECT_EQ(ImageInliner::dataURIForDocument("https://example.com/a.png", doc), std::nullopt);
    // The call must return without opening the FIFO; a blocking open would hang the test here.
    EXPECT_EQ(ImageInliner::dataURIForDocument("fifo.png", doc), std::nullopt);
}

// Symlinks are followed to the end of the chain, so chains, a link to an image with a capital
// extension and a linked folder still inline. A final target that is a text file, a folder, a
// FIFO, a device or nothing yields no URI, even when the link's own name ends in .png.
TEST_F(ImageInlinerTest, ALinkIsInlinedOnlyWhenItEndsAtAnImageFile) {
    writeFile(dir / "private.txt", "password=hunter2");
    writeFile(dir / "Shot.PNG", square);
    fs::create_symlink("pic.png", notes / "link.png");
    fs::create_symlink("link.png", notes / "chain.png");
    fs::create_symlink(dir / "Shot.PNG", notes / "shot.png");
    fs::create_symlink("images", notes / "linked");
    fs::create_symlink(dir / "private.txt", notes / "secret.png");
    fs::create_symlink(dir / "private.txt", notes / "hop.txt");
    fs::create_symlink("hop.txt", notes / "via.png");
    fs::create_symlink("gone.png", notes / "dangling.png");
    fs::create_symlink("images", notes / "folderlink.png");
    fs::create_symlink("fifo.png", notes / "pipe.png");
    // /dev/zero is a character device with endless output, so it has to be rejected by its type
    // rather than read.
    fs::create_symlink("/dev/zero", notes / "zero.png");
    struct Case {
        const char* source;
        std::optional<std::string> bytes; // none: left as written
    } cases[] = {
        {"link.png", pixel},
        {"chain.png", pixel},
        {"shot.png", square},         // the target's extension in capitals
        {"linked/pic.png", square},   // a linked folder holding a real image
        {"secret.png", std::nullopt}, // a private text behind an image's name
        {"via.png", std::nullopt},    // the same through two links
        {"dangling.png", std::nullopt},
        {"folderlink.png", std::nullopt},
        {"pipe.png", std::nullopt},
        {"zero.png", std::nullopt},
    };
    for (const auto& c : cases) {
        auto result = ImageInliner::dataURIForDocument(c.source, doc);
        if (c.bytes)
            EXPECT_EQ(result, uri(*c.bytes)) << c.source;
        else
            EXPECT_EQ(result, std::nullopt) << c.source;
    }
    // The full prepare and restore path obeys the same rule and leaves the reference untouched.
    const std::string markdown = "![key](secret.png)";
    EXPECT_EQ(inlined(markdown), markdown);
}

TEST_F(ImageInlinerTest, MemoryCacheServesRepeatsUntilCleared) {
    ASSERT_EQ(ImageInliner::dataURIForDocument("pic.png", doc), uri(pixel));
    fs::remove(notes / "pic.png");
    // Both references come from memory now that the file is gone: two tokens, no reads.
    auto prepared = ImageInliner::prepare("![a](pic.png) ![b](./pic.png)", doc);
    EXPECT_EQ(prepared.tokens.size(), 2u);

    ImageInliner::clearMemoryCache();
    EXPECT_EQ(ImageInliner::dataURIForDocument("pic.png", doc), std::nullopt);
}

TEST_F(ImageInlinerTest, EveryImageReadIsStoredInTheSharedCache) {
    // The source goes through "../" and %20, yet the cache stores it under the key of the resolved
    // path. Writes to the shared cache finish in the background, so waitUntilIdle comes before the
    // folder is inspected. The .blob holds the raw bytes and the .meta holds the MIME type and
    // path.
    ASSERT_TRUE(ImageInliner::dataURIForDocument("images/../my%20pic.png", doc));
    auto& cache = vp::render::SharedImageCache::shared();
    cache.waitUntilIdle();
    auto folder = cache.directory();
    ASSERT_TRUE(folder);
    const std::string path = (notes / "my pic.png").string();
    const std::string key = vp::imageCacheKey(path);
    EXPECT_EQ(readFile(*folder / (key + ".blob")), pixel);
    auto meta = vp::decodeImageCacheMeta(readFile(*folder / (key + ".meta")));
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->mime, "image/png");
    EXPECT_EQ(meta->path, path);
}

TEST_F(ImageInlinerTest, SafeFromManyThreadsAtOnce) {
    // Page image requests arrive on worker threads while an export runs and the window
    // clears the cache.
    const std::string expected =
        expand(R"(<img src="{P}" alt="a" data-original-src="pic.png"> )"
               R"(<img src="{S}" alt="pic.png" data-original-src="![[images/pic.png]]">)");
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop variable changes, while everything else is
        // captured by reference and stays valid because every thread is joined before the test
        // returns. Mismatches are counted in an atomic and checked once at the end. Thread 0
        // clears the memory cache on every twentieth pass, so the reads race with that clearing.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                if (t == 0 && i % 20 == 0)
                    ImageInliner::clearMemoryCache();
                if (ImageInliner::dataURIForDocument("my%20pic.png", doc) != uri(pixel))
                    ++wrong;
                auto prepared = ImageInliner::prepare("![a](pic.png) ![[images/pic.png]]", doc);
                if (ImageInliner::restore(prepared.text, prepared) != expected)
                    ++wrong;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
}

TEST_F(ImageInlinerTest, ASearchThatTimesOutLeavesTheTextAndLogsOneLine) {
    std::mutex mutex;
    std::vector<vp::log::Record> records;
    // setSink returns the sink it replaces, and that sink is put back before any assertion, so an
    // early ASSERT return can't leave this lambda, which holds references to locals, installed.
    // The mutex guards records in case log calls come from more than one thread.
    auto previous = vp::log::setSink([&](const vp::log::Record& r) {
        std::lock_guard lock(mutex);
        records.push_back(r);
    });
    // Tried at every "![", the image pattern scans for "]" to the end of the text: quadratic
    // without a limit. The pass's own pattern is tried only where it matches; this one, the
    // same pattern tried everywhere, times out, and the whole text stays as written.
    std::u16string text = u"![x](pic.png)\n";
    for (int i = 0; i < 200000; ++i)
        text += u"![";
    const std::u16string original = text;
    const vp::regex::Pattern everywhere(vp::kMarkdownImagePattern);
    uint64_t counter = 0;
    std::unordered_map<std::string, std::string> tokens, originals;
    // Called directly with a pattern tried at every position, replaceWithImageTokens gives up. It
    // returns false, leaves text and both maps untouched, and logs once through the given logger.
    const bool done = vp::replaceWithImageTokens(
        text, everywhere, "markdown images", counter, tokens, originals,
        [](std::u16string_view, const vp::regex::Match&) {
            return std::optional<std::string>("<img>");
        },
        vp::log::Logger("app", "ImageInliner"));

    // The inliner's own passes get through the same run and replace what they match.
    std::string markdown = "![[pic.png]] ![x](pic.png)\n";
    for (int i = 0; i < 200000; ++i)
        markdown += "![";
    // Each "![" is two bytes, so the last 400000 bytes are the whole unmatched tail. Only the
    // direct call logs, which is why exactly one record is expected, and prepare still makes both
    // leading tokens.
    auto prepared = ImageInliner::prepare(markdown, doc);
    vp::log::setSink(previous);

    EXPECT_FALSE(done);
    EXPECT_TRUE(text == original);
    EXPECT_TRUE(tokens.empty());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].category, "ImageInliner");
    EXPECT_NE(records[0].message.find("timed out"), std::string::npos);
    EXPECT_EQ(prepared.tokens.size(), 2u);
    EXPECT_EQ(prepared.text.substr(prepared.text.size() - 400000),
              markdown.substr(markdown.size() - 400000));
}

// A private text named like an image, wherever the reference points, stays a reference:
// nothing of it reaches the page or the shared cache, and each reference says so once.
TEST_F(ImageInlinerTest, AFileNamedLikeAnImageIsInlinedOnlyWhenItIsOne) {
    // These files have image names, but their bytes are plain text, HTML or a JPEG, and each must
    // be rejected by its content. The 0600 mode shows that a readable owner-only file is still
    // checked that way.
    const std::string secret = "password=hunter2\n";
    writeFile(notes / "priv2.png", secret);
    ::chmod((notes / "priv2.png").c_str(), 0600);
    writeFile(dir / "up-secret.png", secret);
    writeFile(notes / "page.svg", "<html><body>" + secret + "</body></html>");
    writeFile(notes / "photo.png", "\xFF\xD8\xFF\xE0 a JPEG under a PNG name");
    // A real SVG beginning with an XML declaration must still be inlined, as image/svg+xml.
    writeFile(notes / "drawing.svg", "<?xml version=\"1.0\"?>\n<svg xmlns=\"x\"/>");

    std::mutex mutex;
    std::vector<vp::log::Record> records;
    auto previous = vp::log::setSink([&](const vp::log::Record& r) {
        std::lock_guard lock(mutex);
        records.push_back(r);
    });
    struct Case {
        std::string markdown;
        std::string path; // of the file left as written
    } cases[] = {
        {"![k](priv2.png)", (notes / "priv2.png").string()},
        {"![[priv2.png]]", (notes / "priv2.png").string()},
        {"![k](../up-secret.png)", (dir / "up-secret.png").string()},
        {"![k](" + (dir / "up-secret.png").string() + ")", (dir / "up-secret.png").string()},
        {"![k](page.svg)", (notes / "page.svg").string()},
        {"![k](photo.png)", (notes / "photo.png").string()},
    };
    for (const auto& c : cases) {
        records.clear();
        EXPECT_EQ(inlined(c.markdown), c.markdown);
        ASSERT_EQ(records.size(), 1u) << c.markdown;
        EXPECT_EQ(records[0].category, "ImageInliner");
        EXPECT_NE(records[0].message.find(c.path), std::string::npos) << records[0].message;
        // The source is the text between '(' and the final ')', so "![k](page.svg)" gives
        // "page.svg".
        EXPECT_EQ(ImageInliner::dataURIForDocument(
                      c.markdown.substr(c.markdown.find('(') + 1,
                                        c.markdown.size() - c.markdown.find('(') - 2),
                      doc),
                  std::nullopt)
            << c.markdown;
    }
    // After a clean slate, real images, including one given by an absolute path, must log nothing.
    records.clear();
    // Real images stay inlined, an absolute path too.
    EXPECT_EQ(inlined("![x](drawing.svg)").rfind("<img src=\"data:image/svg+xml;base64,", 0), 0u);
    EXPECT_EQ(inlined(expand("![x]({DIR}/up.png)")),
              expand(R"(<img src="{S}" alt="x" data-original-src="{DIR}/up.png">)"));
    vp::log::setSink(previous);
    EXPECT_TRUE(records.empty());

    // No rejected file may leave a blob in the shared cache; waitUntilIdle lets pending background
    // writes land first, so a late write can't be missed.
    auto& cache = vp::render::SharedImageCache::shared();
    cache.waitUntilIdle();
    auto folder = cache.directory();
    ASSERT_TRUE(folder);
    for (const auto& c : cases)
        EXPECT_FALSE(fs::exists(*folder / (vp::imageCacheKey(c.path) + ".blob"))) << c.path;
}

} // namespace
