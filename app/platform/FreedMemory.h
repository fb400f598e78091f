#pragma once

namespace vp::memory {

// Gives memory that was freed back to the system. The process keeps freed memory up to a
// high threshold so that frame-sized buffers are reused (see SoftwareRendering); after the
// one-off copies of a large text (read, converted, sent to a page) that would hold tens of
// megabytes for nothing.
void releaseFreedMemory();

} // namespace vp::memory
