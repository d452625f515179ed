#pragma once
// Device-side spellings for the program's CUDA kernels, compiled to PTX by clang without any
// NVIDIA header: the kernel qualifiers and the special registers that give a thread its place.
// Compiled for the host, the maths headers see MIRN_HD as nothing, and with MIRN_KERNELS_ON_HOST
// the tests can run whole kernels.

#if defined(__CUDA__)
#define MIRN_GLOBAL extern "C" __attribute__((global))
#define MIRN_HD __attribute__((host)) __attribute__((device))
#define MIRN_DEVICE __attribute__((device))
#define MIRN_THREAD_X (__nvvm_read_ptx_sreg_ctaid_x() * __nvvm_read_ptx_sreg_ntid_x() + __nvvm_read_ptx_sreg_tid_x())
#define MIRN_THREAD_Y (__nvvm_read_ptx_sreg_ctaid_y() * __nvvm_read_ptx_sreg_ntid_y() + __nvvm_read_ptx_sreg_tid_y())

struct MirnFloat4 {
    float x, y, z, w;
};

// tex2D of a texture object with unnormalised coordinates; 8-bit channels read as 0..1.
__attribute__((device)) inline MirnFloat4 mirn_tex2d(unsigned long long texture, float x, float y) {
    MirnFloat4 v;
    asm volatile("tex.2d.v4.f32.f32 {%0, %1, %2, %3}, [%4, {%5, %6}];"
                 : "=f"(v.x), "=f"(v.y), "=f"(v.z), "=f"(v.w)
                 : "l"(texture), "f"(x), "f"(y));
    return v;
}
#else
#define MIRN_HD
#define MIRN_DEVICE
#if defined(MIRN_KERNELS_ON_HOST)
// The tests run a kernel's body on the host once per thread position (set in mirn_host_thread)
// and supply mirn_tex2d, the texture fetch, themselves.
struct MirnFloat4 {
    float x, y, z, w;
};
struct MirnHostThread {
    int x = 0;
    int y = 0;
};
inline thread_local MirnHostThread mirn_host_thread;
MirnFloat4 mirn_tex2d(unsigned long long texture, float x, float y);
#define MIRN_GLOBAL inline
#define MIRN_THREAD_X (mirn_host_thread.x)
#define MIRN_THREAD_Y (mirn_host_thread.y)
#endif
#endif
