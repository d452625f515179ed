#pragma once
// The path module of the C-style boundary: file-system queries and changes that the boundary
// modules and the engine's path functions call with NUL-terminated UTF-8 C strings.
//
// No error crosses the boundary: failures give false or no effect. A null path is a broken
// contract and ends the process ("assertion failed: !path.is_null()"); a path that is not
// valid UTF-8 gives false, or no effect where there is no result. Any thread.

#include <cstdint>

namespace mirn_rs::path {

// The path's metadata can be read (file or directory alike; links followed).
bool exists(const char* path);
// A root this program can stand on: a drive and a separator ("C:/x", "C:\x"), a UNC share
// ("\\host\share", "//host/share"), a verbatim or device prefix ("\\?\", "\\.\"), or, since
// this platform has no drives, a leading '/' ("/home/x"). "C:x" and "x/y" are relative.
bool is_absolute(const char* path);
// Last modification time (links followed) since the Unix epoch. False, with both outputs
// untouched, when any pointer is null, the path cannot be read or the time lies before 1970.
bool modified_time(const char* path, uint64_t* seconds, uint32_t* nanoseconds);
// The directory and all missing parents; an existing directory counts as success.
bool create_directories(const char* path);
// Removes the directory and everything under it (links are removed, never followed). Every
// failure is ignored. The root folder and the empty path are refused.
void remove_directory_recursively(const char* path);
// Removes the program's daily log files in `folder` last modified more than `days` days ago
// (Mirn::remove_old_log_files: nothing but those files is ever touched). Errors are ignored.
void remove_old_log_files(const char* folder, uint32_t days);

// Caller-buffer protocol: *length holds the buffer's capacity in bytes on entry and the bytes
// needed, terminating NUL included, on return. The buffer is filled only when given and large
// enough; call once without a buffer to learn the size. A null input or length pointer, or an
// input that is not valid UTF-8, returns without effect.
void expand_environment_variables(const char* input, char* buffer, int32_t* length);

}  // namespace mirn_rs::path
