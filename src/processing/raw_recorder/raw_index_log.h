#pragma once
// What a playback says about the index it built for a stream file (raw_file_reader.h), the same
// for every kind of stream: a video, a remote streamer's side streams, a plug-in's data.
//
// A file closed with its footer says nothing. A file without one, cut short because the
// recording was not closed (a station killed or crashed while it recorded), is said once as a
// warning with how much of it plays; a damaged footer before whole records the same, naming what
// was wrong. Only a file that holds no whole record of any kind, or whose header is not a
// stream file's, is an error ("Failed to parse from beginning - file is unusable: ...").
//
// Any thread; it only logs.

#include <cstdint>
#include <string>

#include "processing/raw_recorder/raw_file_reader.h"

namespace Mirn {

// Logs the index's problems for the file at `path` of `fileSize` bytes as said above.
void log_raw_index(const RawIndex& index, const std::string& path, int64_t fileSize);

// One problem as the playback logs it: its message (a warning or an error by its status), and
// when it has one, a line with the numbers ("<path>: <detail> (byte offset N)").
void log_raw_read_problem(RawReadStatus status, int64_t offset, const std::string& detail, const std::string& path);

}  // namespace Mirn
