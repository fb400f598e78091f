/*
 * Marks the launch for tracing, sets up translation and rendering, then returns the application's
 * exit status.
 */
#include "app/platform/I18n.h"
#include "app/platform/SoftwareRendering.h"
#include "app/platform/TraceMarks.h"
#include "app/shell/Application.h"

int main(int argc, char** argv) {
    vp::trace::mark("launch main");
    vp::i18n::setUp();
    vp::rendering::configureProcess();
    return vp::shell::runApplication(argc, argv);
}
