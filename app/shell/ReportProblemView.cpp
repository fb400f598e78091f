#include "app/shell/ReportProblemView.h"

#include "app/platform/ServiceSettings.h"
#include "app/services/IncidentLog.h"
#include "app/shell/AppStyle.h"

#include <glibmm/main.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/separator.h>
#include <gtkmm/shortcutcontroller.h>
#include <gtkmm/window.h>

namespace vp::shell {
namespace {

void styleLabel(Gtk::Label& l, std::initializer_list<const char*> classes) {
    l.set_xalign(0);
    l.set_wrap(true);
    l.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    l.set_max_width_chars(1);
    for (const char* c : classes)
        l.add_css_class(c);
}

void makeLink(Gtk::Button& button, const char* text) {
    button.set_label(text);
    button.set_has_frame(false);
    button.add_css_class("vp-link");
    button.set_halign(Gtk::Align::START);
}

} // namespace

ReportProblemView::ReportProblemView(std::function<void()> onDismiss,
                                     std::function<std::string()> documentExcerptProvider)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), onDismiss_(std::move(onDismiss)),
      model_(std::move(documentExcerptProvider)) {
    installAppStyle();
    build();
    model_.signalStateChanged().connect([this] { refresh(); });
    refresh();
}

ReportProblemView::~ReportProblemView() {
    previewReset_.disconnect();
}

void ReportProblemView::build() {
    add_css_class("vp-report-view");
    set_size_request(560, 560);
    set_halign(Gtk::Align::CENTER); // a wider window does not stretch it

    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
    header->add_css_class("vp-report-header");
    auto* eyebrow = Gtk::make_managed<Gtk::Label>();
    eyebrow->set_xalign(0);
    setEyebrowText(*eyebrow, "Report a problem", 10, "tertiary");
    header->append(*eyebrow);
    header->append(*styledLabel("Tell me what broke", {"vp-title", "vp-report-title"}));
    header->append(
        *styledLabel("This goes straight to me. Your app version, Linux version and current "
                     "view mode are included automatically.",
                     {"vp-secondary"}));
    append(*header);

    auto* form = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 18);
    form->add_css_class("vp-report-form");

    details_.set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
    details_.set_accepts_tab(false);
    details_.set_top_margin(6);
    details_.set_bottom_margin(6);
    details_.set_left_margin(6);
    details_.set_right_margin(6);
    details_.get_buffer()->signal_changed().connect([this] {
        model_.details = details_.get_buffer()->get_text(true);
        refresh();
    });
    auto* detailsFrame = Gtk::make_managed<Gtk::ScrolledWindow>();
    detailsFrame->add_css_class("vp-inset");
    detailsFrame->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    detailsFrame->set_min_content_height(120);
    detailsFrame->set_child(details_);
    form->append(makeField("What went wrong?", true, *detailsFrame,
                           "What you did, what you expected, what happened instead."));

    summary_.signal_changed().connect([this] { model_.summary = summary_.get_text(); });
    form->append(
        makeField("One-line summary", false, summary_, "Optional. Becomes the issue title."));

    email_.signal_changed().connect([this] { model_.email = email_.get_text(); });
    form->append(makeField("Your email", false, email_,
                           "Optional. Only used to reply to you about this report."));

    form->append(*Gtk::make_managed<Gtk::Separator>());

    auto* attachments = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
    attachDiagnostics_.set_active(model_.attachDiagnostics);
    attachDiagnostics_.signal_toggled().connect(
        [this] { model_.attachDiagnostics = attachDiagnostics_.get_active(); });
    attachments->append(makeSwitch(attachDiagnostics_, "Attach diagnostics",
                                   "Recent automatic diagnostics. No document text, file names or "
                                   "paths."));
    makeLink(preview_, "See exactly what would be attached");
    preview_.set_margin_start(20);
    preview_.signal_clicked().connect([this] { showDiagnosticsPreview(); });
    attachments->append(preview_);
    attachDocument_.set_active(model_.attachDocument);
    attachDocument_.signal_toggled().connect(
        [this] { model_.attachDocument = attachDocument_.get_active(); });
    attachments->append(makeSwitch(attachDocument_, "Include the start of the document I have open",
                                   "Off by default. Helps reproduce formatting bugs. Sends the "
                                   "first few thousand characters of your text as-is."));
    form->append(*attachments);

    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller->set_vexpand(true);
    scroller->set_propagate_natural_height(true);
    scroller->set_child(*form);
    append(*scroller);

    banner_.add_css_class("vp-inset");
    banner_.add_css_class("vp-report-banner");
    banner_.set_margin_start(28);
    banner_.set_margin_end(28);
    banner_.set_margin_bottom(12);
    styleLabel(bannerTitle_, {"vp-banner-title"});
    styleLabel(bannerReason_, {"vp-banner-line"});
    styleLabel(bannerNote_, {"vp-banner-line"});
    bannerReason_.set_selectable(true);
    mail_.set_label("Send as email to " + servicesettings::supportEmail());
    mail_.add_css_class("vella-ghost");
    mail_.set_halign(Gtk::Align::START);
    mail_.signal_clicked().connect([this] { sendAsEmail(); });
    banner_.append(bannerTitle_);
    banner_.append(bannerReason_);
    banner_.append(bannerNote_);
    banner_.append(mail_);
    append(banner_);

    auto* footer = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 10);
    footer->add_css_class("vp-report-footer");
    makeLink(showLog_, "Show diagnostics log");
    showLog_.set_valign(Gtk::Align::CENTER);
    showLog_.signal_clicked().connect([] { showDiagnosticsLog(); });
    footer->append(showLog_);
    auto* push = Gtk::make_managed<Gtk::Box>();
    push->set_hexpand(true);
    footer->append(*push);
    cancel_.add_css_class("vella-ghost");
    cancel_.set_valign(Gtk::Align::CENTER);
    cancel_.signal_clicked().connect([this] { close(); });
    footer->append(cancel_);
    send_.add_css_class("vella-cta");
    send_.set_valign(Gtk::Align::CENTER);
    send_.signal_clicked().connect([this] { send(); });
    footer->append(send_);
    append(*footer);

    // Ctrl+Return sends, only while sending is possible; otherwise it does nothing, and the
    // details field does not take it for a line break.
    auto shortcuts = Gtk::ShortcutController::create();
    shortcuts->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    shortcuts->add_shortcut(Gtk::Shortcut::create(
        Gtk::ShortcutTrigger::parse_string("<Primary>Return|<Primary>KP_Enter"),
        Gtk::CallbackAction::create([this](Gtk::Widget&, const Glib::VariantBase&) {
            if (send_.get_sensitive())
                send();
            return true;
        })));
    add_controller(shortcuts);
}

