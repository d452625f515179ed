#pragma once
// The small layer that stands in for the operating-system services the program was designed
// around (Windows special folders, thread descriptions, shell execution, version queries).
// Nothing outside src/platform calls OS-specific APIs directly.
//
// Folder functions return UTF-8 paths with forward slashes that end in '/'.
// This layer does not log: it reports failures through its results and callers log them.

#include <chrono>
#include <cstddef>
#include <optional>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Mirn::Platform {

// The value of an environment variable; nullopt when unset.
std::optional<std::string> env_var(const char* name);

// Per-user local application data: $LOCALAPPDATA when set and not empty, else $XDG_DATA_HOME,
// else $HOME/.local/share, else the temp folder. Never "/" and never empty.
std::string local_app_data_dir();

// Machine-wide program data ($ProgramData when set, else $XDG_DATA_HOME / ~/.local/share:
// without root the program cannot write to /var/lib, so the user's data folder stands in).
std::string program_data_dir();

// The user's home folder ($HOME, else the password database).
std::string home_dir();

// $TEMP, $TMPDIR or /tmp/.
std::string temp_dir();

// $XDG_VIDEOS_DIR, else ~/Videos/.
std::string videos_dir();

// The folder under which system fonts live ("/usr/share/fonts/").
std::string system_fonts_dir();

// The folder of machine-wide read-only data ($SYSTEMROOT when set, else "/usr/share/").
// Fonts are under system_fonts_dir(): file names are case-sensitive here, so "Fonts/" below
// this folder does not exist.
std::string system_root_dir();

// The process working directory, ending in '/'; empty on failure.
std::string current_directory();
bool set_current_directory(const std::string& path);

// The full path of the running program (no trailing '/'); empty on failure.
std::string executable_path();

// Gives the calling thread its OS-visible name. Linux keeps 15 bytes: the name is cut there
// (on a UTF-8 character boundary). Returns whether the OS took the name.
bool set_os_thread_name(const char* utf8_name);

// The system's text for an errno value, without a trailing line break.
std::string system_error_message(int code);

// Opens a http(s) URL or an existing folder with the desktop's handler (xdg-open), detached
// from the program. Anything else is refused: this never runs a file. The handler gets the
// standard streams only (input from /dev/null), no other descriptor of this process; the
// process's one reaper collects it when it ends (child_reaper.h). Returns false with the reason
// in `error` when refused or when no handler could be started. How often a caller may open
// things is the caller's rule: each call starts a program. `onEnd`, when given, gets the handler's
// wait status on the reaper's thread when it ends (xdg-open exits 3 when the desktop has no way
// to open the target, 4 when that way failed).
bool open_with_desktop(const std::string& url_or_folder, std::string* error,
                       std::function<void(int status)> onEnd = {});

// Removes one file (never a directory). Returns 0 or the errno value.
int remove_file(const std::string& path);

// The file that `path` names once its symbolic links are followed, also when the last link
// names no file yet (the file it would make); `path` itself when it is no link. A relative link
// is taken from its own folder. Empty past 40 links (a loop), and for a link that the kernel's
// link protection (fs.protected_symlinks) would not follow, whether or not this host turns it on:
// one in a sticky folder that others may write (/tmp), owned by neither this user nor the folder's
// owner. Another user can plant such a link to make a save here replace a file of this user's.
// `refusal`, when given, then says why in words.
std::string link_target(const std::string& path, std::string* refusal = nullptr);

// Why this process may not replace the existing file that `path` names (links followed), in
// words: "its owner made it read-only (mode 0444)", "it belongs to root (uid 0), mode 0644, and
// this user, ... may not write it", "its file system is mounted read-only". Empty when it may,
// or when there is no file there. ReplacingFile refuses exactly these.
std::string replace_refusal(const std::string& path);

