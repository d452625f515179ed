/*
 * Finds glibc's abort message variable once and later reads the current message through it. The
 * stored address is that of the variable, not of a message, so a message set after the lookup is
 * still seen.
 */
#include "platform/abort_message.h"

#include <dlfcn.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>

namespace Mirn::Platform {

namespace {

// glibc's struct abort_msg_s: the size of its mapping, then the text.
struct AbortMessage {
    // Counts this field as well as the text.
    unsigned int size;
    char text[1];
};

std::atomic<void* const*> g_abortMessage{nullptr};

}  // namespace

void find_abort_message() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_abortMessage = static_cast<void* const*>(dlvsym(RTLD_DEFAULT, "__abort_msg", "GLIBC_PRIVATE"));
    });
}

bool has_abort_message() { return g_abortMessage.load() != nullptr; }

const void* abort_message() {
    void* const* symbol = g_abortMessage.load();
    return symbol != nullptr ? __atomic_load_n(symbol, __ATOMIC_ACQUIRE) : nullptr;
}

std::string_view abort_message_text(const void* message) {
    if (message == nullptr) return {};
    const auto* m = static_cast<const AbortMessage*>(message);
    // A size of 4096 leaves 4092 bytes for text; one too small for the header gives 0 instead of
    // wrapping around.
    const size_t room = m->size > offsetof(AbortMessage, text) ? m->size - offsetof(AbortMessage, text) : 0;
    return std::string_view(m->text, strnlen(m->text, room));
}

}  // namespace Mirn::Platform
