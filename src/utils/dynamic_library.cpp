#include "utils/dynamic_library.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/dynamic_library.h"
#include "utils/log.h"
#include "utils/path.h"

namespace Mirn {

namespace {
constexpr const char* kCopySuffix = ".hotreload.so";
constexpr int kCopyAttempts = 16;

bool ends_with_text(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// The process id inside a copy's name, or 0 when the name is not that of a copy.
long copy_owner(const std::string& path) {
    const std::string name = path_file_name(path);
    if (!ends_with_text(name, kCopySuffix)) return 0;
    const std::string stem = name.substr(0, name.size() - std::strlen(kCopySuffix));
    const size_t digits = stem.rfind('.');
    if (digits == std::string::npos || digits == 0) return 0;
    const size_t pid = stem.rfind('.', digits - 1);
    if (pid == std::string::npos) return 0;
    const std::string text = stem.substr(pid + 1, digits - pid - 1);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return 0;
    return std::strtol(text.c_str(), nullptr, 10);
}

bool same_file_state(const struct stat& a, const struct stat& b) {
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Copies `source` to a new file of the folder, created exclusively (never over a file or link
// that is already there). The copy's path, or empty: a failed copy is logged; a source that was
// written to while it was copied is not (it is still being written: its writer's next change
// brings it back), its reason goes to `failure`.
std::string make_copy(const std::string& source, std::string* failure) {
    const std::string folder = hot_reload_folder();
    if (folder.empty()) {
        if (failure != nullptr) *failure = "no folder for hot-reload copies";
        return {};
    }
    std::string base = path_file_name(source);
    if (ends_with_text(base, ".so")) base.resize(base.size() - 3);
    int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    std::string target;
    if (in < 0) {
        target = folder + base + "." + std::to_string(getpid()) + "." + random_digits() + kCopySuffix;
        MIRN_LOG_ERROR("Failed to copy library from %s to %s", source.c_str(), target.c_str());
        if (failure != nullptr) *failure = "the copy failed";
        return {};
    }
    int out = -1;
    for (int attempt = 0; attempt < kCopyAttempts && out < 0; ++attempt) {
        target = folder + base + "." + std::to_string(getpid()) + "." + random_digits() + kCopySuffix;
        out = open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
        if (out < 0 && errno != EEXIST) break;
    }
    bool ok = out >= 0;
    struct stat before {};
    const bool known = fstat(in, &before) == 0;
    char buffer[1 << 16];
    while (ok) {
        const ssize_t got = read(in, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            ok = errno == EINTR;
            continue;
        }
        for (ssize_t done = 0; ok && done < got;) {
            const ssize_t put = write(out, buffer + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            ok = put > 0;
            if (ok) done += put;
        }
    }
    struct stat after {};
    const bool changed = ok && known && (fstat(in, &after) != 0 || !same_file_state(before, after));
    close(in);
    if (out >= 0 && close(out) != 0) ok = false;
    if (!ok || changed) {
        if (changed) {
            if (failure != nullptr) *failure = "the file changed while it was copied";
        } else {
            MIRN_LOG_ERROR("Failed to copy library from %s to %s", source.c_str(), target.c_str());
            if (failure != nullptr) *failure = "the copy failed";
        }
        if (out >= 0) unlink(target.c_str());
        return {};
    }
    return target;
}
}  // namespace

struct DynamicLibrary::Impl {
    std::string path;
    void* module = nullptr;
    std::string libraryCopy;
    bool skipThreadCheck = false;

    ~Impl() {
        if (module != nullptr) {
            const Platform::ThreadInLibrary thread =
                skipThreadCheck ? Platform::ThreadInLibrary{} : Platform::thread_in_library(module);
            if (thread.tid != 0 && thread.seen) {
                MIRN_LOG_ERROR("%s left thread after shutdown! (tid: %d)", path.c_str(), thread.tid);
            } else if (thread.tid != 0) {
                MIRN_LOG_WARN("%s stays loaded: thread %d kept running where it could not be seen", path.c_str(),
                              thread.tid);
            } else {
                Platform::close_library(module);
            }
        }
        // The copy's mapping stays valid after its file is gone.
        if (!libraryCopy.empty()) unlink(libraryCopy.c_str());
    }
};

DynamicLibrary DynamicLibrary::load(const std::string& path, bool hotReload, bool logFailure, std::string* failure) {
    return open(prepare(path, hotReload, failure), logFailure, failure);
}

PreparedLibrary DynamicLibrary::prepare(const std::string& path, bool hotReload, std::string* failure) {
    PreparedLibrary prepared;
    if (is_hot_reload_copy(path)) {
        if (failure != nullptr) *failure = "the name is that of a hot-reload copy";
        return prepared;
    }
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    if (hotReload) {
        // The copy is what is checked and opened: the source may change again meanwhile.
        impl->libraryCopy = make_copy(path, failure);
        if (impl->libraryCopy.empty()) return prepared;
    }
    prepared.impl_ = std::move(impl);
    return prepared;
}

DynamicLibrary DynamicLibrary::open(PreparedLibrary prepared, bool logFailure, std::string* failure) {
    if (!prepared) return DynamicLibrary();  // prepare said why
    std::unique_ptr<Impl> impl = std::move(prepared.impl_);
    std::string reason;
    impl->module = Platform::open_library(impl->libraryCopy.empty() ? impl->path : impl->libraryCopy, &reason);
    if (impl->module == nullptr) {
        if (logFailure) MIRN_LOG_WARN("%s load failure: %s", impl->path.c_str(), reason.c_str());
        if (failure != nullptr) *failure = reason;
        return DynamicLibrary();
    }
    DynamicLibrary library;
    library.impl_ = std::move(impl);
    return library;
}

PreparedLibrary::PreparedLibrary() = default;
PreparedLibrary::~PreparedLibrary() = default;
PreparedLibrary::PreparedLibrary(PreparedLibrary&&) noexcept = default;
PreparedLibrary& PreparedLibrary::operator=(PreparedLibrary&&) noexcept = default;

const std::string& PreparedLibrary::path() const {
    static const std::string empty;
    return impl_ ? impl_->path : empty;
}

const std::string& PreparedLibrary::file() const {
    static const std::string empty;
    if (!impl_) return empty;
    return impl_->libraryCopy.empty() ? impl_->path : impl_->libraryCopy;
}

DynamicLibrary::DynamicLibrary() = default;
DynamicLibrary::~DynamicLibrary() = default;
DynamicLibrary::DynamicLibrary(DynamicLibrary&&) noexcept = default;
DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        impl_.reset();
        impl_ = std::move(other.impl_);
    }
    return *this;
}

bool DynamicLibrary::isLoaded() const { return impl_ != nullptr && impl_->module != nullptr; }

void* DynamicLibrary::getSymbol(const char* name) const {
    return isLoaded() && name != nullptr ? Platform::library_symbol(impl_->module, name) : nullptr;
}

void DynamicLibrary::setSkipThreadCheck(bool skip) {
    if (impl_) impl_->skipThreadCheck = skip;
}

void DynamicLibrary::abandon() {
    if (impl_) impl_->module = nullptr;
    impl_.reset();
}

const std::string& DynamicLibrary::path() const {
    static const std::string empty;
    return impl_ ? impl_->path : empty;
}

const std::string& DynamicLibrary::libraryCopy() const {
    static const std::string empty;
    return impl_ ? impl_->libraryCopy : empty;
}

bool is_hot_reload_copy(const std::string& path) { return copy_owner(path) != 0; }

std::string hot_reload_folder() {
    const std::string folder = temp_dir() + "mirn-hotreload-" + std::to_string(getuid()) + "/";
    const std::string bare = folder.substr(0, folder.size() - 1);
    if (mkdir(bare.c_str(), 0700) != 0 && errno != EEXIST) {
        MIRN_LOG_ERROR("Failed to create the hot-reload folder %s: %s", bare.c_str(), std::strerror(errno));
        return {};
    }
    struct stat info {};
    if (lstat(bare.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
        (info.st_mode & 077) != 0) {
        MIRN_LOG_ERROR("The hot-reload folder %s is not a folder of this user closed to others", bare.c_str());
        return {};
    }
    return folder;
}

void delete_hot_reload_copies(const std::string& folder) {
    if (folder.empty()) return;
    const long self = static_cast<long>(getpid());
    for (const std::string& path : list_directory(folder.c_str(), false)) {
        const long owner = copy_owner(path);
        if (owner == 0) continue;
        // Another running instance's copies are its own business.
        if (owner != self && (kill(static_cast<pid_t>(owner), 0) == 0 || errno != ESRCH)) continue;
        struct stat info {};
        if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != getuid()) continue;
        unlink(path.c_str());
    }
}

}  // namespace Mirn
