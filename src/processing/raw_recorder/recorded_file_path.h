#pragma once
// Where the playback of a recording finds a recorded stream file. The recording's project names
// each file as the recorder wrote it: a full path, or a path relative to the project's folder.
// A recording folder that was moved or copied since still holds its files beside its project,
// under their own names, while a full path names the old place: there the file of the same name
// in the project's folder is played, and the log says so once per call.
//
// Any thread (it only looks at files); callers resolve once when a playback starts.

#include <string>

namespace Mirn {

// `recorded` resolved against `projectDirectory` (the open project's folder, with its trailing
// '/'; empty: `recorded` as it is); when no file is there, the file of the same name in the
// project's folder if that one exists. Otherwise the resolved path, which the caller's open then
// names in its error.
std::string resolve_recorded_file(const std::string& recorded, const std::string& projectDirectory);

}  // namespace Mirn
