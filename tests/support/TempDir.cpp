/*
 * Creates a private temporary folder through GLib that its destructor deletes with everything in
 * it, and reads or writes whole files as raw bytes.
 */
#include "support/TempDir.h"

#include <fstream>
#include <glib.h>
#include <sstream>
#include <stdexcept>

namespace vp::test {

TempDir::TempDir() {
    GError* error = nullptr;
    // GLib replaces the six X's with a unique name; on failure it returns null and sets error.
    gchar* dir = g_dir_make_tmp("vp-test-XXXXXX", &error);
    if (!dir) {
        std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error("cannot make temporary folder: " + message);
    }
    path_ = dir;
    g_free(dir);
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

} // namespace vp::test
