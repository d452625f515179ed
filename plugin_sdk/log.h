#pragma once
// The plug-in's log: records with a level and a target (the module path, "mcp::operator::tcp")
// go to the host's log through the global function table that registration keeps. Each plug-in
// library image has its own logger state (hidden visibility): installing it twice in one image
// fails, which is how a library loaded twice is told apart from two libraries.
//
// Threads: any. A record more detailed than the maximum level is dropped before its message is
// formatted. Messages reach the host as the argument of "%s", never as a format, and a zero byte
// inside a message ends it. No failure reaches the caller.

#include <cstdarg>

namespace Mirn::Sdk {

enum class LogLevel : int { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// False (and nothing changes) when this image already installed its logger.
bool install_logger(LogLevel maxLevel);
bool logger_installed();
bool log_enabled(LogLevel level);

void mirn_log(LogLevel level, const char* target, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void mirn_log_v(LogLevel level, const char* target, const char* file, int line, const char* format, va_list args);
// `text` as it is (no formatting), up to its first zero byte.
void mirn_log_text(LogLevel level, const char* target, const char* file, int line, const char* text);

}  // namespace Mirn::Sdk

#define MIRN_SDK_LOG(level, target, ...)                                                                \
    do {                                                                                               \
        if (::Mirn::Sdk::log_enabled(level)) ::Mirn::Sdk::mirn_log(level, target, __FILE__, __LINE__, __VA_ARGS__); \
    } while (0)
#define MIRN_SDK_ERROR(target, ...) MIRN_SDK_LOG(::Mirn::Sdk::LogLevel::Error, target, __VA_ARGS__)
#define MIRN_SDK_WARN(target, ...) MIRN_SDK_LOG(::Mirn::Sdk::LogLevel::Warn, target, __VA_ARGS__)
#define MIRN_SDK_INFO(target, ...) MIRN_SDK_LOG(::Mirn::Sdk::LogLevel::Info, target, __VA_ARGS__)
#define MIRN_SDK_DEBUG(target, ...) MIRN_SDK_LOG(::Mirn::Sdk::LogLevel::Debug, target, __VA_ARGS__)
