#include "app/services/IncidentLog.h"

#include "app/platform/AppInfo.h"
#include "app/platform/FileManager.h"
#include "app/platform/JsonWriter.h"
#include "app/platform/MainQueue.h"
#include "common/FileDescriptor.h"
#include "common/Log.h"
#include "common/SerialQueue.h"
#include "common/StringFormat.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vp::services::IncidentLog {
namespace {

struct Statics {
    log::Logger logger{log::kAppSubsystem, "IncidentLog"};
    SerialQueue queue{std::string(kQueueLabel)};
    pid_t owner = ::getpid();
};

Statics* instance = nullptr;

void drainAtExit() {
    // A forked child that calls exit() has no worker thread: leave the queue alone.
    if (instance && instance->owner == ::getpid())
        instance->queue.drain();
}

// Made on first use and never destroyed, so no exit path waits on a queue
// whose worker is gone. A normal exit still runs every queued write: the
// handler is registered after the log facade's statics exist, so it runs
// before they are torn down.
Statics& statics() {
    static Statics* made = [] {
        auto* s = new Statics;
        s->logger.debug("incident log ready"); // brings the log facade to life first
        instance = s;
        std::atexit(drainAtExit);
        return s;
    }();
    return *made;
}

std::string errnoText(const std::filesystem::path& path, int error) {
    return vp::strprintf("%s: %s", path.c_str(), g_strerror(error));
}

void reportWriteFailure(const std::string& description) {
    statics().logger.error(vp::strprintf("Could not write incident log: %s", description.c_str()));
}

// How the log line names the file: under the home folder as "~/...".
std::string displayPath(const std::filesystem::path& path) {
    std::string home = g_get_home_dir();
    std::string text = path.string();
    if (!home.empty() && text.rfind(home + "/", 0) == 0)
        return "~" + text.substr(home.size());
    return text;
}

} // namespace

std::filesystem::path logFolder() {
    return std::filesystem::path(g_get_user_state_dir()) / "vellapane";
}

std::filesystem::path logFile() {
    return logFolder() / "incidents.log";
}

std::filesystem::path olderLogFile() {
    return logFolder() / "incidents.1.log";
}

std::string timestamp(std::chrono::system_clock::time_point when) {
    auto sinceEpoch = when.time_since_epoch();
    auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds).count();
    std::time_t t = static_cast<std::time_t>(seconds.count());
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return vp::strprintf("%s.%03d", text, static_cast<int>(millis));
}

std::string payloadText(const nlohmann::json& payload) {
    return json::prettySorted(payload).value_or(std::string(kUnserialisable));
}

std::string entryText(std::string_view timestamp, std::string_view title,
                      const std::optional<std::string>& version,
                      const std::optional<std::string>& build, std::string_view payloadText) {
    std::string out;
    out.reserve(64 + title.size() + payloadText.size());
    out += "=== ";
    out += timestamp;
    out += " \u00B7 ";
    out += title;
    out += " \u00B7 Vellapane ";
    out += version.value_or("?");
    out += " (";
    out += build.value_or("?");
    out += ") ===\n";
    out += payloadText;
    out += "\n\n";
    return out;
}

void record(const std::string& title, const nlohmann::json& payload) {
    std::string entry =
        entryText(timestamp(std::chrono::system_clock::now()), title, appinfo::shortVersion(),
                  appinfo::buildNumber(), payloadText(payload));
    append(std::move(entry));
    statics().logger.error(vp::strprintf("Incident recorded: %s \u2014 see %s", title.c_str(),
                                         displayPath(logFile()).c_str()));
}

void append(std::string text) {
    statics().queue.async([text = std::move(text)] { writeEntry(text); });
}

void writeEntry(const std::string& text) {
    const auto folder = logFolder();
    const auto file = logFile();
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
        reportWriteFailure(errnoText(folder, errno));
        return;
    }

    struct stat info {};
    if (::stat(file.c_str(), &info) == 0 &&
        static_cast<std::uintmax_t>(info.st_size) > kRotationSize) {
        // Failures here are ignored: at worst the entry goes to the big file
        // and rotation is tried again next time.
        ::unlink(olderLogFile().c_str());
        ::rename(file.c_str(), olderLogFile().c_str());
    }

    int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        // Incidents may quote the user's text: the log is theirs alone.
        fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            reportWriteFailure(errnoText(file, errno));
            return;
        }
    } else if (::lseek(fd, 0, SEEK_END) < 0) {
        int error = errno;
        ::close(fd);
        reportWriteFailure(errnoText(file, error));
        return;
    }
    bool written = writeAll(fd, text);
    int error = errno;
    ::close(fd);
    if (!written)
        reportWriteFailure(errnoText(file, error));
}

void reveal() {
    const auto file = logFile();
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        append(std::string(kPlaceholder));
    // The serial queue runs this after every write queued before it.
    statics().queue.async([file] { mainqueue::async([file] { filemanager::showItem(file); }); });
}

void flush() {
    statics().queue.drain();
}

} // namespace vp::services::IncidentLog
