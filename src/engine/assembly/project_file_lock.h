#pragma once
// A station's hold on a project file (or its settings file) for the length of one save: the look
// at the bytes on disk, the write and the rename happen under it, so that another station's save
// of the same file (a share that two stations open, one user's two stations on one mirn.conf)
// comes wholly before or wholly after, and the later one sees what the earlier one wrote. It is an flock on the file the path names, taken again whenever the
// path names another file once it is held (the other station's rename put a new one there).
//
// The wait is bounded: a station whose share holds the lock (or a lost client's) longer saves
// without it, saying so; the save then looks at the bytes again just before its rename. A file
// that is not there yet, or a file system without locks, gives no hold either. The render thread
// (the project save) and the settings writer's thread; the hold ends with the object.

#include <string>

namespace Mirn {

class ProjectFileLock {
public:
    explicit ProjectFileLock(const std::string& path);
    ~ProjectFileLock();
    ProjectFileLock(const ProjectFileLock&) = delete;
    ProjectFileLock& operator=(const ProjectFileLock&) = delete;

    bool held() const { return fd_ >= 0; }

    // How long a save waits for another station's save of the file to end.
    static constexpr double kWaitS = 10.0;

private:
    int fd_ = -1;
};

}  // namespace Mirn
