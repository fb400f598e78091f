/*
 * Builds the report-a-problem form from its layout and copies each field into a ReportProblemModel
 * as it changes. Sending, emailing and the result belong to the model. The view redraws the
 * buttons and the result banner from canSend, isSubmitting and result whenever the model signals a
 * change or the details text changes. A separate modal sheet previews the diagnostics text;
 * previewWindow_ owns it, and an idle callback releases it after it closes.
 */
#include "app/shell/ReportProblemView.h"

#include "app/platform/I18n.h"
#include "app/platform/ServiceSettings.h"
#include "app/services/IncidentLog.h"
#include "app/shell/AppStyle.h"
#include "app/shell/ShellResources.h"
#include "app/shell/ViewLayout.h"
#include "common/StringFormat.h"

#include <glibmm/main.h>
#include <gtkmm/builder.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/window.h>

namespace vp::shell {

ReportProblemView::ReportProblemView(std::function<void()> onDismiss,
                                     std::function<std::string()> documentExcerptProvider)
    : onDismiss_(std::move(onDismiss)), model_(std::move(documentExcerptProvider)) {
    installAppStyle();
    auto ui = loadViewLayout(*this, kReportProblemViewResource);
    // The view itself keeps to its width: a wider window does not stretch it.
    set_halign(Gtk::Align::CENTER);
    auto* eyebrow = ui->get_widget<Gtk::Label>("eyebrow");
    setEyebrowText(*eyebrow, eyebrow->get_text(), 10, "tertiary");
    details_ = ui->get_widget<Gtk::TextView>("details");
    summary_ = ui->get_widget<Gtk::Entry>("summary");
    email_ = ui->get_widget<Gtk::Entry>("email");
    attachDiagnostics_ = ui->get_widget<Gtk::CheckButton>("attach-diagnostics");
    attachDocument_ = ui->get_widget<Gtk::CheckButton>("attach-document");
    preview_ = ui->get_widget<Gtk::Button>("preview");
    banner_ = ui->get_widget<Gtk::Box>("banner");
    bannerTitle_ = ui->get_widget<Gtk::Label>("banner-title");
    bannerReason_ = ui->get_widget<Gtk::Label>("banner-reason");
    bannerNote_ = ui->get_widget<Gtk::Label>("banner-note");
    mail_ = ui->get_widget<Gtk::Button>("mail");
    showLog_ = ui->get_widget<Gtk::Button>("show-log");
    cancel_ = ui->get_widget<Gtk::Button>("cancel");
    send_ = ui->get_widget<Gtk::Button>("send");
    // Every widget must be looked up first, since the handlers connected here and refresh
    // dereference them.
    connectParts();
    model_.signalStateChanged().connect([this] { refresh(); });
    // Called once directly, so the Send label and sensitivity are right before the model first
    // signals.
    refresh();
}

ReportProblemView::~ReportProblemView() {
    // The pending idle callback that drops the preview window captures this; disconnecting it
    // keeps it from running after the view is gone.
    previewReset_.disconnect();
}

void ReportProblemView::connectParts() {
    details_->get_buffer()->signal_changed().connect([this] {
        // Unlike summary and email, a details edit also redraws, so Send's label and sensitivity
        // follow the text at once.
        model_.details = details_->get_buffer()->get_text(true);
        refresh();
    });
    summary_->signal_changed().connect([this] { model_.summary = summary_->get_text(); });
    email_->signal_changed().connect([this] { model_.email = email_->get_text(); });
    // Each switch takes the model's default before its toggled handler is connected, so setting it
    // does not write back.
    attachDiagnostics_->set_active(model_.attachDiagnostics);
    attachDiagnostics_->signal_toggled().connect(
        [this] { model_.attachDiagnostics = attachDiagnostics_->get_active(); });
    preview_->signal_clicked().connect([this] { showDiagnosticsPreview(); });
    attachDocument_->set_active(model_.attachDocument);
    attachDocument_->signal_toggled().connect(
        [this] { model_.attachDocument = attachDocument_->get_active(); });
    // The label names the support address that service settings give when the view is built.
    mail_->set_label(strprintf(_("Send as email to %s"), servicesettings::supportEmail().c_str()));
    mail_->signal_clicked().connect([this] { sendAsEmail(); });
    showLog_->signal_clicked().connect([] { showDiagnosticsLog(); });
    cancel_->signal_clicked().connect([this] { close(); });
    send_->signal_clicked().connect([this] { send(); });

    // Ctrl+Return sends, only while sending is possible; otherwise it does nothing, and the
    // details field does not take it for a line break.
    auto shortcuts = Gtk::ShortcutController::create();
    shortcuts->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    shortcuts->add_shortcut(Gtk::Shortcut::create(
        Gtk::ShortcutTrigger::parse_string("<Primary>Return|<Primary>KP_Enter"),
        Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
            // Uses the sensitivity that refresh last set from canSend; returning true even when
            // nothing is sent keeps Return from reaching the details field.
            if (send_->get_sensitive())
                send();
            return true;
        })));
    add_controller(shortcuts);
}

