#pragma once

#include <functional>
#include <string>

namespace Gtk {
class Widget;
}

namespace vp::shell {

// The contents of the report-a-problem and privacy windows. `dismiss` closes
// the window; the report asks `documentExcerpt` when it builds a report.
Gtk::Widget* makeReportProblemContent(std::function<void()> dismiss, std::function<std::string()> documentExcerpt);
// The privacy switch starts at the beacon's setting of the moment it is built.
Gtk::Widget* makePrivacyContent(std::function<void()> dismiss);

} // namespace vp::shell
