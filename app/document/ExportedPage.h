#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vp::render {
class MarkdownItBridge;
}

namespace vp::document {

// The rendering and page text behind Export as HTML and Print, apart from any window.
namespace exportedpage {

// Markdown to HTML as export and printing need it: local images become placeholders,
// markdown-it renders, the images come back. Text that markdown-it could not render goes in
// escaped inside <pre>, never as raw HTML.
std::string renderHTML(const std::string& markdown,
                       const std::optional<std::filesystem::path>& documentURL);
// The same with another markdown-it bridge than the process's own.
std::string renderHTML(const std::string& markdown,
                       const std::optional<std::filesystem::path>& documentURL,
                       render::MarkdownItBridge& bridge);

// The HTML, and whether markdown-it ran out of its time budget (the HTML is then the text,
// escaped inside <pre>).
struct RenderedHTML {
    std::string html;
    bool tooComplex = false;
};
RenderedHTML renderWithinBudget(const std::string& markdown,
                                const std::optional<std::filesystem::path>& documentURL);
RenderedHTML renderWithinBudget(const std::string& markdown,
                                const std::optional<std::filesystem::path>& documentURL,
                                render::MarkdownItBridge& bridge);

// The self-contained page written by Export as HTML.
std::string pageHTML(std::string_view html, std::string_view highlightJS,
                     std::string_view githubCSS, std::string_view githubDarkCSS,
                     std::string_view previewCSS);

// The resource "name.extension" as UTF-8 text; empty when missing or not UTF-8.
std::string loadBundleText(std::string_view name, std::string_view extension);
// "preview.css", read once per process.
const std::string& previewStyleSheet();

// The document's file name without its extension, or "Untitled".
std::string baseName(const std::optional<std::filesystem::path>& documentURL);

} // namespace exportedpage
} // namespace vp::document
