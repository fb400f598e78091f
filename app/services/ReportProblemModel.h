#pragma once

#include "app/services/ProblemReporter.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sigc++/sigc++.h>
#include <string>

namespace vp::http {
class Task;
}

namespace vp::services {

// What the report window holds and does, without the window: the fields as
// typed, the two switches, the submission in flight and its outcome. Main thread.
class ReportProblemModel {
public:
    explicit ReportProblemModel(std::function<std::string()> documentExcerptProvider = {});
    ~ReportProblemModel();
    ReportProblemModel(const ReportProblemModel&) = delete;
    ReportProblemModel& operator=(const ReportProblemModel&) = delete;

    std::string summary;
    std::string details;
    std::string email;
    bool attachDiagnostics = true;
    bool attachDocument = false;

    bool isSubmitting() const { return isSubmitting_; }
    const std::optional<ProblemReporter::SubmitResult>& result() const { return result_; }

    // Details not blank, nothing on its way, and not filed yet.
    bool canSend() const;
    ProblemReporter::Report makeReport() const;
    void send();
    // Opens the mail fallback; nothing when no link can be formed.
    void sendAsEmail();

    // Emitted whenever isSubmitting or result changes.
    sigc::signal<void()>& signalStateChanged() { return stateChanged_; }

    // Opens a mailto: link with the default handler; replaceable so a test
    // can see what would be opened.
    std::function<void(const std::string&)> openURL;
    std::chrono::milliseconds timeout = ProblemReporter::kTimeout;

private:
    std::function<std::string()> documentExcerptProvider_;
    bool isSubmitting_ = false;
    std::optional<ProblemReporter::SubmitResult> result_;
    sigc::signal<void()> stateChanged_;
    // Cancelled when the model goes: the window may close before the answer, whose
    // outcome is then shown nowhere.
    std::shared_ptr<http::Task> submission_;
};

} // namespace vp::services
