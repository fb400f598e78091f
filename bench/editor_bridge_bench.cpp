// The host's cost per keystroke in the editor bridge: one single-character
// "docDelta" at a random place, then the page's "docChecksum", on 1 MB and
// 10 MB documents. Prints the median and 90th percentile of single keystrokes.
#include "app/document/Document.h"
#include "app/document/EditorController.h"
#include "app/document/MarkdownDocument.h"
#include "common/Log.h"
#include "common/Utf16.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using nlohmann::json;
using vp::document::EditorController;

namespace {

// Markdown-ish prose with some accented letters and emoji, `bytes` long in UTF-8.
std::string makeDocument(size_t bytes) {
    const char* words[] = {"lorem",
                           "ipsum",
                           "dolor",
                           "sit",
                           "amet",
                           "caf\xC3\xA9",
                           "**bold**",
                           "`code`",
                           "[link](https://example.com)",
                           "\xF0\x9F\x98\x80",
                           "na\xC3\xAFve"};
    std::mt19937 random(7);
    std::string text;
    while (text.size() < bytes) {
        text += (random() % 12 == 0) ? "\n\n# Heading\n" : " ";
        text += words[random() % std::size(words)];
    }
    return text;
}

// The page's side: the hash of its text after a one-unit insertion, from prefix
// hashes (djb2 is linear: h(A + B) = h(A) * 33^|B| + h0(B)), so the benchmark
// itself stays cheap.
class PageModel {
public:
    explicit PageModel(std::u16string text) : text_(std::move(text)) {
        prefix_.resize(text_.size() + 1);
        uint32_t h = 5381;
        prefix_[0] = h;
        for (size_t i = 0; i < text_.size(); ++i)
            prefix_[i + 1] = h = h * 33 + text_[i];
    }
    size_t length() const { return text_.size(); }
    uint32_t hash() const { return prefix_.back(); }
    uint32_t hashWithInsert(size_t at, char16_t unit) const {
        size_t rest = text_.size() - at;
        uint32_t p = pow33(rest);
        uint32_t suffix = prefix_.back() - prefix_[at] * p; // h0 of text_[at..]
        return (prefix_[at] * 33 + unit) * p + suffix;
    }

private:
    static uint32_t pow33(size_t e) {
        uint32_t r = 1, b = 33;
        for (; e; e >>= 1, b *= b)
            if (e & 1)
                r *= b;
        return r;
    }
    std::u16string text_;
    std::vector<uint32_t> prefix_;
};

struct Result {
    double median;
    double p90;
};

// Alternates typing a character at a random place and deleting it again, so the
// page's text is known without rehashing it; each keystroke is timed alone.
Result run(const std::string& document, bool withListener, int keystrokes) {
    auto controller = std::make_shared<EditorController>();
    // As the root view does: the document takes the controller's text lazily.
    auto doc = vp::Document::makeUntitled(document, vp::document::MarkdownDocument::codec());
    if (withListener)
        controller->onDocChange = [&](const vp::document::MirrorText&, bool changed) {
            if (changed)
                doc->setTextSource([&] { return controller->mirrorText(); });
        };
    controller->initProvider = [&] { return json{{"text", document}}; };
    controller->handleMessage({{"type", "ready"}});
    PageModel page(vp::utf16::fromUtf8(document));
    size_t mismatches = 0;
    vp::log::setSink([&](const vp::log::Record&) { ++mismatches; });

    std::mt19937 random(42);
    std::vector<double> times;
    times.reserve(static_cast<size_t>(keystrokes));
    for (int k = 0; k < keystrokes; ++k) {
        size_t at = random() % (page.length() + 1);
        json delta = {{"type", "docDelta"}, {"changes", {{at, at, "x"}}}};
        json checksum = {{"type", "docChecksum"},
                         {"length", page.length() + 1},
                         {"hash", page.hashWithInsert(at, u'x')}};
        json undoDelta = {{"type", "docDelta"}, {"changes", {{at, at + 1, ""}}}};
        json undoChecksum = {
            {"type", "docChecksum"}, {"length", page.length()}, {"hash", page.hash()}};
        for (int half = 0; half < 2; ++half) {
            auto start = std::chrono::steady_clock::now();
            controller->handleMessage(half == 0 ? delta : undoDelta);
            controller->handleMessage(half == 0 ? checksum : undoChecksum);
            auto end = std::chrono::steady_clock::now();
            times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        }
    }
    vp::log::setSink({});
    if (mismatches)
        std::fprintf(stderr, "warning: %zu checksum mismatches\n", mismatches);
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times[times.size() * 9 / 10]};
}

} // namespace

int main() {
    std::printf("%-8s %-22s %12s %12s\n", "size", "onDocChange", "median ms", "p90 ms");
    for (auto [megabytes, keystrokes] : {std::pair{1, 2000}, std::pair{10, 300}}) {
        std::string document = makeDocument(static_cast<size_t>(megabytes) * 1000 * 1000);
        for (bool listener : {false, true}) {
            Result r = run(document, listener, keystrokes);
            std::printf("%-8s %-22s %12.4f %12.4f\n", (std::to_string(megabytes) + " MB").c_str(),
                        listener ? "document takes it" : "not installed", r.median, r.p90);
        }
        // For scale: what one pass of the hash over the whole text costs, which a
        // flat copy of the text would pay on every checksum.
        std::u16string units = vp::utf16::fromUtf8(document);
        std::vector<double> times;
        volatile uint32_t sink = 0; // keeps the hash from being optimised away
        for (int i = 0; i < 21; ++i) {
            auto start = std::chrono::steady_clock::now();
            sink = sink + EditorController::textHash(units);
            auto end = std::chrono::steady_clock::now();
            times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        }
        std::sort(times.begin(), times.end());
        std::printf("%-8s %-22s %12.4f\n", (std::to_string(megabytes) + " MB").c_str(),
                    "(one full hash pass)", times[times.size() / 2]);
    }
    return 0;
}
