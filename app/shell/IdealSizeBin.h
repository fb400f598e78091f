#pragma once

#include <gtkmm/widget.h>

namespace vp::shell {

// Holds one child and asks for an ideal size: its natural width and height are the given
// ones (or the child's minimum, when that is larger), whatever the child would like. A
// window opens at its content's natural size, so the content, not the whole window with its
// title bar, gets the ideal size; the window can still be resized. 0 leaves that direction
// to the child.
class IdealSizeBin : public Gtk::Widget {
public:
    IdealSizeBin(Gtk::Widget& child, int idealWidth, int idealHeight);
    ~IdealSizeBin() override;

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                       int& minimumBaseline, int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    void releaseChild();

    Gtk::Widget& child_;
    bool hasChild_ = true;
    int idealWidth_;
    int idealHeight_;
};

} // namespace vp::shell
