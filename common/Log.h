#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vp::log {

enum class Level { Debug, Info, Error };

struct Record {
    Level level;
    std::string subsystem;
    std::string category;
    std::string message;
};

using Sink = std::function<void(const Record&)>;

// Replaces where records go (tests capture them); an empty sink restores the
// default, which writes through g_log_structured. Returns the previous sink.
Sink setSink(Sink sink);

inline constexpr std::string_view kAppSubsystem = "com.orrinvale.vellapane";
inline constexpr std::string_view kQuickLookSubsystem = "com.vellapane.quicklook";

// One logger per component, named by subsystem and category as the system log does.
class Logger {
public:
    Logger(std::string_view subsystem, std::string_view category);

    void debug(std::string_view message) const { write(Level::Debug, message); }
    void info(std::string_view message) const { write(Level::Info, message); }
    void error(std::string_view message) const { write(Level::Error, message); }
    void write(Level level, std::string_view message) const;

    const std::string& category() const { return category_; }

private:
    std::string subsystem_;
    std::string category_;
};

} // namespace vp::log
