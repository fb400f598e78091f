// The preview's image step over a cache filled by the editor's own writer, through the whole
// render pipeline (real markdown-it in JavaScriptCore).
#include "app/render/SharedImageCache.h"
#include "common/DataURI.h"
#include "common/ImageCacheEntry.h"
#include "LogLines.h"
#include "quicklook/ImageInlinerQL.h"
#include "quicklook/MarkdownItBridgeQL.h"
#include "quicklook/PreviewViewController.h"
#include "quicklook/ScriptFolder.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <gtest/gtest.h>

using vp::quicklook::ImageInlinerQL;
using vp::quicklook::MarkdownItBridgeQL;
using vp::quicklook::PreviewViewController;
using vp::render::SharedImageCache;
using vp::test::readFile;
using vp::test::TempDir;
using vp::test::writeFile;
namespace fs = std::filesystem;

namespace {

// A container of its own and a document folder "notes" holding pic.png and images/wide.png,
// which the editor's pre-fill has stored; elsewhere/other.png is on disk but was never stored.
class ImageInlinerQLTest : public testing::Test {
protected:
    // Runs before each test and sets the group container variable with overwrite on, so the writer
    // here and the inliner later both use this test's own container. Only notes and notes/images
    // are prewarmed, which is why elsewhere/other.png exists on disk but never gets a cache entry.
    void SetUp() override {
        setenv("VELLAPANE_GROUP_CONTAINER", (home / "container").c_str(), 1);
        pixel = readFile(fs::path(VP_TEST_FIXTURES) / "pixel.png");
        ASSERT_FALSE(pixel.empty());
        fs::create_directories(notes / "images");
        fs::create_directories(notes / "elsewhere");
        writeFile(notes / "pic.png", pixel);
        writeFile(notes / "elsewhere" / "other.png", pixel);
        writeFile(notes / "images" / "wide.png", pixel);
        SharedImageCache writer;
        writer.prewarmFolder(notes);
        writer.prewarmFolder(notes / "images");
        // Waits until the writer's entries are on disk. Without this, a render could read the
        // cache before the entries exist and see misses that depend on timing.
        writer.waitUntilIdle();
    }

    // Passes notes/doc.md as the document, so relative references resolve against notes: "pic.png"
    // becomes notes/pic.png. PreviewViewController::logImageFailure is the failure hook that
    // writes the "preview" log line checked in MissLogsTwiceAndKeepsTheReference.
    std::string render(const std::string& markdown) {
        return bridge.renderHTML(markdown, notes / "doc.md",
                                 &PreviewViewController::logImageFailure);
    }

    // The data: URI expected for the fixture pixel stored as image/png; table rows write "DATA" in
    // its place.
    std::string data() const { return vp::base64DataURI("image/png", pixel); }
    // Path of one half of an entry in container/image-cache, named by imageCacheKey of the image's
    // path plus a suffix such as ".meta" or ".blob". Tests use it to delete or overwrite one file
    // of an entry.
    fs::path cacheFile(const fs::path& image, std::string_view suffix) const {
        return home / "container" / "image-cache" /
               (vp::imageCacheKey(image.string()) + std::string(suffix));
    }