Gtk::Widget& ReportProblemView::makeField(const char* title, bool required, Gtk::Widget& input,
                                          const char* hint) {
    auto* field = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    row->append(*styledLabel(title, {"vp-field-title"}, false));
    if (!required) {
        auto* optional = styledLabel("optional", {"vp-optional"}, false);
        optional->set_valign(Gtk::Align::CENTER);
        row->append(*optional);
    }
    field->append(*row);
    field->append(input);
    field->append(*styledLabel(hint, {"vp-hint"}));
    return *field;
}

Gtk::Widget& ReportProblemView::makeSwitch(Gtk::CheckButton& button, const char* title,
                                           const char* detail) {
    auto* lines = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 2);
    lines->append(*styledLabel(title, {"vp-switch-title"}));
    lines->append(*styledLabel(detail, {"vp-switch-detail"}));
    button.set_child(*lines);
    return button;
}

void ReportProblemView::refresh() {
    const auto& result = model_.result();
    const bool filed = result && result->isFiled();
    send_.set_label(filed ? "Sent \u2713"
                          : (model_.isSubmitting() ? "Sending\u2026" : "Send report"));
    send_.set_sensitive(model_.canSend());
    cancel_.set_label(filed ? "Done" : "Cancel");

    banner_.set_visible(result.has_value());
    if (!result)
        return;
    if (filed) {
        banner_.set_spacing(6);
        bannerTitle_.set_text(result->number ? "Sent. Thank you. Your report number is " +
                                                   std::to_string(*result->number) + "."
                                             : std::string("Sent. Thank you."));
        bannerReason_.set_visible(false);
        bannerNote_.set_text("If you left an email, any follow-up will go there.");
        mail_.set_visible(false);
    } else {
        banner_.set_spacing(8);
        bannerTitle_.set_text("That didn't send.");
        bannerReason_.set_text(result->reason);
        bannerReason_.set_visible(true);
        bannerNote_.set_text(
            "Your report is still here. Send it as an email instead and nothing is lost.");
        mail_.set_visible(true);
    }
}

void ReportProblemView::send() {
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
    if (previewWindow_) {
        previewWindow_->present();
        return;
    }
    auto window = std::make_unique<Gtk::Window>();
    window->set_modal(true);
    window->set_resizable(false);
    if (auto* parent = dynamic_cast<Gtk::Window*>(get_root()))
        window->set_transient_for(*parent);

    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    content->add_css_class("vp-diagnostics-preview");
    content->append(*styledLabel("This is exactly what 'Attach diagnostics' sends",
                                 {"vp-diagnostics-title"}, false));

    // Read from disk each time the sheet is built, with the limit sending uses.
    auto* text = styledLabel(
        services::ProblemReporter::diagnosticsExcerpt(services::ProblemReporter::kDiagnosticsLimit),
        {"vp-diagnostics-text"});
    text->set_selectable(true);
    text->set_valign(Gtk::Align::START);
    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroller->add_css_class("vp-diagnostics-scroller");
    scroller->set_size_request(560, 360);
    scroller->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::ALWAYS);
    scroller->set_child(*text);
    content->append(*scroller);

    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
    auto* push = Gtk::make_managed<Gtk::Box>();
    push->set_hexpand(true);
    row->append(*push);
    auto* close = Gtk::make_managed<Gtk::Button>("Close");
    close->add_css_class("vella-cta");
    close->signal_clicked().connect([this] {
        if (previewWindow_)
            previewWindow_->close();
    });
    row->append(*close);
    content->append(*row);

    window->set_child(*content);
    // However it is dismissed (Close, Escape, the title bar), the sheet is gone.
    window->signal_close_request().connect(
        [this] {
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
            previewWindow_->close();
            return true;
        })));
    window->add_controller(escape);
    // Focus on Close, so the text does not open fully selected.
    window->set_focus(*close);
    previewWindow_ = std::move(window);
    previewWindow_->present();
}

} // namespace vp::shell
