/*
 * Returns one of two fixed set-up scripts. Each defines the global __md with markdown-it and
 * enables the task-list plug-in on it when that plug-in was loaded. The application variant turns
 * raw HTML and typographic replacement off, and every other variant gets both on.
 */
#include "common/MarkdownItInitScript.h"

namespace vp {
namespace {

constexpr std::string_view kApplication =
    "var __md = markdownit({\n"
    "    html: false,\n"
    "    linkify: true,\n"
    "    typographer: false,\n"
    "    breaks: true\n"
    "});\n"
    "if (typeof markdownitTaskLists !== 'undefined') {\n"
    "    __md.use(markdownitTaskLists, { enabled: true, label: false });\n"
    "}";

constexpr std::string_view kQuickLook =
    "var __md = markdownit({\n"
    "    html: true,\n"
    "    linkify: true,\n"
    "    typographer: true,\n"
    "    breaks: true\n"
    "});\n"
    "if (typeof markdownitTaskLists !== 'undefined') {\n"
    "    __md.use(markdownitTaskLists, { enabled: true, label: false });\n"
    "}";

} // namespace

std::string_view markdownItInitScript(MarkdownItVariant variant) {
    return variant == MarkdownItVariant::application ? kApplication : kQuickLook;
}

} // namespace vp
