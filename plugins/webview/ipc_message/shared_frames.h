#pragma once
// What both ends fix of the shared frame set that a Setup names: POSIX shared-memory objects
// whose names are the Setup's texts with a leading "/", created (mode 0600) by the plug-in and
// only opened by the child; the images hold width x height RGBA pixels, rows bottom-up; each
// lock object holds a 32-bit little-endian number N naming the shared-memory object "/mutex_N",
// which holds one robust, process-shared pthread mutex; the counter object a 64-bit
// little-endian counter at offset 0, read and written as one atomic unit. The child writes the
// image that the counter's parity does not name (odd: A, even: B) and then adds one, so the
// newest frame is in A when the counter is even and non-zero, in B when it is odd.
// No state; any thread.

#include <pthread.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace Mirn::Webview {

inline constexpr size_t kLockObjectBytes = 4;
inline constexpr size_t kCounterObjectBytes = 8;

// "/" and the Setup's text.
std::string shared_object_name(std::string_view setupName);
// "/mutex_" and N in decimal.
std::string lock_mutex_name(uint32_t n);
// Bytes of one image of w x h pixels, in 64 bits; 0 when a side is not positive.
uint64_t image_bytes(int32_t width, int32_t height);
// Takes an image's mutex, waiting without a time limit; one whose holder died (the other
// process ended holding it) is made consistent and counts as taken. false: not taken, the
// image must not be touched.
bool lock_frame_mutex(pthread_mutex_t* mutex);

}  // namespace Mirn::Webview
