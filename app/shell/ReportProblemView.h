#pragma once

#include "app/services/ReportProblemModel.h"

#include <functional>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/textview.h>
#include <memory>
#include <string>

namespace Gtk {
class Window;
}

namespace vp::shell {

// The content of the report-a-problem window. The host puts it into a window
// (about 560 wide) and closes that window from onDismiss; without onDismiss
// the view closes the window it sits in.
class ReportProblemView : public Gtk::Box {
public:
    ReportProblemView(std::function<void()> onDismiss,
                      std::function<std::string()> documentExcerptProvider);
    ~ReportProblemView() override;

    // Shows the incident log in the file manager (the Help menu uses it too).
    static void showDiagnosticsLog();

    void send();
    void sendAsEmail();
    void close();
    // Opens the window that shows exactly what "Attach diagnostics" sends.
    void showDiagnosticsPreview();

    services::ReportProblemModel& model() { return model_; }

    // The parts a test drives.
    Gtk::TextView& detailsView() { return *details_; }
    Gtk::Entry& summaryEntry() { return *summary_; }
    Gtk::Entry& emailEntry() { return *email_; }
    Gtk::CheckButton& diagnosticsSwitch() { return *attachDiagnostics_; }
    Gtk::CheckButton& documentSwitch() { return *attachDocument_; }
    Gtk::Button& sendButton() { return *send_; }
    Gtk::Button& cancelButton() { return *cancel_; }
    Gtk::Button& mailButton() { return *mail_; }
    Gtk::Button& previewButton() { return *preview_; }
    Gtk::Button& showLogButton() { return *showLog_; }
    Gtk::Widget& banner() { return *banner_; }
    Gtk::Label& bannerTitle() { return *bannerTitle_; }
    Gtk::Label& bannerReason() { return *bannerReason_; }
    Gtk::Window* diagnosticsPreviewWindow() { return previewWindow_.get(); }

private:
    void connectParts();
    void refresh();

    std::function<void()> onDismiss_;
    services::ReportProblemModel model_;

    // Laid out in report-problem-view.ui; children of this view.
    Gtk::TextView* details_;
    Gtk::Entry* summary_;
    Gtk::Entry* email_;
    Gtk::CheckButton* attachDiagnostics_;
    Gtk::CheckButton* attachDocument_;
    Gtk::Button* preview_;
    Gtk::Box* banner_;
    Gtk::Label* bannerTitle_;
    Gtk::Label* bannerReason_;
    Gtk::Label* bannerNote_;
    Gtk::Button* mail_;
    Gtk::Button* showLog_;
    Gtk::Button* cancel_;
    Gtk::Button* send_;
    std::unique_ptr<Gtk::Window> previewWindow_;
    sigc::connection previewReset_;
};

} // namespace vp::shell
