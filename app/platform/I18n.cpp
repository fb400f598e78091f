#include "app/platform/I18n.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace vp::i18n {
namespace {

// Installed into another prefix than the build was configured for (cmake --install --prefix),
// the catalogues sit beside the program's bin/ folder, as its resources do.
std::string localeFolder() {
    if (const char* folder = std::getenv("VELLAPANE_LOCALEDIR"); folder && *folder)
        return folder;
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const auto beside = exe.parent_path().parent_path() / VP_LOCALE_SUBDIR;
        if (std::filesystem::is_directory(beside, ec))
            return beside.string();
    }
    return VP_LOCALE_DIR;
}

} // namespace

void setUp() {
    std::setlocale(LC_ALL, "");
    bindtextdomain(kTextDomain, localeFolder().c_str());
    bind_textdomain_codeset(kTextDomain, "UTF-8");
    textdomain(kTextDomain);
}

} // namespace vp::i18n
