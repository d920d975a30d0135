// The plug-in found and called through the stand-in host.
#include "call.hpp"

#include "progress.hpp"

#include <chrono>
#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

namespace ldlgs {

// Locates the plug-in, loads it, makes one timed call for two outputs and hands back a Call. A
// load failure is thrown as PluginError, whereas an error raised by the plug-in is returned as
// data. The message here is compared for equality in report_raised, so it must match the plug-in's
// text to the last character.
const char *const zero_minor_message = "ldl_gs: Matrix has a zero leading minor.\n";

std::string plugin_path() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return LDLGS_BUILD_PLUGIN;
    const fs::path dir = exe.parent_path();
    // If the build directory doesn't exist, equivalent sets ec and returns false, which leads to
    // the installed path.
    if (fs::equivalent(dir, LDLGS_BUILD_DIR, ec)) return LDLGS_BUILD_PLUGIN;
    return (dir / LDLGS_PLUGIN_FROM_BIN / LDLGS_PLUGIN_NAME).lexically_normal().string();
}

Call call_ldl_gs(const std::vector<standin::Variable> &inputs) {
    const std::string path = plugin_path();
    // Optional, so that the try block covers loading alone and not the call.
    std::optional<standin::Plugin> plugin;
    try {
        plugin.emplace(path);
    } catch (const std::runtime_error &e) {
        throw PluginError(e.what()); // the loader names the file
    }
    Call c;
    standin::CallResult r;
    {
        const Progress progress("ldl_gs running");
        const auto start = std::chrono::steady_clock::now();
        r = plugin->call(inputs, 2);
        c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    c.allocation_seconds = r.allocation_seconds;
    if (r.raised || r.outputs.size() != 2) {
        c.raised = true;
        c.message = r.message;
        return c;
    }
    c.L = hold(std::get<standin::Matrix>(std::move(r.outputs[0])));
    c.d = std::get<standin::Matrix>(std::move(r.outputs[1]));
    return c;
}

} // namespace ldlgs
