/*
 * Maps the shared objects named by a Setup and copies painted frames into them. The row converter
 * is chosen once per process to suit the processor, and each frame's size and alignment decide
 * whether it is written past the caches. The update counter's parity picks the image and mutex for
 * a write. The counter moves on only after the copy is complete and the mutex released, so its new
 * value is published after the pixels.
 */
#include "plugins/webview/child_process/frame_set.h"

#include <fcntl.h>
#include <immintrin.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "plugins/webview/ipc_message/shared_frames.h"

namespace Mirn::Webview {
namespace {

// Built from single bytes, so neither the address's alignment nor the machine's byte order
// matters: bytes 1, 2, 0, 0 give 513.
uint32_t read_le32(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

// B G R A -> R G B A: bytes 0 and 2 of each pixel change places.
void swap_row_scalar(uint8_t* out, const uint8_t* in, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i) {
        uint32_t p;
        std::memcpy(&p, in + i * 4, 4);
        // Loaded little-endian, the pixel reads 0xAARRGGBB. The mask keeps alpha and green while
        // blue and red are shifted across: 0xFF112233 becomes 0xFF332211.
        p = (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
        std::memcpy(out + i * 4, &p, 4);
    }
}

__attribute__((target("ssse3"))) void swap_row_ssse3(uint8_t* out, const uint8_t* in, size_t pixels) {
    // Each index names the source byte for that output place; 3, 7, 11 and 15 stay put, which
    // leaves alpha alone.
    const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    size_t i = 0;
    for (; i + 4 <= pixels; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i * 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 4), _mm_shuffle_epi8(v, order));
    }
    // The vector loop stops before it would read past the row, leaving 0 to 3 pixels: of 1922, it
    // converts 1920 and 2 are done here.
    swap_row_scalar(out + i * 4, in + i * 4, pixels - i);
}

// Streaming: for a destination row aligned to 32 bytes, a large frame is written past the caches
// (no line is read before it is overwritten), as large copies are.
template <bool Streaming>
__attribute__((target("avx2"))) void swap_row_avx2(uint8_t* out, const uint8_t* in, size_t pixels) {
    // This shuffle works within each 16-byte half separately, so the indices start again at 0 for
    // the upper half instead of going on from 16.
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1, 0, 3, 6, 5, 4,
                                           7, 10, 9, 8, 11, 14, 13, 12, 15);
    const auto store = [](uint8_t* to, __m256i v) __attribute__((target("avx2"))) {
        // A streaming store faults on an address not aligned to 32 bytes, so the caller must check
        // alignment before choosing this variant.
        if constexpr (Streaming) _mm256_stream_si256(reinterpret_cast<__m256i*>(to), v);
        else _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), v);
    };
    size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i * 4));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i * 4 + 32));
        store(out + i * 4, _mm256_shuffle_epi8(a, order));
        store(out + i * 4 + 32, _mm256_shuffle_epi8(b, order));
    }
    for (; i + 8 <= pixels; i += 8) {
        store(out + i * 4, _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i * 4)), order));
    }
    // Of 21 pixels, the first loop takes 16, the second none, and 5 are left for here. A streaming
    // row is a multiple of 8 pixels and leaves none.
    swap_row_scalar(out + i * 4, in + i * 4, pixels - i);
}

using SwapRow = void (*)(uint8_t*, const uint8_t*, size_t);

struct SwapRows {
    SwapRow plain = swap_row_scalar;
    SwapRow streaming = nullptr;  // for rows aligned to 32 bytes; none without AVX2
};

SwapRows choose_swap_rows() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return {swap_row_avx2<false>, swap_row_avx2<true>};
    if (__builtin_cpu_supports("ssse3")) return {swap_row_ssse3, nullptr};
    return {};
}

// From this many bytes a frame is written with streaming stores: it would not stay in the caches.
constexpr size_t kStreamingBytes = size_t{2} << 20;

}  // namespace

void copy_frame_to_rgba_bottom_up(uint8_t* destination, size_t destinationSize, const uint8_t* source, int32_t width,
                                  int32_t height) {
    if (width <= 0 || height <= 0) return;
    static const SwapRows rows = choose_swap_rows();
    const size_t row = static_cast<size_t>(width) * 4;
    const auto h = static_cast<size_t>(height);
    // An aligned start and a row length divisible by 32 together keep each row's start aligned. At
    // 1920 x 1080 a row has 7680 bytes (240 x 32) and the frame 8294400, so it can stream; at a
    // width of 1922 the row has 7688 bytes and plain stores are used.
    const bool streaming = rows.streaming != nullptr && row * h >= kStreamingBytes && row % 32 == 0 &&
                           reinterpret_cast<uintptr_t>(destination) % 32 == 0;
    const SwapRow swap_row = streaming ? rows.streaming : rows.plain;
    for (size_t k = 0; k < h; ++k) {
        const size_t offset = (h - 1 - k) * row;
        // Skips rather than stops: the first source rows have the highest offsets, so later rows
        // may still fit when these do not.
        if (offset + row > destinationSize) continue;
        swap_row(destination + offset, source + k * row, static_cast<size_t>(width));
    }
    // Streaming stores are weakly ordered: they are done before the lock is released and the
    // counter tells the reader.
    if (streaming) _mm_sfence();
}

