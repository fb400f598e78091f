/*
 * Test doubles for the editor bridge. RecordingPage stands in for the web view: it keeps every
 * script the controller evaluates, and it can fail each one with a set message. BridgeHarness
 * attaches a RecordingPage to a fresh EditorController and captures the controller's incidents,
 * document changes and log records. A test calls ready() to finish the handshake, then reads
 * messages(), types(), logLines() and the captured vectors.
 */
#pragma once

// Shared by the bridge tests: a page that records what the controller evaluates,
// and a capture of the controller's log lines, incidents and text changes.
#include "app/document/EditorController.h"
#include "common/Log.h"

#include <memory>
#include <string>
#include <vector>

namespace vp::test {

class RecordingPage : public document::EditorPage {
public:
    // The script is stored even when it fails. When failWith is non-empty, the error handler runs
    // synchronously, inside the controller's own call.
    void evaluateScript(const std::string& script, ErrorHandler onError) override {
        scripts.push_back(script);
        if (!failWith.empty() && onError)
            onError(failWith);
    }

    // The messages, decoded from "window.__vpReceive(" JSON ")".
    std::vector<nlohmann::json> messages() const {
        std::vector<nlohmann::json> out;
        const std::string prefix = "window.__vpReceive(";
        for (const auto& s : scripts) {
            // A script is decoded only if it starts with the prefix and ends in ')'. The JSON is
            // whatever lies between the two, so window.__vpReceive({"type":"x"}) yields
            // {"type":"x"}.
            if (s.rfind(prefix, 0) == 0 && s.back() == ')')
                out.push_back(
                    nlohmann::json::parse(s.substr(prefix.size(), s.size() - prefix.size() - 1)));
        }
        return out;
    }
    std::vector<std::string> types() const {
        std::vector<std::string> out;
        // at() throws if a decoded message has no "type" field.
        for (const auto& m : messages())
            out.push_back(m.at("type").get<std::string>());
        return out;
    }

    std::vector<std::string> scripts;
    std::string failWith;
};

struct BridgeHarness {
    BridgeHarness() {
        controller->setWebView(page);
        // These callbacks capture this, so the harness must outlive every call the controller
        // makes into them.
        controller->onIncident = [this](const std::string& title, const nlohmann::json& payload) {
            incidents.emplace_back(title, payload);
        };
        controller->onDocChange = [this](const document::MirrorText& text, bool changed) {
            docChanges.push_back(text.utf8());
            docChangedFlags.push_back(changed);
        };
        // The log sink is process-wide, so the destructor clears it and later tests do not write
        // into a destroyed harness.
        log::setSink([this](const log::Record& r) { logs.push_back(r); });
    }
    ~BridgeHarness() { log::setSink({}); }

    // Makes the page ready with `text` as the document, then forgets what was sent.
    void ready(const std::string& text) {
        controller->initProvider = [text] { return nlohmann::json{{"text", text}}; };
        controller->handleMessage({{"type", "ready"}});
        // forget() drops the init traffic so that assertions see only later messages. It does not
        // clear incidents.
        forget();
    }
    void forget() {
        page->scripts.clear();
        logs.clear();
        docChanges.clear();
        docChangedFlags.clear();
    }
    std::vector<std::string> logLines() const {
        std::vector<std::string> out;
        for (const auto& r : logs)
            out.push_back((r.level == log::Level::Error ? "error: " : "info: ") + r.message);
        return out;
    }

    std::shared_ptr<document::EditorController> controller =
        std::make_shared<document::EditorController>();
    std::shared_ptr<RecordingPage> page = std::make_shared<RecordingPage>();
    std::vector<log::Record> logs;
    std::vector<std::pair<std::string, nlohmann::json>> incidents;
    std::vector<std::string> docChanges;
    std::vector<bool> docChangedFlags;
};

} // namespace vp::test
