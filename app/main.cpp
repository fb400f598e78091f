#include "app/platform/SoftwareRendering.h"
#include "app/shell/Application.h"

int main(int argc, char** argv) {
    vp::rendering::configureProcess();
    return vp::shell::runApplication(argc, argv);
}
