#pragma once
// Where the camera makers' SDK libraries are found on this platform. The program names each SDK
// library by the maker's own name ("uEye_api_64", "mirn_spinnaker_wrapper", "ArenaC_v140"); the
// table here gives the shared-object file names that name stands for, tried in order. The
// Spinnaker SDK's file version comes from a version resource, which Linux libraries do not carry.
//
// Threads: any (plain lookups).

#include <cstdint>
#include <string>
#include <vector>

namespace Mirn::Platform {

// The file names a maker's library name stands for, most specific first; the name itself (with
// the platform's prefix and suffix) when the table does not know it.
std::vector<std::string> camera_sdk_library_files(const std::string& name);

// The four 16-bit parts of the file version (major, minor, build, revision) of the library the
// loader would find under `name`; false when there is no version information (always on Linux,
// where shared objects carry no version resource).
bool library_file_version(const std::string& name, uint16_t parts[4]);

}  // namespace Mirn::Platform
