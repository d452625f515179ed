#pragma once
// Thread roles and names. Every thread names itself once, first thing in its body:
// set_thread_info for threads with a role, set_thread_name for threads owned by a library
// that may pass the naming point more than once (the first name wins).

#include <cstdint>
#include <thread>

#include "utils/mirn_assert.h"

namespace Mirn {

enum ThreadRole : int32_t { kThreadMain = 0, kThreadRender = 1, kThreadWorker = 2 };

}  // namespace Mirn

// Names the calling thread and sets its role; a second call on a named thread is fatal
// ("set_thread_info called twice.").
void set_thread_info(const char* name, int32_t role);

namespace Mirn {

// printf-style naming without a role; does nothing when the thread is already named.
void set_thread_name(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Stores the name (255 bytes kept) and hands it to the OS; the thread counts as named after.
void set_os_thread_name(const char* name);
int32_t get_thread_role();
// The calling thread's name ("Name not set" until named); valid while the thread lives.
const char* get_thread_name();
void set_thread_priority_lowest();

// An owning handle to one named worker thread. Destroying it joins the thread.
class NamedThread {
public:
    using Callback = void (*)(void* user_data);

    NamedThread() = default;
    NamedThread(NamedThread&&) noexcept = default;
    NamedThread& operator=(NamedThread&& other) noexcept;
    ~NamedThread();

    // Starts the thread: it names itself (role worker), sets the "C" locale, runs the callback.
    void start(Callback callback, void* user_data, const char* name);
    // Joining from the thread itself raises std::system_error (resource deadlock).
    void join();
    // Lets the thread run on without a handle, to end whenever its body returns (a reader that a
    // stalled file may hold). It must touch nothing that can go before it does.
    void detach();
    bool running() const { return thread_.joinable(); }

private:
    std::thread thread_;
};

}  // namespace Mirn

#define MIRN_ASSERT_THREAD(role) MIRN_ASSERT(::Mirn::get_thread_role() == (role))

// The same check compiled into debug builds only: for entry points that run every frame for
// every scene or entity, and whose callers already keep to their thread in released builds.
#ifdef NDEBUG
#define MIRN_DEBUG_ASSERT_THREAD(role) static_cast<void>(0)
#else
#define MIRN_DEBUG_ASSERT_THREAD(role) MIRN_ASSERT_THREAD(role)
#endif
