#pragma once

#include "app/document/DiskChangeReconciler.h"

#include <memory>
#include <string>

namespace vp {

// The one way a document reaches the view that shows it.
class DocumentPresenter {
public:
    virtual ~DocumentPresenter() = default;
    // The text was replaced from disk (a reload or a revert): show it.
    virtual void presentText(const std::shared_ptr<const std::string>& text) = 0;
    // The file's state changed: show or hide the banner.
    virtual void presentDiskState(DiskState state) = 0;
};

} // namespace vp
