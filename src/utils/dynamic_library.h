#pragma once
// Mirn::DynamicLibrary: the owner of one loaded shared library (a plug-in, or a vendor library a
// service loads by path). It loads by path, resolves exported symbols and unloads when destroyed.
//
// Hot reload: with `hotReload` the file is first copied into a folder private to this user
// (hot_reload_folder: mode 0700, checked to be ours) under a new name made with exclusive
// creation, and the copy is loaded, so the original can be rebuilt while the program runs. The
// copy is deleted again when the library is unloaded; delete_hot_reload_copies removes copies
// that earlier runs of the program left behind and nothing else.
//
// Unloading: a library is closed only when no other thread of the process may still run its code
// (Platform::thread_in_library); otherwise "<path> left thread after shutdown! (tid: <id>)" is
// logged and the library stays mapped until the process ends. A probe load whose library has no
// chance to start threads may skip the check (setSkipThreadCheck).
//
// Two steps (prepare, then open) for a caller that checks the file in between, elsewhere: the
// plug-in host copies a plug-in and opens it in a probe process on a worker thread before the
// file is opened here.
//
// Threads: any, but one owner at a time. Plug-in libraries are opened on the render thread at
// start and on a worker at a hot reload, and unloaded on the render thread.

#include <memory>
#include <string>

namespace Mirn {

class PreparedLibrary;

class DynamicLibrary {
public:
    struct Impl;

    // Empty on failure. A path that names a hot-reload copy is refused without a message. With
    // logFailure a library that does not load logs "<path> load failure: <reason>" (warning);
    // `failure`, when given, receives the reason either way. A file cut short or built for
    // another machine is refused with its reason before the system loader sees it; with hot
    // reload that check reads the private copy, and a source that changed while it was copied is
    // refused too. prepare, then open.
    static DynamicLibrary load(const std::string& path, bool hotReload, bool logFailure,
                               std::string* failure = nullptr);
    // The first step: the file to open, with hot reload a private copy (a failed copy is logged,
    // an error; a source written to while it was copied is refused with its reason, not logged).
    // Nothing of the library runs. Empty on failure, the reason in `failure`.
    static PreparedLibrary prepare(const std::string& path, bool hotReload, std::string* failure = nullptr);
    // The second step: the system loader opens the prepared file (the library's static
    // constructors run on the calling thread). Empty on failure, as load says.
    static DynamicLibrary open(PreparedLibrary prepared, bool logFailure, std::string* failure = nullptr);

    DynamicLibrary();
    ~DynamicLibrary();
    DynamicLibrary(DynamicLibrary&&) noexcept;
    // The previous library of the target is unloaded first.
    DynamicLibrary& operator=(DynamicLibrary&&) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    bool isLoaded() const;
    explicit operator bool() const { return isLoaded(); }
    // The address of an exported symbol, or null (also on an empty handle).
    void* getSymbol(const char* name) const;
    void setSkipThreadCheck(bool skip);
    // Lets go of the library without closing it: its code stays mapped until the process ends
    // and none of it runs when this handle goes (closing runs a library's destructors inside the
    // loader's lock, where a fault cannot be contained). For a library whose code faulted. The
    // hot-reload copy's file is still deleted.
    void abandon();
    // The path given to load (never the copy), and the hot-reload copy (empty without one).
    const std::string& path() const;
    const std::string& libraryCopy() const;

private:
    std::unique_ptr<Impl> impl_;
};

// A library file ready for the system loader and not opened: what DynamicLibrary::prepare made.
// Dropping it deletes the hot-reload copy.
class PreparedLibrary {
public:
    PreparedLibrary();
    ~PreparedLibrary();
    PreparedLibrary(PreparedLibrary&&) noexcept;
    PreparedLibrary& operator=(PreparedLibrary&&) noexcept;
    explicit operator bool() const { return impl_ != nullptr; }
    // The path given to prepare, and the file the loader will open (the copy with hot reload).
    const std::string& path() const;
    const std::string& file() const;

private:
    friend class DynamicLibrary;
    std::unique_ptr<DynamicLibrary::Impl> impl_;
};

// Whether a file name is that of a hot-reload copy ("<name>.<pid>.<digits>.hotreload.so").
bool is_hot_reload_copy(const std::string& path);
// The folder of this user's hot-reload copies, '/' at the end: made with mode 0700 when missing;
// empty (logged) when it exists but is not a directory of this user closed to others.
std::string hot_reload_folder();
// Deletes the hot-reload copies in `folder` that this process made or that a process that no
// longer runs left behind; only regular files of this user are touched, failures are ignored.
void delete_hot_reload_copies(const std::string& folder);

}  // namespace Mirn