// Writes a file so that it is replaced whole or not at all: the bytes go to a new temporary
// file beside the target, which is flushed to disk and then renamed over the target, and the
// folder entry is flushed too. A crash or a full disk at any point leaves the previous file
// as it was. The new file carries the old one's group, ACL and extended attributes. Where a
// rename would lose how the file is shared (a second hard link, an owner or group this user
// cannot give the new file, an ACL or attribute it cannot copy) or the file system refuses a
// rename over a name (some SMB and SFTP shares), the file is written in place instead, after a
// flushed copy of its old bytes (".mirn-backup-<pid>-<n>" beside it): a crash in that write
// leaves that copy, and a failed write is undone from it. An existing target keeps its permission bits as far as its file system lets a
// file's mode be set (modeNotKept() says when not); a symbolic link is written through, also
// one that names no file yet (the file it names is made or replaced, the link stays).
// A file is replaced only where this process may write it: the rename needs no more than the
// folder's write bit, and would hand another user's file in a shared folder over to this one.
// From its creation to its rename the temporary file is locked (flock), which tells
// remove_abandoned_replacing_files that the write is under way.
// Methods return 0 or the errno value of the step that failed. One thread per object.
class ReplacingFile {
public:
    ReplacingFile() = default;
    ~ReplacingFile();  // an uncommitted temporary file is removed; the target stays untouched
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Which file `mode` is for: every new file, or only one where no file is replaced (the file
    // being replaced keeps its owner's bits as the owner gave them, and the group's and others'
    // only as far as `mode` grants them).
    enum class ModeFor { always, newFileOnly };
    // `mode`: permission bits for the new file; -1 keeps those of the file being replaced, or
    // gives a new file 0666 less the umask. A file whose owner may not write it (mode 0444) is
    // never replaced: EACCES, whoever the caller is (root's access(2) would allow it); nor one
    // that this process may not write (another user's 0644 file in a 0777 or 2775 folder):
    // EACCES, and refusal() says why. Run as root, a replaced file keeps its owner and group.
    int open(const std::string& path, int mode = -1, ModeFor modeFor = ModeFor::always);
    // Why open() refused an existing file, in words ("its owner made it read-only"); empty
    // when it did not, or failed for another reason (the errno value says it).
    const std::string& refusal() const { return refusal_; }
    // After a successful open(): the errno value of a mode that could not be set (ENOSYS, EPERM
    // on a FUSE, FAT or network file system without chmod), 0 when it was set or needed none.
    // The file is then written all the same, with no more than the mode asked for (its creation
    // asked for that mode, less the umask). Where the file system would give the group or others
    // read or write bits that the mode does not (FAT's one mode for every file), open() fails
    // with that errno value instead, and refusal() says so.
    int modeNotKept() const { return modeNotKept_; }
    // The mode of the file being replaced (-1: a new file) and the mode the new one gets.
    int previousMode() const { return previousMode_; }
    int newMode() const { return newMode_; }
    int write(const void* data, size_t size);
    // Flushes, closes and renames over the target (or writes it in place, see above). The
    // object is closed afterwards either way.
    int commit();
    void abandon();
    // After open(): true where commit() writes the file in place rather than renaming over it
    // (it may still turn true in commit(), when the rename is refused).
    bool inPlace() const { return inPlace_; }
    // After a failed commit(): the copy of the previous bytes where an in-place write failed and
    // could not be undone (the target is then damaged and this file holds what it was); empty
    // when the target is as it was.
    const std::string& backup() const { return backup_; }

private:
    int fd_ = -1;
    std::string target_;
    std::string temp_;
    std::string refusal_;
    int modeNotKept_ = 0;
    int previousMode_ = -1;
    int newMode_ = -1;
    bool inPlace_ = false;
    std::string backup_;
};

// How long ago a temporary file of ReplacingFile must have last changed before a sweep may take
// it for abandoned. Ten minutes: a settings or project write takes well under a second (seconds
// for hundreds of MiB on a slow disk) and changes its file's time with every block; on a share
// the time is the file server's clock, which may be minutes off this one; a killed write's file
// still goes at the next open or save ten minutes on.
constexpr std::chrono::seconds kAbandonedWriteAge{600};

// The temporary files of ReplacingFile (".mirn-write-<pid>-<n>" beside the target) that writers
// which ended mid-write (killed, or gone with the machine) left in `folder`, removed. Only files
// of exactly that name, regular files of the calling user in the folder itself, that no writer
// holds: a writer holds a lock (flock) on its file from its creation to its rename, and only a
// file whose lock this call can take and that was last changed more than kAbandonedWriteAge ago
// goes. The name's pid is not asked: it says nothing of a writer in another PID namespace (a
// container) or on another machine that shares the folder. The age bound covers the moment
// between a writer's create and its lock, and a writer on a network file system that does not
// share flock between machines. Reads the whole folder: call it off the render thread.
// `removed` counts what went; `failed` names what could not go, with its errno value; `error` is
// the errno value when the folder could not be read.
struct AbandonedWrites {
    int removed = 0;
    std::vector<std::pair<std::string, int>> failed;
    int error = 0;
};
AbandonedWrites remove_abandoned_replacing_files(const std::string& folder);

// A one-line description of the operating system ("Linux 6.1.0 x86_64").
std::string os_version();

// Process id of this process.
int process_id();

// Whether a desktop session is there to show windows on: DISPLAY or WAYLAND_DISPLAY set and
// not empty.
bool desktop_session_available();

}  // namespace Mirn::Platform
