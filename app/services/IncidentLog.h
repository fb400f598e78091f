#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// The on-disk record of automatic diagnostics that the editor page reports.
// Every file write runs on one process-wide serial queue, in call order.
// Queued writes are finished before the process ends: an exit handler drains
// the queue at a normal exit (return from main or exit()). The application
// may also call flush() when it quits; nothing depends on it.
namespace vp::services::IncidentLog {

inline constexpr std::string_view kQueueLabel = "com.orrinvale.vellapane.incidentlog";
inline constexpr std::uintmax_t kRotationSize = 524288;
inline constexpr std::string_view kUnserialisable = "<unserialisable payload>";
inline constexpr std::string_view kPlaceholder =
    "No incidents recorded yet. This file collects automatic diagnostics when Vellapane "
    "detects something wrong.\n\n";

// Records one incident: builds its entry now and appends it later on the log queue.
void record(const std::string& title, const nlohmann::json& payload);

// Hands a finished text to the log queue, where writeEntry appends it.
void append(std::string text);

// Log queue only: appends the text, rotating first when the log has grown too big.
void writeEntry(const std::string& text);

// Makes sure the log exists, then shows it selected in the file manager once
// every write queued before has landed. Main thread.
void reveal();

// Waits until every write queued so far has run.
void flush();

std::filesystem::path logFolder();    // $XDG_STATE_HOME/vellapane
std::filesystem::path logFile();      // .../incidents.log
std::filesystem::path olderLogFile(); // .../incidents.1.log

// The pieces of an entry, exposed so the exact text can be checked.
std::string
timestamp(std::chrono::system_clock::time_point when); // local "yyyy-MM-dd HH:mm:ss.SSS"
std::string payloadText(const nlohmann::json& payload);
std::string entryText(std::string_view timestamp, std::string_view title,
                      const std::optional<std::string>& version,
                      const std::optional<std::string>& build, std::string_view payloadText);

} // namespace vp::services::IncidentLog
