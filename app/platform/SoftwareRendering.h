#pragma once

namespace vp::rendering {

// True when no GPU is reachable, so GL would run on the processor (llvmpipe):
// no render node that we may open, or software GL asked for.
bool softwareOnly();

// Call first in main, before GTK starts. Under software GL every frame of GL
// drawing costs tens of milliseconds of processor time, in the program and in
// its web process: GTK then draws with cairo (unless GSK_RENDERER says otherwise),
// and the window-sized buffers of each frame stay with malloc instead of going
// back to the system and faulting in again on the next frame.
void configureProcess();

} // namespace vp::rendering
