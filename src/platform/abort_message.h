#pragma once
// glibc's abort message (__abort_msg, GLIBC_PRIVATE): its fatal reports (a failed assertion,
// heap corruption, fortify and stack-protector failures) set it before they call abort(); a
// plain abort() leaves it alone. The symbol is looked up once, outside any signal handler; the
// message is then read in one, without a lock or an allocation.

#include <string_view>

namespace Mirn::Platform {

// Looks the symbol up: dlvsym takes the loader's lock, so never from a signal handler. Any
// thread, any number of times.
void find_abort_message();
// Whether this C library has the message (false before find_abort_message).
bool has_abort_message();
// The message now: null while none was set, or without the symbol. Async-signal-safe.
const void* abort_message();
// The text of `message` ("mirn_ui: file.c:12: f: Assertion `x' failed.\n"), within the
// allocation glibc made for it; empty for null. Async-signal-safe.
std::string_view abort_message_text(const void* message);

}  // namespace Mirn::Platform
