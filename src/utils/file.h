#pragma once
// Whole-file reads and writes, a small owner of an open C stream, copying and deletion.
// Paths are UTF-8 with '/' separators. Failures are logged and reported as empty results or
// false. No shared state: any thread, each call opens its own stream.
//
// Whole files are read only below 2 GiB: sizes are 32-bit signed counts in the program's own
// containers. Whole-file writes replace the file atomically: the previous file stays intact
// until the new one is complete on disk (see Platform::ReplacingFile).

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "utils/pod_vec.h"
#include "utils/slice.h"

namespace Mirn {

// Opens a C stream (mode as for fopen, such as "rb"); null on failure, nothing logged.
std::FILE* open_file(const std::string& path, const char* mode);

// A descriptor for reading `path`, only when it is a regular file, opened so that the open itself
// cannot wait: a FIFO without a writer, a device or a socket would hold a plain open (or its
// first read) for as long as whoever is on the other side likes. -1 otherwise, with the reason in
// *why ("a FIFO, not a regular file", or the system's message); nothing logged. The descriptor is
// close-on-exec and blocking again once it is known to be a regular file. A hung network share
// can still hold the reads of a regular file: a caller that must not wait reads on a thread it
// can abandon.
int open_regular_file(const std::string& path, std::string* why);

// What a file held: its length and a hash of its bytes (MurmurHash64A: fast, not meant to
// withstand a chosen collision). Two contents differ when the bytes differ, whatever the file's
// times say: a `touch`, a copy of the same bytes or a remount changes nothing; an edit of the
// same size in the same second of a file system's coarse clock does. Unknown (size -1) when
// there was no file to read.
struct FileContent {
    int64_t size = -1;
    uint64_t hash = 0;
    bool known() const { return size >= 0; }
    bool operator==(const FileContent&) const = default;
};
FileContent content_of(const void* bytes, size_t size);
// The content of the file `path` names now (links followed): read whole, as a regular file
// only (open_regular_file); unknown when it cannot be read.
FileContent file_content(const std::string& path);

// Owns one open C stream or none. Movable, not copyable; destruction closes the stream.
// One thread at a time.
class FileHandle {
public:
    std::FILE* file = nullptr;  // store the result of open_file here

    FileHandle() = default;
    explicit FileHandle(std::FILE* stream) : file(stream) {}
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    // The close result (0 on success; 0 when there is no stream). Empty afterwards.
    int close();
    // Fills the vector's current length with bytes from the stream, as one block. True only
    // when all of them arrived; a vector of length 0 reads nothing and gives false.
    bool read(PodVec<unsigned char>& bytes);
    // origin: SEEK_SET, SEEK_CUR or SEEK_END. 0 on success.
    int seek(int64_t offset, int origin);
};

// The whole file; empty when it cannot be opened (silently) or read (logged).
std::vector<unsigned char> read_entire_file(const std::string& path);
// The same into a PodVec (the caller frees it); length 0 on any failure.
PodVec<unsigned char> read_entire_file_pod(const std::string& path);
// The whole file in text form: CR LF line ends become LF. Empty when it cannot be opened;
// an empty or unreadable file logs "Failed to read form: <path>".
std::string read_entire_text_file(const std::string& path);
// Everything from the start of an open stream to its end; the stream is left at its end.
// A short read is logged and gives the full-size buffer with the missing bytes zero.
std::vector<unsigned char> read_entire_file_from_file_handle(std::FILE* stream);

// Replace the file with the bytes; false (logged) when it could not be written.
bool write_entire_file(const std::string& path, const std::vector<unsigned char>& bytes);
bool write_entire_file(const std::string& path, Slice<unsigned char> bytes);  // a negative length is fatal
bool write_entire_file(const char* path, const std::string& text);

// Copies a file over an existing destination (Mirn::copy_file). A leading long-path prefix
// ("//?/" or "\\?\") is dropped: this platform has no path-length limit to escape.
bool copy_file_long_path(const std::string& source, const std::string& destination);
// Deletes one file (never a folder); "//" in the path counts as "/". Failures are ignored.
void delete_file(const std::string& path);
// Shows a folder in the desktop's file browser. Only existing folders open: a file is never
// run. A relative folder is taken from the working directory. Failures are logged.
void open_in_file_browser(const std::string& folder);

}  // namespace Mirn
