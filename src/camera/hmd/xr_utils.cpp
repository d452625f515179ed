/*
 * Turns OpenXR results into log lines and manages the swapchains that the headset's views are
 * drawn into. create_swapchains builds an XrSwapchainSet whose two lists are both indexed by view:
 * the swapchain handles and the GL texture names of their images. In a frame a view's image is
 * acquired, drawn into and released, in that order, and both calls find the swapchain through the
 * set. Failures come back as false, 0, or a null handle or pointer.
 */
#include "camera/hmd/xr_utils.h"

#define XR_USE_GRAPHICS_API_OPENGL
#include <openxr/openxr_platform.h>
#include <openxr/openxr_reflection.h>

#include <cstdio>

#include "utils/checked_cast.h"
#include "utils/log.h"

namespace Mirn {

namespace {

// The result's name from the headers, for results before an instance exists.
const char* result_name(XrResult result) {
// The header's list macro expands this once per XrResult value, giving a case that returns the
// enumerator's own spelling.
#define MIRN_XR_RESULT_NAME(name, value) \
    case name: return #name;
    switch (result) {
        XR_LIST_ENUM_XrResult(MIRN_XR_RESULT_NAME)
        default: return nullptr;
    }
#undef MIRN_XR_RESULT_NAME
}

}  // namespace

bool xr_check(XrInstance instance, XrResult result, const char* text) {
    if (XR_SUCCEEDED(result)) return true;
    char name[XR_MAX_RESULT_STRING_SIZE] = {};
    // xrResultToString needs a live instance. Without one, or if that call fails too, the name
    // comes from the headers, and a value they do not know is printed as its number, for example
    // XR_UNKNOWN_RESULT_-9999.
    if (instance == XR_NULL_HANDLE || XR_FAILED(xrResultToString(instance, result, name))) {
        const char* known = result_name(result);
        if (known != nullptr) {
            std::snprintf(name, sizeof(name), "%s", known);
        } else {
            std::snprintf(name, sizeof(name), "XR_UNKNOWN_RESULT_%d", static_cast<int>(result));
        }
    }
    char message[1088];
    // snprintf cuts a long text short instead of writing past the buffer.
    std::snprintf(message, sizeof(message), "%s [%s]", text, name);
    MIRN_LOG_ERROR("%s", message);
    return false;
}

XrSpace make_reference_space(XrSession session, XrReferenceSpaceType type, const XrPosef& pose) {
    auto info = xr_struct<XrReferenceSpaceCreateInfo>(XR_TYPE_REFERENCE_SPACE_CREATE_INFO);
    info.referenceSpaceType = type;
    info.poseInReferenceSpace = pose;
    XrSpace space = XR_NULL_HANDLE;
    if (XR_FAILED(xrCreateReferenceSpace(session, &info, &space))) return XR_NULL_HANDLE;
    return space;
}

XrSwapchainSet::~XrSwapchainSet() {
    for (XrSwapchain swapchain : swapchains_) {
        if (swapchain != XR_NULL_HANDLE) xrDestroySwapchain(swapchain);
    }
}

// Neither index is checked here; acquire_swapchain_image tests the runtime's index against
// imageCount first.
uint32_t XrSwapchainSet::image(size_t view, uint32_t index) const { return images_[view][index]; }

uint32_t XrSwapchainSet::imageCount(size_t view) const { return MIRN_CAST(uint32_t, images_[view].size()); }

std::unique_ptr<XrSwapchainSet> create_swapchains(XrInstance instance, XrSession session,
                                                  const std::vector<XrViewConfigurationView>& views, int64_t format) {
    auto set = std::make_unique<XrSwapchainSet>();
    set->swapchains_.reserve(views.size());
    for (size_t i = 0; i < views.size(); ++i) {
        auto info = xr_struct<XrSwapchainCreateInfo>(XR_TYPE_SWAPCHAIN_CREATE_INFO);
        info.usageFlags = XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT | XR_SWAPCHAIN_USAGE_SAMPLED_BIT;
        info.format = format;
        info.sampleCount = views[i].recommendedSwapchainSampleCount;
        info.width = views[i].recommendedImageRectWidth;
        info.height = views[i].recommendedImageRectHeight;
        info.faceCount = 1;
        info.arraySize = 1;
        info.mipCount = 1;
        XrSwapchain swapchain = XR_NULL_HANDLE;
        char text[48];
        std::snprintf(text, sizeof(text), "Failed to create swapchain %d!", static_cast<int>(i));
        if (!xr_check(instance, xrCreateSwapchain(session, &info, &swapchain), text)) return nullptr;
        // The handle joins the set before its images are listed, so that an error below destroys
        // this swapchain with the others when the set goes out of scope.
        set->swapchains_.push_back(swapchain);
        uint32_t count = 0;
        // This first call, with capacity 0, only asks for the number of images; the second one
        // fills the records.
        if (!xr_check(instance, xrEnumerateSwapchainImages(swapchain, 0, &count, nullptr),
                      "Failed to enumerate swapchains")) {
            return nullptr;
        }
        // The runtime reads a record's type to learn which structure it has to fill, so the types
        // are set before the call.
        std::vector<XrSwapchainImageOpenGLKHR> records(count, xr_struct<XrSwapchainImageOpenGLKHR>(XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_KHR));
        if (!xr_check(instance,
                      xrEnumerateSwapchainImages(swapchain, count, &count,
                                                 reinterpret_cast<XrSwapchainImageBaseHeader*>(records.data())),
                      "Failed to enumerate swapchain images")) {
            return nullptr;
        }
        std::vector<uint32_t> names;
        for (uint32_t k = 0; k < count; ++k) names.push_back(records[k].image);
        set->images_.push_back(std::move(names));
    }
    return set;
}

uint32_t acquire_swapchain_image(XrSwapchainSet& set, size_t view, XrInstance instance) {
    XrSwapchain swapchain = set.handle(view);
    auto acquire = xr_struct<XrSwapchainImageAcquireInfo>(XR_TYPE_SWAPCHAIN_IMAGE_ACQUIRE_INFO);
    uint32_t index = 0;
    if (!xr_check(instance, xrAcquireSwapchainImage(swapchain, &acquire, &index), "failed to acquire swapchain image!")) {
        return 0;
    }
    auto wait = xr_struct<XrSwapchainImageWaitInfo>(XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO);
    wait.timeout = 0;  // a timeout is a success code: the image is drawn into all the same
    if (!xr_check(instance, xrWaitSwapchainImage(swapchain, &wait), "failed to wait for swapchain image!")) return 0;
    if (index >= set.imageCount(view)) return 0;
    return set.image(view, index);
}

bool release_swapchain_image(XrSwapchainSet& set, size_t view, XrInstance instance) {
    auto release = xr_struct<XrSwapchainImageReleaseInfo>(XR_TYPE_SWAPCHAIN_IMAGE_RELEASE_INFO);
    // No index is passed: OpenXR releases the oldest image that was acquired and waited for.
    return xr_check(instance, xrReleaseSwapchainImage(set.handle(view), &release),
                    "failed to release render swapchain image!");
}

}  // namespace Mirn
