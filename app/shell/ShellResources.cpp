/*
 * Registers the compiled resource bundle once per process, through a function-local static set on
 * the first call.
 */
#include "app/shell/ShellResources.h"

#include <gio/gio.h>

extern "C" void vp_shell_register_resource(void);

namespace vp::shell {

void registerShellResources() {
    static const bool registered = [] {
        vp_shell_register_resource();
        return true;
    }();
    (void)registered;
}

} // namespace vp::shell
