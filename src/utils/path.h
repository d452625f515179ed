#pragma once
// Paths are UTF-8 text with '/' as the separator inside the program. Folders returned by the
// special-folder functions end in '/', so a file name can be appended directly.
// No function here keeps state or caches an answer; all may be called from any thread (the
// working directory is process-wide: change_directory affects every thread).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Mirn {

// ---- Text operations on one path (no file-system access)

// The path up to and including its last '/'. An empty path, a path ending in '/' and a path
// without '/' come back unchanged ("name.txt" -> "name.txt"); "/" gives "/".
std::string path_directory(const std::string& path);
// The same with '\' as the separator.
std::string path_directory_backslash(const std::string& path);
// The text after the last '/'; the whole path when there is none.
std::string path_file_name(const std::string& path);
// The file name up to its last '.'; "" when the file name has no '.' ("a/README" -> "").
std::string path_stem(const std::string& path);
// The file name after its last '.', case kept; "" when it has none or ends in '.'.
std::string path_extension(const std::string& path);
// Without ".", ".." and empty parts: "a/./b/../c/" -> "a/c". ".." never climbs above the start;
// a leading '/' and the long-path prefix "//?/" are kept; the result never ends in '/' unless
// it is only "/" or "//?/".
std::string path_normalize(const char* path);
// Drops a leading "\\?\" and turns every '\' into '/'.
std::string path_to_forward_slashes(const std::string& path);
// Every '/' turned into '\'; nothing else changes.
std::string path_to_windows(const std::string& path);
// The part of a source path after its last '\' or '/' (a pointer into the same text).
const char* source_file_name(const char* path);
// Every ' ' as "%20" (links into the documentation); nothing else is escaped.
std::string escape_spaces_for_url(const std::string& text);

// ---- Paths relative to a base

// base + path when base is not empty and path is not absolute (mirn_rs::path::is_absolute);
// otherwise path. No separator is inserted: base ends in '/'.
std::string path_resolve(const std::string& path, const std::string& base);
// base + path when base is not empty and that is an existing directory; otherwise path.
std::string path_resolve_directory(const std::string& path, const std::string& base);
// The path from a directory to a file with ".." steps ("./f.txt", "../x/f.txt"). Both must be
// absolute with the same root; otherwise false and `out` is untouched. Pure text: links are
// not followed.
bool path_relative(const std::string& from_directory, const std::string& to_file, std::string& out);

// ---- Special folders and program paths (forward slashes; folders end in '/')

std::string current_directory();  // empty when the working directory cannot be read
std::string executable_path();    // the program file itself
std::string home_dir();
std::string local_app_data_dir();
// The program's per-user data folder: local_app_data_dir() + "mirn/". mirn.conf, the daily
// log files and the crash dumps live here. Never "/mirn/": the platform falls back to the
// XDG data folder, the home folder and the temp folder.
std::string app_data_dir();
std::string system_root_dir();
std::string system_fonts_dir();  // look for system fonts here, not under system_root_dir()
std::string program_data_dir();  // machine-wide data (dome calibration, global plug-in settings)
std::string temp_dir();          // hot-reload copies of plug-ins
std::string videos_dir();        // default destination of raw recordings

// ---- File-system queries and changes

// A modification time: seconds since 1970-01-01 00:00:00 UTC and nanoseconds below 10^9.
struct FileTime {
    uint64_t seconds = 0;
    uint32_t nanoseconds = 0;
};

bool file_exists(const std::string& path);       // a regular file (links followed)
bool directory_exists(const std::string& path);  // a directory (links followed)
// Creates one directory; true when it exists as a directory afterwards (also when it already
// did, so racing creators both succeed).
bool create_directory(const std::string& path);
// Creates the directory and every missing parent, parents first. A failure is logged with the
// system's reason and gives false.
bool create_directories(const std::string& path);
// Full paths of the entries: the normalised directory, '/', the entry name, in the order the
// file system reports them. With include_directories the "." and ".." entries come first,
// then the sub-folders among the files; without it only non-directories are listed.
std::vector<std::string> list_directory(const char* directory, bool include_directories);
// Bytes this user can still write on the volume that holds the path; `out` untouched on failure.
bool disk_free_space(const std::string& path, uint64_t& out);
// Copies a file, replacing an existing target whole: an interrupted copy leaves the old target.
bool copy_file(const std::string& from, const std::string& to);
std::optional<FileTime> file_modified_time(const std::string& path);
// 0 when the working directory was changed, -1 when not.
int change_directory(const std::string& path);

// ---- Environment references

// Replaces every %NAME% reference (a letter or '_', then letters, digits, '_') by the value of
// that environment variable. A reference to a variable that is not set stays as it is.
// Inserted values are not scanned again. Text that is not valid UTF-8 gives "".
std::string expand_environment_variables(const std::string& text);

// Input names of capture sources: "%DATETIME%" becomes the local time stamp
// ("%Y-%m-%d_T_%H_%M_%S"), then "%LOCAL%" the local text (the project folder), "%IP%" the
// address and "%PORT%" the port in signed decimal, in this order; each step works on the
// result of the one before.
std::string expand_filename_template(const std::string& name_template, const std::string& local,
                                     const std::string& address, int port);

// ---- Random text for unique names

// Six characters: the first six of a random u32 printed zero-padded to six digits.
std::string random_digits();
// The first `width` characters of a random u32 printed zero-padded to `width` digits.
std::string random_digits_of_width(unsigned width);

namespace detail {
// The first `width` characters of value printed zero-padded to `width` digits (42, 6 ->
// "000042"; 4000000000, 6 -> "400000").
std::string digits_of_width(uint32_t value, unsigned width);
}  // namespace detail

}  // namespace Mirn
