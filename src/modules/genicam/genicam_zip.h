#pragma once
// The one file of a zipped camera description, read straight from memory (minizip over our own
// file functions; no temporary file). The archive comes from the camera: it must hold exactly
// one file, whose stated size is checked against kMaxCameraFileBytes before anything is
// allocated for it, and whose extracted bytes must match that size and their CRC.
// No state; any thread.

#include <cstdint>
#include <string>

namespace Mirn::genicam {

enum class UnzipResult : int32_t {
    Ok = 0,
    CannotOpen = 1,   // "Failed init xml zip from memory"
    NotOneFile = 2,   // "Unexpected number of files in xml zip (%u != 1)"
    CannotStat = 3,   // "Failed to stat file in xml zip" (also: larger than allowed)
    CannotExtract = 4 // "Failed to extract file in xml zip"
};

// The file's bytes into *out on Ok; every failure is logged with its message.
UnzipResult unzip_single_file(const uint8_t* bytes, int32_t length, std::string* out);

}  // namespace Mirn::genicam
