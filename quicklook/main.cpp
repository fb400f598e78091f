// vellapane-quicklook FILE: writes the preview page of a Markdown file to standard output.
// Exit status 0 with the page; 1 and one line on standard error when the file cannot be read
// (or the page cannot be written); 2 on a usage error.

#include "common/FileDescriptor.h"
#include "quicklook/LogOutput.h"
#include "quicklook/PreviewViewController.h"
#include "quicklook/ScriptEngineTuning.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

constexpr std::string_view kName = "vellapane-quicklook";

// A file name may hold line breaks; the error stays one line.
std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        out.push_back(static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c);
    return out;
}

int fail(int status, const std::string& message) {
    std::string line = std::string(kName) + ": " + message + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    vp::quicklook::routeLogOutput();
    if (argc != 2 || argv[1][0] == '\0')
        return fail(2, "usage: " + std::string(kName) + " FILE");
    // A reader that goes away early is an error to report, not a signal to die of.
    std::signal(SIGPIPE, SIG_IGN);
    vp::quicklook::tuneScriptEngineForOneRender();

    std::string page;
    {
        vp::quicklook::PreviewViewController controller;
        auto result = controller.providePreview(argv[1]);
        if (auto* error = std::get_if<vp::quicklook::PreviewViewController::ReadError>(&result))
            return fail(1, "cannot read " + printable(argv[1]) + ": " + error->reason);
        page = std::move(std::get<std::string>(result));
    }
    if (!vp::writeAll(STDOUT_FILENO, page))
        return fail(1, std::string("cannot write the page: ") + std::strerror(errno));
    return 0;
}
