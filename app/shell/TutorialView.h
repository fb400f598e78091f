#pragma once

#include <functional>
#include <gtkmm/box.h>
#include <optional>
#include <string>
#include <vector>

namespace Gtk {
class Button;
class Label;
class Stack;
} // namespace Gtk

namespace vp::shell {

// One row of a feature page; a missing shortcut shows no chip.
struct TutorialRow {
    std::string icon;
    std::string title;
    std::optional<std::string> shortcut;
    std::string description;
};

struct TutorialFeaturePage {
    std::string number;
    std::string title;
    std::string eyebrow;
    std::vector<TutorialRow> rows;
};

// The three feature pages (pages 1 to 3), in order.
const std::vector<TutorialFeaturePage>& tutorialFeaturePages();

// The tutorial window's content: a five-page tour with a step counter, Skip,
// Back, Next / Get Started and a page indicator. Keeps only the page shown.
class TutorialView : public Gtk::Box {
public:
    static constexpr int kPageCount = 5;

    // Without `onDismiss`, finishing closes the window that holds the view.
    explicit TutorialView(std::function<void()> onDismiss, int currentPage = 0,
                          int pageCount = kPageCount);

    int currentPage() const { return currentPage_; }
    int pageCount() const { return pageCount_; }
    // Which page is drawn: 0 welcome, 1-3 features, 4 ready (other values: welcome).
    int shownPage() const;

    void goBack();
    void goNext();
    // Skip and Get Started.
    void finish();
    // Return: Next, or Get Started on the last page.
    void activateDefault();

    // For tests and the keyboard: the header and footer controls.
    Gtk::Button& skipButton() { return *skip_; }
    Gtk::Button& backButton() { return *back_; }
    Gtk::Button& nextButton() { return *next_; }
    Gtk::Button& getStartedButton() { return *getStarted_; }
    Glib::ustring stepText() const;
    // Whether the indicator bar of the index is drawn as the current one.
    bool barIsCurrent(int index) const;

private:
    void refresh();

    std::function<void()> onDismiss_;
    int currentPage_;
    int pageCount_;
    Gtk::Label* step_ = nullptr;
    Gtk::Button* skip_ = nullptr;
    Gtk::Button* back_ = nullptr;
    Gtk::Button* next_ = nullptr;
    Gtk::Button* getStarted_ = nullptr;
    Gtk::Stack* pages_ = nullptr;
    std::vector<Gtk::Widget*> bars_;
};

} // namespace vp::shell
