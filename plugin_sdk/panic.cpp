/*
 * Raises a plug-in fault as an exception carrying its text, source place and stack, and writes a
 * caught fault to the log. The frames are taken in the PluginPanic constructor, before the throw
 * unwinds the stack; report_panic reads them back, or captures new ones for other exceptions. The
 * log target is shared by the whole image and read at report time.
 */
#include "plugin_sdk/panic.h"

#include <execinfo.h>

#include <cstdlib>
#include <memory>

#include "plugin_sdk/log.h"

namespace Mirn::Sdk {
namespace {

const char* target = "plugin";

}  // namespace

std::vector<void*> capture_frames() {
    void* frames[64];
    const int n = ::backtrace(frames, 64);
    return std::vector<void*>(frames, frames + (n > 0 ? n : 0));
}

std::string backtrace_text(const std::vector<void*>& frames) {
    if (frames.empty()) return "";
    // One malloc block holds the pointers and their strings, so a single free releases both. When
    // it is null, the frames print as "?".
    std::unique_ptr<char*, decltype(&std::free)> symbols(
        ::backtrace_symbols(frames.data(), static_cast<int>(frames.size())), &std::free);
    std::string text;
    for (size_t i = 0; i < frames.size(); ++i) {
        text += "\n  ";
        text += std::to_string(i);
        text += ": ";
        text += symbols != nullptr ? symbols.get()[i] : "?";
    }
    return text;
}

PluginPanic::PluginPanic(std::string text, const char* file, int line)
    : text_(std::move(text)), file_(file != nullptr ? file : ""), line_(line), frames_(capture_frames()) {}

void panic(std::string text, const char* file, int line) { throw PluginPanic(std::move(text), file, line); }

// Only the pointer is kept, so the string must outlive later reports; null restores "plugin".
void set_panic_target(const char* t) { target = t != nullptr ? t : "plugin"; }
const char* panic_target() { return target; }

void report_panic(const std::exception* fault) noexcept {
    try {
        if (!log_enabled(LogLevel::Error)) return;
        // A null fault also gives null here, so it takes the else branch.
        const auto* own = dynamic_cast<const PluginPanic*>(fault);
        std::string text;
        std::vector<void*> frames;
        if (own != nullptr) {
            text = "panicked at " + std::string(own->file()) + ":" + std::to_string(own->line()) + ": " + own->text();
            frames = own->frames();
        } else {
            text = fault != nullptr ? std::string("panicked: ") + fault->what() : "panicked: unknown exception";
            frames = capture_frames();
        }
        mirn_log_text(LogLevel::Error, target, __FILE__, __LINE__, text.c_str());
        mirn_log_text(LogLevel::Error, target, __FILE__, __LINE__, ("backtrace " + backtrace_text(frames)).c_str());
    } catch (...) {
        // Out of memory while reporting: the guard still marks the entity as crashed.
    }
}

}  // namespace Mirn::Sdk
