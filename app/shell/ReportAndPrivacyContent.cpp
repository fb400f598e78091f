#include "app/shell/ReportAndPrivacyContent.h"

#include <gtkmm/label.h>

namespace vp::shell {

// Stand-ins until the report and privacy views are part of the program.
Gtk::Widget* makeReportProblemContent(std::function<void()>, std::function<std::string()>) {
    auto* label = Gtk::make_managed<Gtk::Label>("Report a Problem");
    label->set_size_request(520, 560);
    return label;
}

Gtk::Widget* makePrivacyContent(std::function<void()>) {
    auto* label = Gtk::make_managed<Gtk::Label>("Privacy & Data");
    label->set_size_request(460, 520);
    return label;
}

} // namespace vp::shell
