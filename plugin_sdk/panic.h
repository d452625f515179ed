#pragma once
// Faults inside a plug-in: a "panic" is a C++ exception. The SDK's own, PluginPanic, keeps the
// stack frames of the place it was raised; every callback the host calls runs inside a guard
// (guard.h) and every plug-in thread's top-level catch calls report_panic, so a fault marks the
// entity as crashed instead of ending the station. No process-wide hook is installed (no
// std::set_terminate): two plug-ins in one process must not replace each other's handling.
//
// Report: two error records with the image's panic target ("mcp"): the panic's text with its
// source place, then "backtrace " followed by the frames.

#include <exception>
#include <string>
#include <vector>

namespace Mirn::Sdk {

class PluginPanic : public std::exception {
public:
    PluginPanic(std::string text, const char* file, int line);
    const char* what() const noexcept override { return text_.c_str(); }
    const std::string& text() const { return text_; }
    const char* file() const { return file_; }
    int line() const { return line_; }
    const std::vector<void*>& frames() const { return frames_; }

private:
    std::string text_;
    const char* file_;
    int line_;
    std::vector<void*> frames_;
};

[[noreturn]] void panic(std::string text, const char* file = __builtin_FILE(), int line = __builtin_LINE());

// The log target of this image's panic records; set once by registration.
void set_panic_target(const char* target);
const char* panic_target();

// The two error records of a caught fault. `fault` may be null (an exception of unknown type);
// for exceptions other than PluginPanic the frames are those of the catching place.
void report_panic(const std::exception* fault) noexcept;

// The frames as text, one per line.
std::string backtrace_text(const std::vector<void*>& frames);
std::vector<void*> capture_frames();

}  // namespace Mirn::Sdk
