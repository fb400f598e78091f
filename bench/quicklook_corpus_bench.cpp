// The preview tool against node + markdown-it (the same markdown-it and options) on a corpus:
// the READMEs in node_modules and the project's own Markdown, pathological inputs, and a seeded
// mutation fuzzer. Each case runs as two whole processes, the tool and node, one after the
// other, writing into a pipe that is read to the end; the ratio is the tool's wall time over
// node's. A case above 1.5x is run three times more and judged by the fastest run of each.
// The tool's body is compared with node's output: a difference is reported, unless the tool
// stopped markdown-it at its time budget and wrote the text instead (texts with "[[", which the
// preview turns into wiki-link labels, are not compared).
//
//   ./vp bench quicklook_corpus_bench [FUZZ_CASES [SEED [WORKERS]]]   (3000, 1, 3)
//   VP_CORPUS_KEEP=FOLDER keeps the cases that differ from node's output, ran out of the time
//   budget or stayed above 1.5x there.

#include "BenchStats.h"
#include "ProcessRun.h"
#include "quicklook/PreviewPageTemplate.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <glib.h>
#include <map>
#include <mutex>
#include <random>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using vp::bench::Clock;

namespace {

// Reserving the full size up front gives a single allocation. A count of zero returns empty text.
std::string repeated(const std::string& piece, size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// `kind` holds one of three values, which the summary table groups by.
struct Case {
    std::string kind; // "readme", "pathological", "fuzz"
    std::string name;
    std::string text;
};

using Sample = vp::bench::ProcessRun;
const auto run = vp::bench::runProcess;

// The seeded mutation fuzzer: pieces of the seeds, repeated, spliced, prefixed with block
// markers and sprinkled with the tokens markdown-it's rules look for.
class Fuzzer {
public:
    // The same seeds and seed number give the same sequence of cases with a given standard
    // library, since mt19937 is deterministic.
    Fuzzer(std::vector<std::string> seeds, unsigned seed) : seeds_(std::move(seeds)), rng_(seed) {}

    // Starts from up to 4096 bytes taken at a random offset of a random seed, then applies one to
    // six random mutations. After each mutation the text is capped at 300000 bytes.
    std::string next() {
        std::string text = slice(pick(seeds_), 4096);
        const int steps = 1 + below(6);
        for (int i = 0; i < steps; ++i) {
            switch (below(6)) {
            case 0: { // a short piece repeated up to a few hundred KB
                const std::string piece = slice(text, 1 + below(64));
                // The repeat count scales inversely with the piece size, so the total stays near
                // 200 KB: a 50-byte piece repeats at most 4000 times.
                text += repeated(
                    piece, 1 + below(static_cast<int>(200000 / std::max<size_t>(piece.size(), 1))));
                break;
            }
            case 1: // tokens at random places
                // k runs from below(200) down to 0, which inserts between 1 and 200 tokens.
                for (int k = below(200); k >= 0; --k)
                    text.insert(below(static_cast<int>(text.size()) + 1), pick(kTokens));
                break;
            case 2: // block markers before lines
                prefixLines(text);
                break;
            case 3: // a splice of another seed
                text.insert(below(static_cast<int>(text.size()) + 1),
                            slice(pick(seeds_), 1 + below(8192)));
                break;
            case 4: { // a range deleted
                const size_t at = below(static_cast<int>(text.size()) + 1);
                // std::string::erase clamps the count at the end of the text, so a deletion near
                // the end removes less. `at` never exceeds the size.
                text.erase(at, below(256));
                break;
            }
            default: // a token repeated
                // Appends up to 20000 copies of a single token.
                text += repeated(pick(kTokens), 1 + below(20000));
            }
            if (text.size() > 300000)
                text.resize(300000);
        }
        // Cuts may split characters. The tool reads a file that is not UTF-8 as ISO Latin 1,
        // node as UTF-8 with replacement characters: the cases stay UTF-8 so both read the same.
        if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) {
            // Invalid sequences are replaced with U+FFFD, so the text is valid UTF-8 for both
            // readers.
            gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
            text = valid;
            g_free(valid);
        }
        return text;
    }

private:
    // Returns a uniform value in [0, n-1], or 0 when n is 0 or negative.
    int below(int n) { return n <= 0 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    template <typename T> const T& pick(const std::vector<T>& v) {
        return v[static_cast<size_t>(below(static_cast<int>(v.size())))];
    }
    // substr clamps at the end, so a slice taken near the end is shorter than `length`. Empty
    // input stays empty.
    std::string slice(const std::string& s, int length) {
        if (s.empty())
            return s;
        const size_t at = below(static_cast<int>(s.size()));
        return s.substr(at, static_cast<size_t>(length));
    }
    // Each line, including its newline, gets with probability one in three between one and four
    // copies of a single marker chosen once per call. A last line without a newline is handled
    // through npos.
    void prefixLines(std::string& text) {
        const std::string& marker = pick(kMarkers);
        std::string out;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            end = end == std::string::npos ? text.size() : end + 1;
            if (below(3) == 0)
                out += repeated(marker, 1 + below(4));
            out.append(text, start, end - start);
            start = end;
        }
        text = std::move(out);
    }

    inline static const std::vector<std::string> kTokens = {
        "[",       "]",         "](",      "(",          ")",   "http://", "https://x.org/",
        "www.",    ".com",      "@",       "mailto:",    "//",  "*",       "**",
        "_",       "__",        "`",       "```\n",      "~~",  "<",       ">",
        "<a>",     "</a>",      "<!--",    "-->",        "&",   "&amp;",   "&#x",
        "\\",      "|",         "| --- |", "-",          "\n",  "\n\n",    "    ",
        "\t",      "# ",        "> ",      "- ",         "1. ", "[x]",     "[ ]",
        "![a](b)", "[[w]]",     "\"",      "'",          "...", "--",      "(c)",
        "+-",      "[x]: /u\n", "[x][y]",  "<http://a>", "![",  "\u00e9",  "\u200b"};
    inline static const std::vector<std::string> kMarkers = {
        "> ", "- ", "* ", "1. ", "    ", "  ", "# ", "| ", "```", "- [ ] ", ">", "\t"};

    std::vector<std::string> seeds_;
    std::mt19937 rng_;
};

// One entry per case, filled in by whichever worker takes that case.
struct Result {
    const Case* c = nullptr;
    double toolMs = 0, nodeMs = 0, toolCpuMs = 0, nodeCpuMs = 0;
    bool fellBack = false; // the tool stopped markdown-it at its budget
    bool differs = false;
    bool failed = false;
    // Gives 0 when node's time is 0, so such a case never counts as above 1.5x.
    double ratio() const { return nodeMs > 0 ? toolMs / nodeMs : 0; }
};

} // namespace

