/*
 * Replaces wiki links in Markdown source with HTML label elements before markdown-it runs. The
 * work is done in UTF-16 because the shared regex and code-range helpers take UTF-16 text.
 */
#include "quicklook/WikiLinksQL.h"

#include "common/HtmlEscape.h"
#include "common/ImagePatterns.h"
#include "common/ImageReferencePass.h"
#include "common/Log.h"
#include "common/RegexMatches.h"
#include "common/Utf16.h"

namespace vp::quicklook {
namespace {

const regex::Pattern& wikiLinkPattern() {
    static const regex::Pattern pattern(WikiLinksQL::kWikiLinkPattern, wikiPatternStarts(u"[["));
    return pattern;
}

const log::Logger& logger() {
    static const log::Logger instance(log::kQuickLookSubsystem, "wikilinks");
    return instance;
}

// Uses the trimmed label when group 2 matched. Otherwise it uses the trimmed target with each #
// turned into a spaced >, so [[Note#Part]] shows as Note > Part.
std::u16string label(std::u16string_view text, const regex::Match& m) {
    auto group = [&](size_t i) { return text.substr(m.groups[i]->location, m.groups[i]->length); };
    if (m.groups.size() > 2 && m.groups[2])
        return std::u16string(trimSpacesAndTabs(group(2)));
    // Note#Section reads as "Note > Section"; an explicit label is shown as written.
    std::u16string target(trimSpacesAndTabs(group(1)));
    std::u16string out;
    out.reserve(target.size());
    for (char16_t c : target) {
        if (c == u'#')
            out += u" > ";
        else
            out.push_back(c);
    }
    return out;
}

} // namespace

std::string WikiLinksQL::rewrite(const std::string& text) {
    const regex::Pattern& pattern = wikiLinkPattern();
    // An invalid pattern, or text without [[, returns the input untouched and skips both UTF-16
    // conversions.
    if (!pattern.isValid() || text.find("[[") == std::string::npos)
        return text;
    const std::u16string text16 = utf16::fromUtf8(text);
    auto result =
        replaceOutsideCode(text16, pattern, [](std::u16string_view input, const regex::Match& m) {
            std::string element = "<a class=\"internal-link\">";
            element += escapeHTML(utf16::toUtf8(label(input, m)));
            element += "</a>";
            // The label is escaped before it is wrapped, so a < or & in a label shows as text
            // rather than becoming markup.
            return std::optional<std::u16string>(utf16::fromUtf8(element));
        });
    // A search that timed out or failed returns the whole original text, never a partly rewritten
    // one.
    if (result.outcome == regex::Outcome::timedOut || result.outcome == regex::Outcome::failed) {
        logger().error(std::string("wiki links: search ") +
                       (result.outcome == regex::Outcome::timedOut ? "timed out" : "failed") +
                       ", text left unchanged");
        return text;
    }
    // Without a rewritten text the input is returned as given.
    if (!result.text)
        return text;
    return utf16::toUtf8(*result.text);
}

std::string WikiLinksQL::escapeHTML(std::string_view text) {
    // The same four characters as an attribute value needs.
    return escapeAttribute(text);
}

} // namespace vp::quicklook
