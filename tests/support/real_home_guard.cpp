#include "support/real_home_guard.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "support/test_support.h"

namespace Mirn::TestUtil {
namespace {

namespace fs = std::filesystem;

// The folders of a home that programs write per user (XDG's data, configuration and cache).
constexpr const char* kFolders[] = {".local/share", ".config", ".cache"};

bool write_proc(const char* path, const std::string& text) {
    std::FILE* f = std::fopen(path, "w");
    if (f == nullptr) return false;
    const bool ok = std::fputs(text.c_str(), f) >= 0;
    return std::fclose(f) == 0 && ok;
}

// A mount namespace of this process's own, in which it may mount; "userxattr" when that took a
// user namespace (the overlay then keeps its marks in user.* attributes, trusted.* being root's).
bool own_mount_namespace(bool& userNamespace, std::string& error) {
    userNamespace = false;
    if (::unshare(CLONE_NEWNS) == 0) return true;
    const int direct = errno;
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        error = std::string("no mount namespace (") + std::strerror(direct) + ") nor a user namespace (" +
                std::strerror(errno) + ")";
        return false;
    }
    // The same user and group inside as outside: files keep their owners, and the tests see
    // themselves as who they are. setgroups must be denied before an unprivileged gid map.
    if (!write_proc("/proc/self/setgroups", "deny") ||
        !write_proc("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
        !write_proc("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
        error = std::string("cannot map the user into its namespace: ") + std::strerror(errno);
        return false;
    }
    userNamespace = true;
    return true;
}

}  // namespace

bool RealHomeGuard::start(const std::string& realHome, const std::string& layers, std::string& error) {
    std::vector<std::string> targets;
    for (const char* folder : kFolders) {
        std::error_code ec;
        const fs::path target = fs::canonical(fs::path(realHome) / folder, ec);
        if (ec || !fs::is_directory(target, ec)) continue;
        // The overlay's options are a comma-separated list with ':' between lower layers.
        if (target.string().find_first_of(",:\\") != std::string::npos) {
            error = "cannot name " + target.string() + " in an overlay's options";
            continue;
        }
        targets.push_back(target.string());
    }
    if (targets.empty()) {
        if (error.empty()) error = "no folder of " + realHome + " to guard";
        return false;
    }
    bool userNamespace = false;
    if (!own_mount_namespace(userNamespace, error)) return false;
    // What is mounted here stays in this process's namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        error = std::string("cannot make the mounts private: ") + std::strerror(errno);
        return false;
    }
    for (size_t i = 0; i < targets.size(); ++i) {
        Layer layer;
        layer.target = targets[i];
        layer.upper = layers + "/" + std::to_string(i) + "/upper";
        layer.work = layers + "/" + std::to_string(i) + "/work";
        std::error_code ec;
        fs::create_directories(layer.upper, ec);
        fs::create_directories(layer.work, ec);
        const std::string options = "lowerdir=" + layer.target + ",upperdir=" + layer.upper + ",workdir=" + layer.work +
                                    (userNamespace ? ",userxattr" : "");
        if (::mount("overlay", layer.target.c_str(), "overlay", 0, options.c_str()) != 0) {
            error = "cannot mount an overlay over " + layer.target + ": " + std::strerror(errno);
            continue;
        }
        layers_.push_back(layer);
    }
    return !layers_.empty();
}

std::vector<std::string> RealHomeGuard::newWrites() {
    std::vector<std::string> found;
    for (const Layer& layer : layers_) {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(layer.upper, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec)) {
            // The leaves: a folder above a written file was only copied up to hold it.
            std::error_code statError;
            const fs::file_status status = it->symlink_status(statError);
            if (statError) continue;
            if (fs::is_directory(status) && !fs::is_empty(it->path(), statError)) continue;
            std::string path = layer.target + "/" + fs::relative(it->path(), layer.upper, statError).string();
            // A removed file is a character device 0/0 in the upper layer.
            struct stat st {};
            if (::lstat(it->path().c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == 0) path += " (removed)";
            if (std::find(reported_.begin(), reported_.end(), path) != reported_.end()) continue;
            reported_.push_back(path);
            found.push_back(path);
        }
    }
    return found;
}

void RealHomeGuard::stop() {
    for (const Layer& layer : layers_) {
        ::umount2(layer.target.c_str(), MNT_DETACH);
        // The overlay leaves an inner work folder of mode 0, which a later removal could not list.
        ::chmod((layer.work + "/work").c_str(), 0700);
    }
    layers_.clear();
}

namespace {

RealHomeGuard& guard() {
    static RealHomeGuard instance;
    return instance;
}

std::string joined(const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& path : paths) text += "\n  " + path;
    return text;
}

// Runs before the result printer's end of each case (end events go to the listeners last added
// first), so that the failure it adds is part of the case's result.
class RealHomeListener : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo&) override {
        const std::vector<std::string> writes = guard().newWrites();
        if (!writes.empty()) {
            ADD_FAILURE() << "the real home was written while this test ran (or by a program an earlier test left "
                             "running); tests have a HOME and XDG folders of their own:"
                          << joined(writes);
        }
    }
};

}  // namespace

bool install_real_home_guard(const std::string& testRoot) {
    const char* realHome = std::getenv("MIRN_REAL_HOME_GUARD");
    if (realHome == nullptr || *realHome == '\0') return false;
    // A death test's child runs this main again, inside its parent's namespace: the parent's
    // layers see what it writes.
    if (!GTEST_FLAG_GET(internal_run_death_test).empty()) return false;
    std::string error;
    if (!guard().start(realHome, testRoot + "real_home", error)) {
        std::fprintf(stderr, "test main: the real home's folders are not guarded in this process (%s)\n", error.c_str());
        return false;
    }
    ::testing::UnitTest::GetInstance()->listeners().Append(new RealHomeListener);
    return true;
}

std::vector<std::string> finish_real_home_guard() {
    std::vector<std::string> writes = guard().newWrites();
    guard().stop();
    return writes;
}

}  // namespace Mirn::TestUtil