int main(int argc, char** argv) {
    // Zero fuzz cases is allowed. Workers are at least one.
    const int fuzzCases = argc > 1 ? std::max(0, std::atoi(argv[1])) : 3000;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1;
    const int workers = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const fs::path source = VP_SOURCE_DIR;
    const fs::path tool = fs::read_symlink("/proc/self/exe").parent_path() / "vellapane-quicklook";

    gchar* tmp = g_dir_make_tmp("vp-ql-corpus-XXXXXX", nullptr);
    const fs::path dir = tmp;
    g_free(tmp);
    // Points the tool at an empty container inside the temporary folder.
    setenv("VELLAPANE_GROUP_CONTAINER", (dir / "container").c_str(), 1);
    unsetenv("G_MESSAGES_DEBUG");
    // Cases whose output differs from node's are kept for a look.
    const char* keep = std::getenv("VP_CORPUS_KEEP");

    const std::string script = (dir / "render.js").string();
    std::ofstream(script)
        << "const root = " << '"' << source.string() << '"' << ";\n"
        << "const md = require(root + '/node_modules/markdown-it')({html: true, linkify: true, "
           "typographer: true, breaks: true});\n"
        << "md.use(require(root + '/node_modules/markdown-it-task-lists'), {enabled: true, "
           "label: false});\n"
        << "process.stdout.write(md.render(require('fs').readFileSync(process.argv[2], "
           "'utf8')));\n";

    std::vector<Case> cases;
    std::vector<std::string> seeds;
    std::vector<fs::path> readmes;
    // Follows symlinked directories. The "readme" prefix is matched case-insensitively, but the
    // ".md" extension only as written, so "README.MD" is left out.
    for (auto it = fs::recursive_directory_iterator(
             source / "node_modules", fs::directory_options::follow_directory_symlink);
         it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = it->path().filename().string();
        if (it->is_regular_file() && g_ascii_strncasecmp(name.c_str(), "readme", 6) == 0 &&
            it->path().extension() == ".md")
            readmes.push_back(it->path());
    }
    for (const char* own : {"README.md", "bench/README.md", "tests/quicklook/fixtures/features.md",
                            "tests/page/fixtures/sample.md"})
        readmes.push_back(source / own);
    // Sorting fixes the case order, and with it the order of the fuzzer's seeds, for a given
    // node_modules tree.
    std::sort(readmes.begin(), readmes.end());
    for (const auto& path : readmes) {
        // Each README is both a case and a seed for the fuzzer.
        cases.push_back({"readme", fs::relative(path, source).string(), vp::bench::readAll(path)});
        seeds.push_back(cases.back().text);
    }

    const std::vector<std::pair<std::string, std::string>> pathological = {
        {"'www.a.com ' x8000", repeated("www.a.com ", 8000)},
        {"'[x](http://' x8000", repeated("[x](http://", 8000)},
        {"'    - c\\n> q\\n> >\\n' x8000", repeated("    - c\n> q\n> >\n", 8000)},
        {"'a@b.c ' x8000", repeated("a@b.c ", 8000)},
        {"'http://a.b ' x8000", repeated("http://a.b ", 8000)},
        {"'//a.b ' x8000", repeated("//a.b ", 8000)},
        {"'*a ' x20000", repeated("*a ", 20000)},
        {"'_a ' x20000", repeated("_a ", 20000)},
        {"'[' x50000", repeated("[", 50000)},
        {"'![' x50000", repeated("![", 50000)},
        {"'`' x50000", repeated("`", 50000)},
        {"'<a' x30000", repeated("<a", 30000)},
        {"'<!--' x30000", repeated("<!--", 30000)},
        {"'&#' x30000", repeated("&#", 30000)},
        {"'\\\\' x50000", repeated("\\", 50000)},
        {"'| a ' x20000 table", "| a |\n|---|\n" + repeated("| a ", 20000)},
        {"'> ' x10000 nested quote", repeated("> ", 10000) + "x"},
        {"'- ' x10000 nested list", repeated("- ", 10000) + "x"},
        {"'[x]: /u\\n' x20000 references", repeated("[x]: /u\n", 20000)},
        {"'[a][b]' x20000", repeated("[a][b] ", 20000)},
        {"'a\\n' x100000 one paragraph", repeated("a\n", 100000)},
        {"'```\\n' x20000 fences", repeated("```\n", 20000)},
        {"generated 1 MB", vp::bench::markdownDocument(1 << 20)},
        {"generated 20 MB", vp::bench::markdownDocument(20 << 20)},
    };
    for (const auto& [name, text] : pathological) {
        cases.push_back({"pathological", name, text});
        // Only texts under 400000 bytes give a 2000-byte prefix as a seed, which leaves out the
        // two generated documents.
        if (text.size() < 400000)
            seeds.push_back(text.substr(0, 2000));
    }
    Fuzzer fuzzer(seeds, seed);
    for (int i = 0; i < fuzzCases; ++i)
        cases.push_back({"fuzz", "fuzz #" + std::to_string(i), fuzzer.next()});

    // The page template's start and end frame the tool's output. Only the body between them is
    // compared with node.
    const std::string head(vp::quicklook::previewPageTemplate);
    const std::string tail(vp::quicklook::kPreviewPageEnd);
    std::vector<Result> results(cases.size());
    // Each worker takes the next index atomically, so every case is handled exactly once. Since
    // each result is written at its own index, results need no lock.
    std::atomic<size_t> nextCase{0};
    std::mutex printing;
    auto work = [&](int id) {
        // Each worker writes to its own file, so concurrent workers never overwrite each other's
        // case.
        const std::string file = (dir / ("case-" + std::to_string(id) + ".md")).string();
        for (size_t i; (i = nextCase++) < cases.size();) {
            const Case& c = cases[i];
            {
                // The inner scope closes the stream, flushing the file before the processes read
                // it.
                std::ofstream out(file, std::ios::binary | std::ios::trunc);
                out << c.text;
            }
            Result& r = results[i];
            r.c = &c;
            // Keeps the fastest wall time of each side, together with that run's CPU time. Output
            // is checked only on the first round of each call. In judge(3), k == 0 replaces the
            // first timing: 30 vs 15 ms (2.0x), then runs of 20/18/22 and 15/14/16, gives 18/14 ≈
            // 1.29x.
            auto judge = [&](int rounds) {
                for (int k = 0; k < rounds; ++k) {
                    Sample ours = run({tool.string(), file});
                    Sample node = run({"node", script, file});
                    if (k == 0 || ours.wallMs < r.toolMs)
                        r.toolMs = ours.wallMs, r.toolCpuMs = ours.cpuMs;
                    if (k == 0 || node.wallMs < r.nodeMs)
                        r.nodeMs = node.wallMs, r.nodeCpuMs = node.cpuMs;
                    if (k > 0)
                        continue;
                    r.failed = ours.status != 0;
                    // Output without the expected frame is compared whole.
                    const bool framed = ours.out.size() >= head.size() + tail.size() &&
                                        ours.out.starts_with(head) && ours.out.ends_with(tail);
                    const std::string body =
                        framed ? ours.out.substr(head.size(),
                                                 ours.out.size() - head.size() - tail.size())
                               : ours.out;
                    // The fallback counts only when the body differs from node. Otherwise a
                    // document whose own output starts with <pre> would be mistaken for it.
                    r.fellBack = body.starts_with("<pre>") && body != node.out;
                    // The preview shows wiki links as labels, which markdown-it alone does not.
                    const bool comparable = c.text.find("[[") == std::string::npos;
                    // A node failure also counts as a difference, unless the tool fell back or the
                    // text has "[[".
                    r.differs = !r.fellBack && comparable && (node.status != 0 || body != node.out);
                }
            };
            judge(1);
            // Cases that fell back are not rerun, since their time reflects the budget.
            if (r.ratio() > 1.5 && !r.fellBack)
                judge(3);
            // Kept files are named by case index, so they do not collide across workers.
            if ((r.differs || r.fellBack || r.ratio() > 1.5) && keep) {
                fs::create_directories(keep);
                std::ofstream(fs::path(keep) / ("case-" + std::to_string(i) + ".md"),
                              std::ios::binary)
                    << c.text;
            }
            // The lock is held until the end of the iteration, so lines from different workers
            // never interleave.
            std::lock_guard lock(printing);
            // Only notable cases are printed: slow relative to node, over 10 s, different or
            // failed.
            if (r.ratio() > 1.5 || r.differs || r.failed || r.toolMs > 10000)
                std::printf("  %-14s %-40.40s %8zu B  tool %8.0f ms  node %8.0f ms  %5.2fx%s%s%s\n",
                            c.kind.c_str(), c.name.c_str(), c.text.size(), r.toolMs, r.nodeMs,
                            r.ratio(), r.fellBack ? "  (text: time budget)" : "",
                            r.differs ? "  OUTPUT DIFFERS" : "", r.failed ? "  FAILED" : "");
            std::fflush(stdout);
        }
    };
    std::printf("%zu cases (%d fuzz, seed %u), %d workers; cases above 1.5x, over 10 s or "
                "different:\n",
                cases.size(), fuzzCases, seed, workers);
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w)
        threads.emplace_back(work, w);
    for (auto& t : threads)
        t.join();

    std::printf("\n%-13s %6s %12s %12s %10s %10s %8s %8s %8s %8s\n", "kind", "cases",
                "median ratio", "max ratio", ">1.5x", "max tool s", ">10 s", "budget", "differs",
                "failed");
    for (const char* kind : {"readme", "pathological", "fuzz"}) {
        std::vector<double> ratios;
        double maxRatio = 0, maxTool = 0;
        int over = 0, slow = 0, fell = 0, differ = 0, failed = 0;
        for (const auto& r : results) {
            if (r.c->kind != kind)
                continue;
            ratios.push_back(r.ratio());
            // The median takes every ratio, but the maximum and the >1.5x count leave out cases
            // that fell back.
            if (!r.fellBack)
                maxRatio = std::max(maxRatio, r.ratio());
            // Converts milliseconds to seconds for the table.
            maxTool = std::max(maxTool, r.toolMs / 1000);
            over += r.ratio() > 1.5 && !r.fellBack;
            slow += r.toolMs > 10000;
            fell += r.fellBack;
            differ += r.differs;
            failed += r.failed;
        }
        std::printf("%-13s %6zu %12.2f %12.2f %10d %10.1f %8d %8d %8d %8d\n", kind, ratios.size(),
                    vp::bench::median(ratios), maxRatio, over, maxTool, slow, fell, differ, failed);
    }
    std::printf("\npathological cases:\n");
    // Results are indexed like the cases, so the pathological cases print in their listed order.
    for (const auto& r : results)
        if (r.c->kind == std::string("pathological"))
            std::printf("  %-34s %9zu B  tool %8.0f ms (cpu %8.0f)  node %8.0f ms (cpu %8.0f)  "
                        "%5.2fx%s\n",
                        r.c->name.c_str(), r.c->text.size(), r.toolMs, r.toolCpuMs, r.nodeMs,
                        r.nodeCpuMs, r.ratio(), r.fellBack ? "  text (time budget)" : "");
    fs::remove_all(dir);
    return 0;
}
