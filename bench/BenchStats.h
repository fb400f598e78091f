#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// What every benchmark here reports: medians of wall-clock samples in milliseconds.
namespace vp::bench {

using Clock = std::chrono::steady_clock;

// A file's bytes; empty when it cannot be read.
inline std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The median of the samples; -1 when there are none.
inline double median(std::vector<double> v) {
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Typical Markdown of at least `bytes` bytes: headings, inline marks, lists, a task, a
// quotation, a code block and a table, repeated.
inline std::string markdownDocument(size_t bytes) {
    static const char* section =
        "## Section heading\n\n"
        "A paragraph with **bold**, *italic*, `code` and a [link](https://example.org/page) that "
        "runs on for a "
        "while so that lines wrap the way real prose does in a document of notes.\n"
        "A second line of the same paragraph with ~~struck~~ text and an escaped \\* star.\n\n"
        "- first item\n- second item with *emphasis*\n  - nested item\n- [ ] a task\n\n"
        "> A quotation of some length that continues\n> over two lines.\n\n"
        "```cpp\nint main() {\n    return 0;\n}\n```\n\n"
        "| a | b |\n|---|---|\n| 1 | 2 |\n\n";
    std::string out = "# Benchmark document\n\n";
    while (out.size() < bytes)
        out += section;
    return out;
}

// One block of at least `bytes` bytes, of the given shape: "paragraph" (prose lines, as a
// notes or log file), "list", "table", "quote" or "code" with no blank line, "quotelist" (a
// quote holding a list), "item" (a list of one item: paragraphs of indented lines), or one
// line: "line", "itemline", "quoteline"; any other shape gives markdownDocument.
inline std::string documentOfShape(size_t bytes, const std::string& shape) {
    const char* prose =
        "of a long block with *emphasis*, `code` and a [link](https://example.org) in it";
    std::string out, head, tail;
    if (shape == "table")
        out = "| n | text |\n|---|---|\n";
    else if (shape == "code")
        out = "```\n", tail = "```\n";
    else if (shape == "item")
        out = "- Item of one long list item\n";
    else if (shape == "line" || shape == "itemline" || shape == "quoteline") {
        // One line of prose as long as the document, at the margin, in an item or a quote.
        out = shape == "line" ? "" : shape == "itemline" ? "- " : "> ";
        for (size_t i = 0; out.size() < bytes; ++i)
            out += "Word " + std::to_string(i) + " " + prose + " ";
        return out + "\n";
    } else if (shape != "paragraph" && shape != "list" && shape != "quote" && shape != "quotelist")
        return markdownDocument(bytes);
    for (size_t i = 0; out.size() < bytes; ++i) {
        const std::string n = std::to_string(i);
        if (shape == "list")
            out += "- Item " + n + " " + prose + "\n";
        else if (shape == "table")
            out += "| " + n + " | Row " + prose + " |\n";
        else if (shape == "quote")
            out += "> Line " + n + " " + prose + "\n";
        else if (shape == "quotelist")
            out += "> - Item " + n + " " + prose + "\n";
        else if (shape == "item") // paragraphs of 20 lines inside the item
            out += std::string(i % 20 == 19 ? "\n" : "") + "  Line " + n + " " + prose + "\n";
        else
            out += "Line " + n + " " + prose + "\n";
    }
    return out + tail;
}

} // namespace vp::bench
