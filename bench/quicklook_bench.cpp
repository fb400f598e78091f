// The preview tool as a whole process (start, read, render, write, exit) on a 10 KB README and
// a 1 MB document, beside node running the same markdown-it with the same options on the same
// file. Runs alternate between the two so both see the same machine load.
//
//   ./vp bench quicklook_bench [RUNS]     (default 41 runs of each)

#include "BenchStats.h"
#include "ProcessRun.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <glib.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using vp::bench::Clock;

namespace {

// Whole lines of the sources, repeated until the text is `size` bytes long.
std::string documentOf(const std::vector<std::string>& sources, size_t size) {
    std::string text;
    for (size_t i = 0; text.size() < size; ++i) {
        text += sources[i % sources.size()];
        text += "\n";
    }
    size_t cut = text.rfind('\n', size);
    text.resize(cut == std::string::npos ? size : cut + 1);
    return text;
}

using Sample = vp::bench::ProcessRun;
const auto run = vp::bench::runProcess;

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

void report(const char* name, const std::vector<Sample>& samples) {
    std::vector<double> wall, cpu;
    for (const auto& s : samples) {
        wall.push_back(s.wallMs);
        cpu.push_back(s.cpuMs);
    }
    std::printf("  %-22s wall min %7.1f  median %7.1f  p90 %7.1f ms   cpu median %7.1f ms   "
                "output %zu bytes\n",
                name, percentile(wall, 0), vp::bench::median(wall), percentile(wall, 0.9),
                vp::bench::median(cpu), samples.empty() ? 0 : samples.front().out.size());
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 41;
    const fs::path source = VP_SOURCE_DIR;
    const fs::path tool = fs::read_symlink("/proc/self/exe").parent_path() / "vellapane-quicklook";

    gchar* tmp = g_dir_make_tmp("vp-ql-bench-XXXXXX", nullptr);
    const fs::path dir = tmp;
    g_free(tmp);
    // An empty container of its own: no bookmarks, no cache, as on a first preview.
    setenv("VELLAPANE_GROUP_CONTAINER", (dir / "container").c_str(), 1);
    unsetenv("G_MESSAGES_DEBUG");

    const std::vector<std::string> sources = {
        vp::bench::readAll(source / "README.md"),
        vp::bench::readAll(source / "tests/quicklook/fixtures/features.md"),
        vp::bench::readAll(source / "bench/README.md")};
    std::ofstream(dir / "readme-10k.md") << documentOf({sources[0]}, 10 * 1024);
    std::ofstream(dir / "doc-1m.md") << documentOf(sources, 1024 * 1024);

    const std::string script = (dir / "render.js").string();
    std::ofstream(script)
        << "const root = " << '"' << source.string() << '"' << ";\n"
        << "const md = require(root + '/node_modules/markdown-it')({html: true, linkify: true, "
           "typographer: true, breaks: true});\n"
        << "md.use(require(root + '/node_modules/markdown-it-task-lists'), {enabled: true, "
           "label: false});\n"
        << "process.stdout.write(md.render(require('fs').readFileSync(process.argv[2], "
           "'utf8')));\n";

    std::printf("%d runs of each, alternating\n", runs);
    for (const char* name : {"readme-10k.md", "doc-1m.md"}) {
        const std::string file = (dir / name).string();
        std::vector<Sample> ours, node;
        run({tool.string(), file}); // warm the page cache for both
        run({"node", script, file});
        for (int i = 0; i < runs; ++i) {
            ours.push_back(run({tool.string(), file}));
            node.push_back(run({"node", script, file}));
            if (ours.back().status != 0 || node.back().status != 0) {
                std::fprintf(stderr, "a run failed (%d, %d)\n", ours.back().status,
                             node.back().status);
                return 1;
            }
        }
        std::printf("%s (%ju bytes)\n", name, static_cast<uintmax_t>(fs::file_size(file)));
        report("vellapane-quicklook", ours);
        report("node + markdown-it", node);
    }
    fs::remove_all(dir);
    return 0;
}
