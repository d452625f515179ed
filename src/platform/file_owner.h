#pragma once
// Files and folders that are this user's alone. The settings file names plug-in folders whose
// libraries the station loads, so a settings file that another user placed, or may change, would
// run that user's code as this one; the per-user data folder holds it, the log, the crash dumps
// and the keys, so a start under umask 0000 must not leave it open to all. Any thread.

#include <sys/types.h>

#include <string>

namespace Mirn::Platform {

// "name (uid n)", or "uid n" for an id without an account.
std::string user_name(uid_t uid);

// Why the file `path` names (links followed) may not be taken as this user's own, in words:
// "it belongs to bob (uid 1001), not to this user, alice (uid 1000)", "others may write it
// (mode 0666)", "its group, staff (gid 50), may write it (mode 0664)". A group that may write is
// passed only when it is this user's own private group (its name is the user's). Empty when the
// file is this user's alone, and when there is no file there (nothing to refuse yet).
std::string foreign_file_refusal(const std::string& path);

// Makes the folder `path` and its missing parents with mode 0700, whatever the umask; the folder
// itself, when it is there already, this user's and open to its group or others, is closed to
// 0700 (an earlier start under umask 0000 made it 0777). Existing parents and another user's
// folder are left as they are. False with errno set when the folder is not there afterwards.
bool make_private_folder(const std::string& path);

// The station's own files in that folder (the interface's layout, the camera library's log
// settings) for this user alone: made empty with mode 0600 where missing, so that the writer that
// fills them later (fopen keeps an existing file's mode) makes none open to others; one there
// already, this user's and open to its group or others (made under umask 0000), closed to 0600.
// Another user's file is left as it is. False where the file could not be made or closed.
bool make_private_file(const std::string& path);

}  // namespace Mirn::Platform
