#pragma once

#include "app/platform/I18n.h"
#include "app/render/PrintPageHTML.h"
#include "app/render/PrintPreviewWebView.h"

#include <functional>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/scale.h>
#include <gtkmm/togglebutton.h>
#include <gtkmm/window.h>
#include <memory>
#include <string>

namespace vp::render {

class PrintPreviewArea;

// The Print command's modal window over the document window: a live, scaled preview of the
// print page and the four print settings. Every change redraws the preview and is written
// through `settings` at once; the buttons cancel, save as PDF or print.
class PrintPreviewSheet : public Gtk::Window {
public:
    struct Binding {
        std::function<PrintPageSettings()> get;
        std::function<void(const PrintPageSettings&)> set;
    };

    PrintPreviewSheet(Gtk::Window* parent, std::string markdownHTML, Binding settings);
    ~PrintPreviewSheet() override;

    std::function<void()> onPrint;
    std::function<void()> onSavePDF;
    // After the window has gone, for every way of closing it.
    std::function<void()> onDismissed;

    // The page text the preview shows for the current settings.
    std::string pageHTML() const;
    PrintPreviewWebView& previewWebView() { return webView_; }
    void dismiss();

    // The controls, for tests.
    Gtk::Button& smallerButton() { return smaller_; }
    Gtk::Button& largerButton() { return larger_; }
    Gtk::Scale& fontSlider() { return fontSlider_; }
    Gtk::Scale& marginSlider() { return marginSlider_; }
    Gtk::Button& fewerColumnsButton() { return fewerColumns_; }
    Gtk::Button& moreColumnsButton() { return moreColumns_; }
    Gtk::Label& columnsLabel() { return columnsLabel_; }
    Gtk::ToggleButton& portraitButton() { return portrait_; }
    Gtk::ToggleButton& landscapeButton() { return landscape_; }
    Gtk::Button& cancelButton() { return cancel_; }
    Gtk::Button& savePDFButton() { return savePDF_; }
    Gtk::Button& printButton() { return print_; }

private:
    void buildControls(Gtk::Box& row);
    void change(const std::function<void(PrintPageSettings&)>& edit);
    void refresh();
    bool on_close_request() override;

    std::string markdownHTML_;
    Binding settings_;
    bool syncing_ = false;
    bool dismissed_ = false;

    PrintPreviewWebView webView_;
    std::unique_ptr<PrintPreviewArea> area_;
    Gtk::Box root_{Gtk::Orientation::VERTICAL, 0};
    Gtk::Button smaller_, larger_, fewerColumns_, moreColumns_;
    Gtk::Scale fontSlider_, marginSlider_;
    Gtk::Label columnsLabel_;
    Gtk::ToggleButton portrait_, landscape_;
    Gtk::Button cancel_{_("Cancel")}, savePDF_{_("Save as PDF…")}, print_{_("Print…")};
};

} // namespace vp::render
