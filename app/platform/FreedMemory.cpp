/*
 * Asks the glibc allocator, through malloc_trim, to return freed heap memory to the system.
 */
#include "app/platform/FreedMemory.h"

#include <malloc.h>

namespace vp::memory {

void releaseFreedMemory() {
    malloc_trim(0);
}

} // namespace vp::memory
