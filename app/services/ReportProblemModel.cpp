/*
 * Holds the report window's state and runs at most one submission at a time. send checks canSend,
 * marks the model busy, emits the state signal and calls ProblemReporter::submit, whose completion
 * clears the task, stores the result and emits again. A filed result blocks further sends, while a
 * failed one allows a retry. The destructor cancels a pending submission, so the completion, which
 * captures this, does not run after the model is gone.
 */
#include "app/services/ReportProblemModel.h"

#include "app/platform/HttpClient.h"

#include <gio/gio.h>
#include <glib.h>

namespace vp::services {
namespace {

// Whitespace and line breaks only (or nothing at all).
bool isBlank(const std::string& text) {
    // Invalid UTF-8 counts as not blank, so such details may still be sent.
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return false;
    for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p))
        if (gunichar c = g_utf8_get_char(p); !g_unichar_isspace(c) && c != 0x85)
            return false;
    return true;
}

} // namespace

ReportProblemModel::ReportProblemModel(std::function<std::string()> documentExcerptProvider)
    : documentExcerptProvider_(std::move(documentExcerptProvider)) {
    openURL = [](const std::string& url) {
        g_app_info_launch_default_for_uri(url.c_str(), nullptr, nullptr);
    };
}

ReportProblemModel::~ReportProblemModel() {
    if (submission_)
        submission_->cancel();
}

bool ReportProblemModel::canSend() const {
    return !isBlank(details) && !isSubmitting_ && !(result_ && result_->isFiled());
}

ProblemReporter::Report ReportProblemModel::makeReport() const {
    ProblemReporter::Report report;
    report.summary = summary;
    report.details = details;
    report.email = email;
    report.attachDiagnostics = attachDiagnostics;
    report.attachDocumentExcerpt = attachDocument;
    // The excerpt is fetched only when it is attached, at the moment the report is made.
    if (attachDocument && documentExcerptProvider_)
        report.documentExcerpt = documentExcerptProvider_();
    return report;
}

void ReportProblemModel::send() {
    if (!canSend())
        return;
    isSubmitting_ = true;
    // The previous outcome is cleared before the new attempt, so a failure does not stay on show.
    result_.reset();
    stateChanged_.emit();
    submission_ = ProblemReporter::submit(
        makeReport(),
        [this](ProblemReporter::SubmitResult outcome) {
            submission_.reset();
            isSubmitting_ = false;
            result_ = std::move(outcome);
            stateChanged_.emit();
        },
        timeout);
}

void ReportProblemModel::sendAsEmail() {
    if (auto url = ProblemReporter::mailtoURL(makeReport()); url && openURL)
        openURL(*url);
}

} // namespace vp::services
