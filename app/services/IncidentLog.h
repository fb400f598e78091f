#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace vp::services::IncidentLog {

void record(const std::string& title, const nlohmann::json& payload);
void append(std::string text);
void reveal();
std::filesystem::path logFile();
void flush();

} // namespace vp::services::IncidentLog
