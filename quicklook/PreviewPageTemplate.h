#pragma once

#include <string>
#include <string_view>

namespace vp::quicklook {

// The head of every preview page, up to and including the opening body tag and its line
// break: the character set, a Content-Security-Policy that lets nothing run and nothing
// load but data: images, and the page's own style sheet (light and dark).
extern const std::string_view previewPageTemplate;

// The closing text after the body.
inline constexpr std::string_view kPreviewPageEnd = "\n</body>\n</html>";

// The whole page around a rendered body.
std::string previewPage(std::string_view body);

} // namespace vp::quicklook
