#pragma once

// Runs the real preview tool (or another program) and collects what it wrote.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vp::test {

struct ToolResult {
    int status = -1;       // exit status; -1 when it was killed or did not exit
    bool timedOut = false; // killed at the deadline
    std::string out;
    std::string err;
};

// The program with its arguments, in the test's environment plus `env` (an empty value
// sets the variable to empty), killed at the deadline.
ToolResult runProgram(const std::vector<std::string>& argv,
                      const std::map<std::string, std::string>& env = {},
                      std::chrono::milliseconds deadline = std::chrono::seconds(60));

// The preview tool of this build.
std::string previewTool();

} // namespace vp::test
