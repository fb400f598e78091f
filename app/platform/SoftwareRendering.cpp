/*
 * Decides once per process whether GL drawing would run on the processor, and if so sets up GTK
 * and malloc before GTK starts. The check looks at the software-GL variables first, then at the
 * /dev/dri render nodes.
 */
#include "app/platform/SoftwareRendering.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <malloc.h>
#include <unistd.h>

namespace vp::rendering {
namespace {

bool variableSays(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, value) == 0;
}

bool detectSoftwareOnly() {
    const char* always = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    // Any non-empty value other than "0" asks for software GL.
    if (always && *always && std::strcmp(always, "0") != 0)
        return true;
    if (variableSays("GALLIUM_DRIVER", "llvmpipe") || variableSays("GALLIUM_DRIVER", "softpipe"))
        return true;
    std::error_code ec;
    // If /dev/dri cannot be read, the error code is set, the loop does not run, and software
    // rendering is assumed.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
        const std::string name = entry.path().filename().string();
        // One render node this process can both read and write is enough to count as a GPU.
        if (name.starts_with("renderD") && access(entry.path().c_str(), R_OK | W_OK) == 0)
            return false;
    }
    return true;
}

} // namespace

bool softwareOnly() {
    // Computed on the first call and cached, so later changes to the environment do not affect it.
    static const bool software = detectSoftwareOnly();
    return software;
}

void configureProcess() {
    if (!softwareOnly())
        return;
    // With overwrite 0, a GSK_RENDERER the user has already set is kept.
    setenv("GSK_RENDERER", "cairo", /*overwrite=*/0);
    // A 1200 x 800 frame is about 4 MB; keep buffers up to 64 MB in the heap.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    // The trim threshold of 256 MB is above the 64 MB mmap threshold, so freed frame buffers stay
    // in the heap for the next frame.
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

} // namespace vp::rendering
