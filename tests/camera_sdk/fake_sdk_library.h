#pragma once
// The stand-in SDK libraries from the test's side: their folders (set by the build), and a
// second handle on one of them to reach its control entries. Opening a library the manager has
// loaded gives the same instance (same state); letting the handle go leaves the manager's.

#include <dlfcn.h>

#include <string>

namespace Mirn::TestUtil {

inline constexpr const char* kFakeSpinnakerDir = MIRN_FAKE_SDK_DIR "/spinnaker";
inline constexpr const char* kFakeArenaDir = MIRN_FAKE_SDK_DIR "/arena";
inline constexpr const char* kFakeUeyeDir = MIRN_FAKE_SDK_DIR "/ueye";
inline constexpr const char* kFakeUeyePartialDir = MIRN_FAKE_SDK_DIR "/ueye_partial";
inline constexpr const char* kFakeSdkEmptyDir = MIRN_FAKE_SDK_DIR "/none";

class FakeSdkLibrary {
public:
    FakeSdkLibrary(const std::string& dir, const std::string& file)
        : handle_(dlopen((dir + "/" + file).c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~FakeSdkLibrary() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    FakeSdkLibrary(const FakeSdkLibrary&) = delete;
    FakeSdkLibrary& operator=(const FakeSdkLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    // A control entry by name; aborts the test process when missing (a build fault).
    template <typename Function>
    Function call(const char* name) const {
        void* symbol = handle_ != nullptr ? dlsym(handle_, name) : nullptr;
        if (symbol == nullptr) __builtin_trap();
        return reinterpret_cast<Function>(symbol);
    }

private:
    void* handle_ = nullptr;
};

}  // namespace Mirn::TestUtil
