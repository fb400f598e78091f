#include "app/shell/IdealSizeBin.h"

#include <algorithm>

namespace vp::shell {

IdealSizeBin::IdealSizeBin(Gtk::Widget& child, int idealWidth, int idealHeight)
    : child_(child), idealWidth_(idealWidth), idealHeight_(idealHeight) {
    child_.set_parent(*this);
    // A bin held by its window goes with the window: the child must be gone before GTK
    // finalizes it, which is before this destructor runs.
    signal_destroy().connect([this] { releaseChild(); });
}

IdealSizeBin::~IdealSizeBin() {
    releaseChild();
}

void IdealSizeBin::releaseChild() {
    if (hasChild_) {
        hasChild_ = false;
        child_.unparent();
    }
}

Gtk::SizeRequestMode IdealSizeBin::get_request_mode_vfunc() const {
    return child_.get_request_mode();
}

void IdealSizeBin::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum,
                                 int& natural, int& minimumBaseline, int& naturalBaseline) const {
    child_.measure(orientation, forSize, minimum, natural, minimumBaseline, naturalBaseline);
    const int ideal = orientation == Gtk::Orientation::HORIZONTAL ? idealWidth_ : idealHeight_;
    if (ideal > 0) {
        natural = std::max(minimum, ideal);
        naturalBaseline = -1;
    }
}

void IdealSizeBin::size_allocate_vfunc(int width, int height, int baseline) {
    child_.size_allocate(Gtk::Allocation(0, 0, width, height), baseline);
}

} // namespace vp::shell
