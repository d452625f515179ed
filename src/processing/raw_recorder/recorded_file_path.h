#pragma once
// Where the playback of a recording finds a recorded stream file. The recording's project names
// each file as the recorder wrote it: a full path, or a path relative to the project's folder.
// The recording's own folder comes first: a folder copied elsewhere (onto a stick, perhaps cut
// short by a full one or by FAT's 4 GiB limit) plays the files it holds, under their own names,
// even while the original still lies at the full paths its project names. Only a file the
// folder does not hold is taken from its recorded path, and the log says so, once per call, as
// it says when a file of the same name in the folder stands in for the recorded one.
//
// Any thread (it only looks at files); callers resolve once when a playback starts.

#include <string>

namespace Mirn {

// `recorded` resolved against `projectDirectory` (the open project's folder, with its trailing
// '/'; empty: `recorded` as it is) when that lies in the folder and exists; else the file of the
// same name in the folder when it exists; else the resolved path (outside the folder), which the
// caller's open names in its error when it is not there either.
std::string resolve_recorded_file(const std::string& recorded, const std::string& projectDirectory);

}  // namespace Mirn
