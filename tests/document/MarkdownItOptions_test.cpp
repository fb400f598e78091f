#include "common/MarkdownItInitScript.h"
#include "protocol/EditorProtocol.h"

#include <glib-object.h>
#include <gtest/gtest.h>
#include <jsc/jsc.h>
#include <nlohmann/json.hpp>
#include <string>

namespace {

// Runs the application's set-up script against stand-ins for markdown-it and its task-list
// plugin, and returns the options it hands each, as JSON.
nlohmann::json optionsOfTheSetUpScript() {
    JSCContext* context = jsc_context_new();
    std::string script = R"JS(
        var seen = {};
        function markdownit(options) {
            seen.options = options;
            return { use(plugin, options) { seen.plugin = plugin; seen.taskLists = options; } };
        }
        var markdownitTaskLists = 'task lists';
    )JS";
    script += vp::markdownItInitScript(vp::MarkdownItVariant::application);
    script += "\n;JSON.stringify(seen)";
    JSCValue* value = jsc_context_evaluate(context, script.c_str(), -1);
    char* text = jsc_value_to_string(value);
    nlohmann::json result = nlohmann::json::parse(text, nullptr, false);
    g_free(text);
    g_object_unref(value);
    g_object_unref(context);
    return result;
}

} // namespace

// The editor page builds its markdown-it from the table's options; the set-up script the
// application renders with (export, printing) is written out by hand. They must agree.
TEST(MarkdownItOptions, TheEditorPageRendersWithTheApplicationsOptions) {
    const nlohmann::json seen = optionsOfTheSetUpScript();
    ASSERT_TRUE(seen.is_object()) << seen.dump();
    EXPECT_EQ(seen["options"], nlohmann::json::parse(vp::protocol::kMarkdownItOptions));
    EXPECT_EQ(seen["plugin"], "task lists");
    EXPECT_EQ(seen["taskLists"], nlohmann::json::parse(vp::protocol::kTaskListOptions));
}
