#pragma once
// A fresh folder under /tmp, open to all (0777), for tests that run a second user (setpriv):
// the tests' own temporary folder is this user's alone, so another user could not reach
// anything in it. Removed with everything in it at the end.

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace Mirn::TestUtil {

struct SharedTempFolder {
    std::string path;  // empty when it could not be made
    explicit SharedTempFolder(const std::string& prefix) {
        std::string name = "/tmp/" + prefix + "-XXXXXX";
        if (::mkdtemp(name.data()) != nullptr && ::chmod(name.c_str(), 0777) == 0) path = name;
    }
    ~SharedTempFolder() {
        std::error_code error;
        if (!path.empty()) std::filesystem::remove_all(path, error);
    }
    SharedTempFolder(const SharedTempFolder&) = delete;
    SharedTempFolder& operator=(const SharedTempFolder&) = delete;
};

}  // namespace Mirn::TestUtil
