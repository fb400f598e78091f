#include "app/platform/I18n.h"

#include <clocale>
#include <cstdlib>

namespace vp::i18n {

void setUp() {
    std::setlocale(LC_ALL, "");
    // VELLAPANE_LOCALEDIR points a run at other catalogues than the installed ones.
    const char* folder = std::getenv("VELLAPANE_LOCALEDIR");
    bindtextdomain(kTextDomain, folder && *folder ? folder : VP_LOCALE_DIR);
    bind_textdomain_codeset(kTextDomain, "UTF-8");
    textdomain(kTextDomain);
}

} // namespace vp::i18n
