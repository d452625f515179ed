#pragma once
// The crash message box: the crash message (stack_report.h) in a modal error box titled
// "Unrecoverable error" (platform/message_box.h), shown after the upload. Blocks until the user
// closes it; the crashed station waits for the acknowledgement meanwhile.

#include <atomic>
#include <string>

#include "platform/message_box.h"

namespace Mirn::CrashServer {

inline constexpr const char* kCrashBoxTitle = "Unrecoverable error";
// The reason of a box that a stop closed before anybody did.
inline constexpr const char* kClosedUnread = Platform::kErrorBoxClosedUnread;

// False with the reason when nothing was shown: a NUL byte in the text ("nul byte found in
// provided data at position: 12"), no desktop, no zenity.
// A `stop` set by another thread closes the box unread (false, "closed unread").
bool show_message_box(const std::string& text, std::string& error, const std::atomic<bool>* stop = nullptr);

}  // namespace Mirn::CrashServer
