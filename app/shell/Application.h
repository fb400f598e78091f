#pragma once

#include "app/platform/MainQueue.h"
#include "app/shell/AuxiliaryWindows.h"
#include "app/shell/CaretBlinkRest.h"
#include "app/shell/CloseFlow.h"
#include "app/shell/LaunchTasks.h"

#include <cstdint>
#include <filesystem>
#include <gtkmm/application.h>
#include <memory>
#include <vector>

namespace vp::shell {

class DocumentWindow;

// The application: one kind of window, the document window. A second launch
// hands its files to the running instance.
class Application : public Gtk::Application {
public:
    static constexpr const char* kApplicationId = "com.vellapane.Vellapane";

    static Glib::RefPtr<Application> create();

    // A new window with a new untitled document holding the welcome text.
    DocumentWindow& newDocumentWindow();
    // The welcome text as a new tab after the front window's current one, else in a new window.
    void newTab();
    // Opens each file as a page of the front document window (a new one when
    // there is none); files that cannot be read open nothing and say why.
    void openDocuments(const std::vector<std::filesystem::path>& paths);
    // Saves what can be saved, asks about the rest, then quits (unless cancelled).
    void quitSavingEverything();
    // Without questions: documents with a file are saved, then the program ends.
    void saveEverythingAndQuit();

    // The document window focused last (GTK keeps the windows in that order).
    DocumentWindow* frontDocumentWindow();
    AuxiliaryWindows& auxiliaryWindows() { return auxiliary_; }
    // The shown document windows, the one focused last first.
    std::vector<DocumentWindow*> documentWindows();

protected:
    Application();
    void on_startup() override;
    void on_activate() override;
    void on_open(const type_vec_files& files, const Glib::ustring& hint) override;
    void on_shutdown() override;

private:
    DocumentWindow& makeWindow();
    void installActions();
    void showAbout();
    void buildMenuBar();
    void refreshRecentMenu();
    void checkForUpdates(bool silent);
    // Quits once no PDF export runs (waiting at most a while).
    void quitAfterExports(int polls = 0);
    void showLaunchTutorial();

    Glib::RefPtr<Gio::Menu> recentMenu_;
    Glib::RefPtr<Gio::SimpleAction> scrollSyncAction_;
    Glib::RefPtr<Gio::SimpleAction> lineNumbersAction_;
    int64_t lastDocumentInputUs_ = 0; // the last key or click in a document window
    CloseFlow closeFlow_;
    AuxiliaryWindows auxiliary_;
    std::unique_ptr<LaunchTasks> launchTasks_;
    std::unique_ptr<CaretBlinkRest> caretBlinkRest_;
    mainqueue::Timer exportWait_;
};

// Starts the application and its main loop; returns the process exit status.
int runApplication(int argc, char** argv);

} // namespace vp::shell
