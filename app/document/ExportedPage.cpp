/*
 * Turns Markdown into HTML for export and printing, and builds the standalone page that Export as
 * HTML writes. Every rendering overload ends in the three-argument renderWithinBudget, which runs
 * markdown-it between ImageInliner's prepare and restore; the overloads without a bridge use the
 * shared one. Bundled CSS and script come in through loadBundleText, and the preview sheet is read
 * once per process.
 */
#include "app/document/ExportedPage.h"

#include "app/platform/Resources.h"
#include "app/render/ImageInliner.h"
#include "app/render/MarkdownItBridge.h"
#include "common/HtmlEscape.h"

#include <fstream>
#include <glib.h>
#include <memory>
#include <sstream>

namespace vp::document::exportedpage {

std::string renderHTML(const std::string& markdown,
                       const std::optional<std::filesystem::path>& documentURL) {
    return renderHTML(markdown, documentURL, render::MarkdownItBridge::shared());
}

std::string renderHTML(const std::string& markdown,
                       const std::optional<std::filesystem::path>& documentURL,
                       render::MarkdownItBridge& bridge) {
    // The timeout flag is dropped; callers that need it use renderWithinBudget.
    return renderWithinBudget(markdown, documentURL, bridge).html;
}

RenderedHTML renderWithinBudget(const std::string& markdown,
                                const std::optional<std::filesystem::path>& documentURL) {
    return renderWithinBudget(markdown, documentURL, render::MarkdownItBridge::shared());
}

RenderedHTML renderWithinBudget(const std::string& markdown,
                                const std::optional<std::filesystem::path>& documentURL,
                                render::MarkdownItBridge& bridge) {
    // markdown-it renders the prepared text, not the original, so local images are placeholders
    // while it runs.
    auto prepared = render::ImageInliner::prepare(markdown, documentURL);
    auto result = bridge.renderWithinBudget(prepared.text);
    RenderedHTML rendered;
    // tooComplex follows only the timeout: a render that fails without timing out also yields the
    // <pre> fallback, but with the flag false.
    rendered.tooComplex = result.timedOut;
    // A render that failed gives nothing here rather than the Markdown back: that text is not
    // HTML and goes in escaped like the text of a missing markdown-it.
    if (result.html)
        rendered.html = std::move(*result.html);
    else
        rendered.html = "<pre>" + escapeAttribute(prepared.text) + "</pre>";
    // Restore runs on both outcomes, the <pre> fallback included.
    rendered.html = render::ImageInliner::restore(rendered.html, prepared);
    return rendered;
}

std::string pageHTML(std::string_view html, std::string_view highlightJS,
                     std::string_view githubCSS, std::string_view githubDarkCSS,
                     std::string_view previewCSS) {
    std::string page;
    page.reserve(534);
    page += "<!DOCTYPE html>\n<html>\n<head>\n    <meta charset=\"UTF-8\">\n    <meta "
            "name=\"viewport\" "
            "content=\"width=device-width, initial-scale=1.0\">\n    <style "
            "media=\"(prefers-color-scheme: light)\">";
    // The light and dark GitHub sheets sit in styles with prefers-color-scheme media queries, so
    // only the one matching the viewer's scheme applies.
    page += githubCSS;
    page += "</style>\n    <style media=\"(prefers-color-scheme: dark)\">";
    page += githubDarkCSS;
    page += "</style>\n    <script>";
    page += highlightJS;
    page += "</script>\n    <style>\n    ";
    page += previewCSS;
    // The appended rule clears highlight.js's own background and padding on code blocks, so those
    // come from the preview sheet.
    page += "\n\n    pre code.hljs { background: transparent; padding: 0; }\n    "
            "</style>\n</head>\n<body>\n    <div "
            "class=\"content\">\n    ";
    page += html;
    // highlightAll is called only when the inlined script defined hljs, so an empty highlightJS
    // still gives a working page without highlighting.
    page += "\n    </div>\n    <script>\n        if (typeof hljs !== 'undefined') { "
            "hljs.highlightAll(); }\n    "
            "</script>\n</body>\n</html>";
    return page;
}

std::string loadBundleText(std::string_view name, std::string_view extension) {
    auto path = resources::url(name, extension);
    if (!path)
        return {};
    std::ifstream in(*path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    std::string bytes = std::move(text).str();
    // Text that is not valid UTF-8 gives an empty string, the same result as a missing file.
    if (!g_utf8_validate_len(bytes.data(), bytes.size(), nullptr))
        return {};
    return bytes;
}

const std::string& previewStyleSheet() {
    // Read on first call into a function-local static; a sheet missing then stays empty for the
    // rest of the process.
    static const std::string sheet = loadBundleText("preview", "css");
    return sheet;
}

std::string baseName(const std::optional<std::filesystem::path>& documentURL) {
    if (!documentURL)
        return "Untitled";
    std::string name = documentURL->filename().string();
    // dot != 0 keeps names that start with a dot: ".notes" stays ".notes", "report.md" becomes
    // "report", "a.tar.gz" becomes "a.tar".
    if (auto dot = name.rfind('.'); dot != std::string::npos && dot != 0)
        name.resize(dot);
    // A path with an empty file name, such as one ending in a separator, also gives "Untitled".
    return name.empty() ? "Untitled" : name;
}

} // namespace vp::document::exportedpage
