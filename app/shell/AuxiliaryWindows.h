#pragma once

#include "app/shell/AuxiliaryWindowController.h"

#include <string>

namespace vp::shell {

// The five windows that are not document windows, each behind its own
// controller, and the entry points that open them (the Help menu and the
// launch tasks). One instance lives as long as the application.
class AuxiliaryWindows {
public:
    AuxiliaryWindows();

    void showTutorialWindow() { tutorial.show(); }
    void showHelpWindow() { help.show(); }
    void showReportProblemWindow() { reportProblem.show(); }
    void showPrivacyWindow() { privacy.show(); }
    void showWhatsNewWindow() { whatsNew.show(); }

    // The focused document's excerpt at the moment of asking; empty without a
    // document window.
    static std::string documentExcerpt();

    AuxiliaryWindowController tutorial;
    AuxiliaryWindowController help;
    AuxiliaryWindowController reportProblem;
    AuxiliaryWindowController privacy;
    AuxiliaryWindowController whatsNew;
};

} // namespace vp::shell