    // Members are built in declaration order: home comes before notes, which is derived from it,
    // and images comes before bridge, which is constructed with it.
    TempDir home;
    fs::path notes = home / "notes";
    std::string pixel;
    ImageInlinerQL images;
    MarkdownItBridgeQL bridge{images, vp::quicklook::scriptFolder};
};

// One table row. Its name also becomes the test name once characters other than letters and digits
// are replaced.
struct Case {
    const char* name;
    std::string markdown;
    std::string body; // "DATA" stands for pic.png's data: URI
};

// In "percent escapes and dot segments", %2E decodes to "." and images/.. cancels out, so the
// reference still reaches pic.png. The wiki rows show that "200x100" keeps only the width and that
// " x100 " with spaces and no width gives no width attribute.
const Case kCases[] = {
    {"markdown image", "![a pic](pic.png)", "<p><img src=\"DATA\" alt=\"a pic\"></p>\n"},
    {"title dropped, alt escaped", "![a \"<b>\" & c](pic.png \"Title\")",
     "<p><img src=\"DATA\" alt=\"a &quot;&lt;b&gt;&quot; &amp; c\"></p>\n"},
    {"percent escapes and dot segments", "![](./images/../pic%2Epng)",
     "<p><img src=\"DATA\" alt=\"\"></p>\n"},
    {"wiki embed with width", "![[images/wide.png|200x100]]",
     "<p><img src=\"DATA\" alt=\"wide.png\" width=\"200\"></p>\n"},
    {"wiki embed without width", "![[ pic.png | x100 ]]",
     "<p><img src=\"DATA\" alt=\"pic.png\"></p>\n"},
    // An element alone on a line would open a raw HTML block and swallow the next line.
    {"next line still Markdown", "![p](pic.png)\n**bold**",
     "<p><img src=\"DATA\" alt=\"p\"><br>\n<strong>bold</strong></p>\n"},
    {"inside code left alone", "`![p](pic.png)`", "<p><code>![p](pic.png)</code></p>\n"},
    {"remote left alone", "![r](HTTPS://example.org/pic.png)",
     "<p><img src=\"HTTPS://example.org/pic.png\" alt=\"r\"></p>\n"},
    {"not an image type", "![t](notes.txt)", "<p><img src=\"notes.txt\" alt=\"t\"></p>\n"},
    {"not cached though on disk", "![o](elsewhere/other.png)",
     "<p><img src=\"elsewhere/other.png\" alt=\"o\"></p>\n"},
    {"missing embed shows its label", "![[gone.png]]",
     "<p>!<a class=\"internal-link\">gone.png</a></p>\n"},
    // Only where markdown-it leaves the reference as text outside code does it become an image.
    {"in a link's title stays text", "[t](x \"![p](pic.png)\")",
     "<p><a href=\"x\" title=\"![p](pic.png)\">t</a></p>\n"},
    {"in a link's title, escaped", "[t](x \"![a&b](pic.png)\")",
     "<p><a href=\"x\" title=\"![a&amp;b](pic.png)\">t</a></p>\n"},
    {"in an indented code block stays text", "    ![p](pic.png)\n",
     "<pre><code>![p](pic.png)\n</code></pre>\n"},
    {"wiki embed in an indented code block", "    ![[pic.png]] & <x>\n",
     "<pre><code>![[pic.png]] &amp; &lt;x&gt;\n</code></pre>\n"},
    {"in a link's text still an image", "[![p](pic.png)](x)",
     "<p><a href=\"x\"><img src=\"DATA\" alt=\"p\"></a></p>\n"},
    {"after a code block an image again", "    code\n\n![p](pic.png)",
     "<pre><code>code\n</code></pre>\n<p><img src=\"DATA\" alt=\"p\"></p>\n"},
};

// Joins the cache-filled fixture with one table row per instance.
class ImageTable : public ImageInlinerQLTest, public testing::WithParamInterface<Case> {};

TEST_P(ImageTable, RendersTheBody) {
    std::string expected = GetParam().body;
    // Only the first "DATA" is replaced; 4 is its length. Each row holds it at most once.
    if (auto at = expected.find("DATA"); at != std::string::npos)
        expected.replace(at, 4, data());
    EXPECT_EQ(render(GetParam().markdown), expected);
}

// Test names may hold only letters, digits and underscores, so "title dropped, alt escaped"
// becomes "title_dropped__alt_escaped". The cast to unsigned char keeps isalnum defined for bytes
// above 127.
INSTANTIATE_TEST_SUITE_P(Cases, ImageTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// A miss is logged once by the inliner and once by the preview's failure hook. Both lines carry
// the absolute path, and the img keeps the reference as written.
TEST_F(ImageInlinerQLTest, MissLogsTwiceAndKeepsTheReference) {
    // Created before the render so that both log categories are captured from the start.
    vp::test::LogLines log;
    EXPECT_EQ(render("![o](elsewhere/other.png)"),
              "<p><img src=\"elsewhere/other.png\" alt=\"o\"></p>\n");
    const std::string path = (notes / "elsewhere" / "other.png").string();
    EXPECT_EQ(log.take("imageinliner"), std::vector<std::string>{"error: cache miss: " + path});
    EXPECT_EQ(log.take("preview"), std::vector<std::string>{"error: image read FAILED: " + path});
}

// The image file is deleted after the cache was filled, yet the data: URI still appears. The
// inliner takes the bytes from the cache entry, not from the document's folder.
TEST_F(ImageInlinerQLTest, NeverReadsTheImageFile) {
    fs::remove(notes / "pic.png");
    EXPECT_EQ(render("![p](pic.png)"), "<p><img src=\"" + data() + "\" alt=\"p\"></p>\n");
}

// pic.png loses its .meta and wide.png loses its .blob. Each half alone counts as a miss and
// leaves the reference as written.
TEST_F(ImageInlinerQLTest, HalfAnEntryIsAMiss) {
    fs::remove(cacheFile(notes / "pic.png", ".meta"));
    fs::remove(cacheFile(notes / "images" / "wide.png", ".blob"));
    EXPECT_EQ(render("![p](pic.png)"), "<p><img src=\"pic.png\" alt=\"p\"></p>\n");
    EXPECT_EQ(render("![w](images/wide.png)"), "<p><img src=\"images/wide.png\" alt=\"w\"></p>\n");
}

TEST_F(ImageInlinerQLTest, EntryTypeMustBeAnImageTypeOfTheTable) {
    // An entry claiming to be a page must not become a data: URI of that type.
    auto meta = vp::encodeImageCacheMeta({std::string("text/html"), {}, std::nullopt});
    // encodeImageCacheMeta returns something that can be empty; the test stops here if it could
    // not encode.
    ASSERT_TRUE(meta);
    writeFile(cacheFile(notes / "pic.png", ".meta"), *meta);
    EXPECT_EQ(render("![p](pic.png)"), "<p><img src=\"pic.png\" alt=\"p\"></p>\n");
}

// The blob holds PNG bytes but the meta says image/gif, and the URI uses image/gif. The type comes
// from the entry, not from the file's extension or contents.
TEST_F(ImageInlinerQLTest, UsesTheEntrysOwnType) {
    auto meta = vp::encodeImageCacheMeta({std::string("image/gif"), {}, std::nullopt});
    writeFile(cacheFile(notes / "pic.png", ".meta"), *meta);
    EXPECT_EQ(render("![p](pic.png)"),
              "<p><img src=\"" + vp::base64DataURI("image/gif", pixel) + "\" alt=\"p\"></p>\n");
}

// The first render reads the entry, then the whole container is removed. The second render on the
// same fixture-owned inliner still gives the data: URI, so entries already read are kept in
// memory.
TEST_F(ImageInlinerQLTest, KeepsWhatItReadForTheProcess) {
    render("![p](pic.png)");
    fs::remove_all(home / "container");
    EXPECT_EQ(render("![p](pic.png)"), "<p><img src=\"" + data() + "\" alt=\"p\"></p>\n");
}

// An empty value for the container variable counts as no container, and every reference is a miss.
TEST_F(ImageInlinerQLTest, NoContainerIsAMiss) {
    setenv("VELLAPANE_GROUP_CONTAINER", "", 1);
    EXPECT_EQ(render("![p](pic.png)"), "<p><img src=\"pic.png\" alt=\"p\"></p>\n");
}

} // namespace
