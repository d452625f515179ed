#pragma once
// OpenXR helpers of the OpenXR camera: the result check every call goes through, reference
// spaces, and the set of swapchains (one per view) with image acquisition and release. The
// swapchain images are whatever the graphics binding uses (OpenGL textures here).
//
// Include only from the headset code: it pulls in the OpenXR headers. Render thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include <openxr/openxr.h>

namespace Mirn {

// A zeroed OpenXR record of the given structure type.
template <typename T>
T xr_struct(XrStructureType type) {
    T record{};
    record.type = type;
    return record;
}

// True for every success code (XR_SUCCESS, XR_TIMEOUT_EXPIRED, XR_EVENT_UNAVAILABLE, ...). A
// failure is logged at error level as "<text> [<result name>]"; instance may be null.
bool xr_check(XrInstance instance, XrResult result, const char* text);

// A reference space of `type` with `pose` in it; XR_NULL_HANDLE on failure (not logged).
XrSpace make_reference_space(XrSession session, XrReferenceSpaceType type, const XrPosef& pose);

// One swapchain per view, in view order, with the runtime's image records (OpenGL textures).
// Destroying the set destroys its swapchains.
class XrSwapchainSet {
public:
    XrSwapchainSet() = default;
    ~XrSwapchainSet();
    XrSwapchainSet(const XrSwapchainSet&) = delete;
    XrSwapchainSet& operator=(const XrSwapchainSet&) = delete;

    size_t size() const { return swapchains_.size(); }
    XrSwapchain handle(size_t view) const { return swapchains_[view]; }
    // The GL texture name of image `index` of a view's swapchain.
    uint32_t image(size_t view, uint32_t index) const;
    uint32_t imageCount(size_t view) const;

private:
    friend std::unique_ptr<XrSwapchainSet> create_swapchains(XrInstance, XrSession,
                                                              const std::vector<XrViewConfigurationView>&, int64_t);
    std::vector<XrSwapchain> swapchains_;
    std::vector<std::vector<uint32_t>> images_;
};

// One colour swapchain per view of the recommended size and sample count, in `format` (a GL
// internal format). Null on failure (logged), with every swapchain made so far destroyed.
std::unique_ptr<XrSwapchainSet> create_swapchains(XrInstance instance, XrSession session,
                                                  const std::vector<XrViewConfigurationView>& views, int64_t format);

// Acquires the view's next image and waits for it without blocking (an image that is not ready
// yet is drawn into all the same). The image's GL texture name, 0 on failure.
uint32_t acquire_swapchain_image(XrSwapchainSet& set, size_t view, XrInstance instance);
bool release_swapchain_image(XrSwapchainSet& set, size_t view, XrInstance instance);

}  // namespace Mirn
