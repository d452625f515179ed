#pragma once
// The Halvo plug-in's error value: a file error, a host link function's code, a key path that is
// no text, or the Halvo client's error. Its text is what the log lines print after their fixed
// part ("Link Error: `MirnLinkErrorInvalidLinkUuid`"). Any thread.

#include <cstdint>
#include <string>

namespace Mirn::halvo_plugin {

struct PluginError {
    enum class Kind { Io, Link, InvalidUtf8KeyPairPath, HalvoClient };
    Kind kind = Kind::Io;
    int32_t link = 0;    // Link: the MirnLinkError code
    std::string detail;  // Io: the error's text; InvalidUtf8KeyPairPath: the path; HalvoClient: its text

    static PluginError io(std::string text) { return {Kind::Io, 0, std::move(text)}; }
    static PluginError linkError(int32_t code) { return {Kind::Link, code, {}}; }
    static PluginError client(std::string text) { return {Kind::HalvoClient, 0, std::move(text)}; }
    std::string text() const;
};

// Puts `text` into *error when the caller asked for it; false, for `return fail_into(...)`.
inline bool fail_into(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
    return false;
}

// A routine's outcome: success, or the error that ended it.
struct PluginResult {
    bool ok = true;
    PluginError error;
    static PluginResult success() { return {}; }
    static PluginResult failure(PluginError e) { return {false, std::move(e)}; }
    explicit operator bool() const { return ok; }
};

// The path written in double quotes with the escapes of a debug text.
std::string quoted_text(const std::string& text);

}  // namespace Mirn::halvo_plugin
