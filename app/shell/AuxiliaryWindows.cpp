/*
 * Builds the description that each of the five non-document windows' controllers works from. A
 * description is a translated title, two flags, and a factory that receives the window's dismiss
 * callback and returns a Content: the widget to show and two optional callbacks into it. The
 * constructor hands one description to each controller. documentExcerpt gives the problem-report
 * form the focused document's text on demand.
 */
#include "app/shell/AuxiliaryWindows.h"

#include "app/document/WindowActionRegistry.h"
#include "app/platform/I18n.h"
#include "app/services/InstallBeacon.h"
#include "app/shell/HelpView.h"
#include "app/shell/IdealSizeBin.h"
#include "app/shell/PrivacyView.h"
#include "app/shell/ReportProblemView.h"
#include "app/shell/TutorialView.h"
#include "app/shell/WhatsNewView.h"

namespace vp::shell {
namespace {

using Content = AuxiliaryWindowController::Content;
using Dismiss = std::function<void()>;

AuxiliaryWindowController::Description tutorialWindow() {
    return {_("Vellapane Tutorial"), true, false, [](Dismiss dismiss) {
                // make_managed leaves the widget to whatever GTK container it is placed in. The
                // view gets 0 and TutorialView::kPageCount as its page arguments.
                auto* view = Gtk::make_managed<TutorialView>(std::move(dismiss), 0,
                                                             TutorialView::kPageCount);
                return Content{view, [view] { view->activateDefault(); }, {}};
            }};
}

AuxiliaryWindowController::Description helpWindow() {
    return {_("Vellapane Help"), true, false, [](Dismiss dismiss) {
                auto* view = Gtk::make_managed<HelpView>(std::move(dismiss));
                // Unlike the tutorial and What's New windows, Help fills the third Content slot
                // rather than the second, with the view's dismiss.
                return Content{view, {}, [view] { view->dismiss(); }};
            }};
}

AuxiliaryWindowController::Description whatsNewWindow() {
    return {_("What's New in Vellapane"), true, false, [](Dismiss dismiss) {
                auto* view = Gtk::make_managed<WhatsNewView>(std::move(dismiss));
                return Content{view, [view] { view->finish(); }, {}};
            }};
}

AuxiliaryWindowController::Description reportProblemWindow() {
    return {_("Report a Problem"), false, true, [](Dismiss dismiss) {
                // The form gets a pointer to the static documentExcerpt rather than a string, so
                // it reads the excerpt each time it calls it, not once when the window is built.
                auto* view = Gtk::make_managed<ReportProblemView>(
                    std::move(dismiss), &AuxiliaryWindows::documentExcerpt);
                // Ideally 760 high: the window opens at that, not at the form's full height.
                return Content{Gtk::make_managed<IdealSizeBin>(*view, 560, 760), {}, {}};
            }};
}

AuxiliaryWindowController::Description privacyWindow() {
    return {_("Privacy & Data"), false, false, [](Dismiss dismiss) {
                // The switch shows the setting as it is when the window is built.
                auto* view = Gtk::make_managed<PrivacyView>(std::move(dismiss),
                                                            services::InstallBeacon::isEnabled());
                // The privacy window supplies neither callback.
                return Content{view, {}, {}};
            }};
}

} // namespace

// Each controller is built from its own description; the order matches the members' declaration
// order.
AuxiliaryWindows::AuxiliaryWindows()
    : tutorial(tutorialWindow()), help(helpWindow()), reportProblem(reportProblemWindow()),
      privacy(privacyWindow()), whatsNew(whatsNewWindow()) {}

std::string AuxiliaryWindows::documentExcerpt() {
    auto actions = document::WindowActionRegistry::shared().actionsForKeyOrMainWindow();
    // Returns empty when there are no window actions or when their documentExcerpt callback is
    // unset; calling an empty std::function would throw bad_function_call.
    return actions && actions->documentExcerpt ? actions->documentExcerpt() : std::string();
}

} // namespace vp::shell