void ReportProblemView::refresh() {
    const auto& result = model_.result();
    // A result that exists but is not filed is drawn as a failure.
    const bool filed = result && result->isFiled();
    send_->set_label(filed ? _("Sent \u2713")
                           : (model_.isSubmitting() ? _("Sending\u2026") : _("Send report")));
    send_->set_sensitive(model_.canSend());
    cancel_->set_label(filed ? _("Done") : _("Cancel"));

    banner_->set_visible(result.has_value());
    if (!result)
        return;
    // Success uses spacing 6 and hides the reason and the mail button. Failure uses 8, shows the
    // model's reason and offers email instead. A number of 42 gives "Your report number is 42.";
    // with no number the shorter line is shown.
    if (filed) {
        banner_->set_spacing(6);
        bannerTitle_->set_text(result->number
                                   ? strprintf(_("Sent. Thank you. Your report number is %lld."),
                                               static_cast<long long>(*result->number))
                                   : std::string(_("Sent. Thank you.")));
        bannerReason_->set_visible(false);
        bannerNote_->set_text(_("If you left an email, any follow-up will go there."));
        mail_->set_visible(false);
    } else {
        banner_->set_spacing(8);
        bannerTitle_->set_text(_("That didn't send."));
        bannerReason_->set_text(result->reason);
        bannerReason_->set_visible(true);
        bannerNote_->set_text(
            _("Your report is still here. Send it as an email instead and nothing is lost."));
        mail_->set_visible(true);
    }
}

void ReportProblemView::send() {
    // Only asks the model; the view redraws when the model signals its state change.
    model_.send();
}

void ReportProblemView::sendAsEmail() {
    model_.sendAsEmail();
}

void ReportProblemView::showDiagnosticsLog() {
    services::IncidentLog::reveal();
}

void ReportProblemView::close() {
    if (onDismiss_) {
        onDismiss_();
        return;
    }
    if (auto* window = dynamic_cast<Gtk::Window*>(get_root()))
        window->close();
}

void ReportProblemView::showDiagnosticsPreview() {
    // At most one sheet at a time: a second click brings the open one forward.
    if (previewWindow_) {
        previewWindow_->present();
        return;
    }
    auto window = std::make_unique<Gtk::Window>();
    window->set_modal(true);
    window->set_resizable(false);
    // Transient only when the view is rooted in a window; otherwise the sheet has no parent.
    if (auto* parent = dynamic_cast<Gtk::Window*>(get_root()))
        window->set_transient_for(*parent);

    auto ui = Gtk::Builder::create_from_resource(kDiagnosticsPreviewResource);
    // Read from disk each time the sheet is built, with the limit sending uses.
    ui->get_widget<Gtk::Label>("text")->set_text(services::ProblemReporter::diagnosticsExcerpt(
        services::ProblemReporter::kDiagnosticsLimit));
    auto* close = ui->get_widget<Gtk::Button>("close");
    close->signal_clicked().connect([this] {
        if (previewWindow_)
            previewWindow_->close();
    });
    window->set_child(*ui->get_widget<Gtk::Widget>("layout"));
    // However it is dismissed (Close, Escape, the title bar), the sheet is gone.
    window->signal_close_request().connect(
        [this] {
            // The reset waits for idle because the window is still inside its own close-request
            // emission here. Returning false lets the close go ahead.
            previewReset_ = Glib::signal_idle().connect([this] {
                previewWindow_.reset();
                return false;
            });
            return false;
        },
        false);
    auto escape = Gtk::ShortcutController::create();
    escape->add_shortcut(Gtk::Shortcut::create(
        Gtk::ShortcutTrigger::parse_string("Escape"),
        Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
            // Escape goes through the same close request, so the idle reset runs here as well.
            previewWindow_->close();
            return true;
        })));
    window->add_controller(escape);
    // Focus on Close, so the text does not open fully selected.
    window->set_focus(*close);
    // Stored before present, so the Close and Escape handlers find previewWindow_ set while the
    // sheet is up.
    previewWindow_ = std::move(window);
    previewWindow_->present();
}

} // namespace vp::shell
