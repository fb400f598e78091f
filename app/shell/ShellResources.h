#pragma once

namespace vp::shell {

// Where the menus, the views' layouts and the style sheet live in the program's resource bundle.
inline constexpr const char* kMenusResource = "/com/vellapane/Vellapane/shell/menus.ui";
// The widget trees of the auxiliary windows' views, built by loadViewLayout().
inline constexpr const char* kPrivacyViewResource =
    "/com/vellapane/Vellapane/shell/privacy-view.ui";
inline constexpr const char* kWhatsNewViewResource =
    "/com/vellapane/Vellapane/shell/whats-new-view.ui";
inline constexpr const char* kTutorialViewResource =
    "/com/vellapane/Vellapane/shell/tutorial-view.ui";
inline constexpr const char* kReportProblemViewResource =
    "/com/vellapane/Vellapane/shell/report-problem-view.ui";
inline constexpr const char* kDiagnosticsPreviewResource =
    "/com/vellapane/Vellapane/shell/diagnostics-preview.ui";
inline constexpr const char* kHelpViewResource = "/com/vellapane/Vellapane/shell/help-view.ui";
inline constexpr const char* kStyleResource = "/com/vellapane/Vellapane/shell/style.css";
inline constexpr const char* kDarkStyleResource = "/com/vellapane/Vellapane/shell/style-dark.css";

// Makes the bundle reachable by path (once).
void registerShellResources();

} // namespace vp::shell