bool FrameSet::map(const std::string& name, size_t least, Mapping& out) {
    const int fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return false;
    struct stat st {};
    // Touching mapped pages beyond the object's end would raise a bus error, so the size is
    // checked before mapping.
    bool ok = fstat(fd, &st) == 0 && st.st_size > 0 && static_cast<uint64_t>(st.st_size) >= least;
    if (ok) {
        void* address = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ok = address != MAP_FAILED;
        if (ok) {
            out.address = address;
            out.size = static_cast<size_t>(st.st_size);
        }
    }
    // The mapping outlives its descriptor, so only the address and size need keeping.
    close(fd);
    return ok;
}

void FrameSet::unmap(Mapping& m) {
    if (m.address != nullptr) munmap(m.address, m.size);
    m = Mapping{};
}

std::unique_ptr<FrameSet> FrameSet::New::open(const Setup& setup) {
    std::unique_ptr<FrameSet> set(new FrameSet);
    set->setup_ = setup;
    // The lock objects' numbers are read as soon as each is mapped, in the order the objects are
    // named: image A, image B, lock A and its mutex, lock B and its mutex, the counter.
    const auto mutex_of = [](const Mapping& lockObject, Mapping& mutex) {
        return map(lock_mutex_name(read_le32(lockObject.address)), sizeof(pthread_mutex_t), mutex);
    };
    // Each && lets the next step run only if the one before succeeded, so a lock object's number
    // is never read through a null address. The images need just one byte here; writable() judges
    // their real size.
    const bool ok = map(shared_object_name(setup.image_a), 1, set->imageA_) &&
                    map(shared_object_name(setup.image_b), 1, set->imageB_) &&
                    map(shared_object_name(setup.image_lock_a), kLockObjectBytes, set->lockObjectA_) &&
                    mutex_of(set->lockObjectA_, set->mutexA_) &&
                    map(shared_object_name(setup.image_lock_b), kLockObjectBytes, set->lockObjectB_) &&
                    mutex_of(set->lockObjectB_, set->mutexB_) &&
                    map(shared_object_name(setup.image_update_counter), kCounterObjectBytes, set->counter_);
    if (!ok) return nullptr;  // the destructor unmaps what was mapped
    return set;
}

FrameSet::~FrameSet() {
    for (Mapping* m : {&imageA_, &imageB_, &lockObjectA_, &lockObjectB_, &mutexA_, &mutexB_, &counter_}) unmap(*m);
}

std::string frame_set_size_refusal(int32_t width, int32_t height) {
    // 8192 x 8192 is exactly 67108864 pixels and is accepted; 16384 x 16384 passes the side limit
    // but has 268435456 pixels and is refused.
    if (width > kLargestViewSide || height > kLargestViewSide ||
        static_cast<int64_t>(width) * static_cast<int64_t>(height) > kLargestViewPixels) {
        return "more than " + std::to_string(kLargestViewSide) + " a side or " + std::to_string(kLargestViewPixels) +
               " in all";
    }
    return {};
}

size_t FrameSet::smallestImageBytes() const { return std::min(imageA_.size, imageB_.size); }

bool FrameSet::writable() const {
    const uint64_t bytes = image_bytes(setup_.width, setup_.height);
    // Both images must be large enough, since successive writes alternate between them.
    return bytes > 0 && bytes <= imageA_.size && bytes <= imageB_.size;
}

bool FrameSet::write(const uint8_t* bgra) {
    if (!writable()) return false;
    std::atomic_ref<uint64_t> counter(*static_cast<uint64_t*>(counter_.address));
    const uint64_t c = counter.load();
    // An odd count selects image A, an even one B: at 4 the frame goes to B and the counter
    // becomes 5, so the next goes to A.
    Mapping& image = c % 2 == 1 ? imageA_ : imageB_;
    auto* mutex = static_cast<pthread_mutex_t*>(c % 2 == 1 ? mutexA_.address : mutexB_.address);
    // On failure the counter stays as it was, so the next frame tries the same image again.
    if (!lock_frame_mutex(mutex)) return false;
    copy_frame_to_rgba_bottom_up(static_cast<uint8_t*>(image.address), image.size, bgra, setup_.width, setup_.height);
    pthread_mutex_unlock(mutex);
    // A separate load and store, not an atomic increment: this is correct only while nobody else
    // advances the counter.
    counter.store(c + 1);
    return true;
}

}  // namespace Mirn::Webview
