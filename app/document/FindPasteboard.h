#pragma once

#include <string>

namespace vp::document {

// The find text shared by every window of the running application: a closed
// find bar leaves its query here and the next one that opens starts from it.
// Main thread only.
class FindPasteboard {
public:
    static FindPasteboard& shared();

    const std::u16string& string() const { return text_; }
    // Replaces what was there.
    void setString(std::u16string text) { text_ = std::move(text); }

private:
    std::u16string text_;
};

} // namespace vp::document
