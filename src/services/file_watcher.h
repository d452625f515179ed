#pragma once
// Mirn::FileWatcher: calls back into the program when a watched file changed on disk, once the
// file has been quiet for 300 ms, so a burst of writes (an editor's save) calls once. The
// engine watches its settings file with it; the shader factory and the plug-in host use it for
// hot reloading. Render thread only: registration, polling and callbacks all run there, so
// callbacks may touch engine state directly.

#include <functional>
#include <memory>
#include <string>

namespace Mirn {

class FileWatcher {
public:
    using Callback = std::function<void()>;
    static constexpr double kQuietMs = 300.0;

    struct New {
        static FileWatcher create();  // empty when the system refuses a watcher (logged)
    };
    FileWatcher();
    ~FileWatcher();
    FileWatcher(FileWatcher&&) noexcept;
    FileWatcher& operator=(FileWatcher&&) noexcept;
    explicit operator bool() const { return impl_ != nullptr; }

    // Nothing happens when no regular file exists at the path (the callback is dropped). A
    // second watch of a byte-equal path adds its callback; they run in registration order.
    void watch(const std::string& path, Callback callback);
    // Stops watching the path and drops every callback registered for it.
    void unwatch(const std::string& path);
    // Per frame: collects reported changes and calls the callbacks of every file whose last
    // change is more than 300 ms old.
    void update();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace Mirn
