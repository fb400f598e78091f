#include "app/document/FindPasteboard.h"

namespace vp::document {

FindPasteboard& FindPasteboard::shared() {
    static FindPasteboard* pasteboard = new FindPasteboard; // lives for the process
    return *pasteboard;
}

} // namespace vp::document
