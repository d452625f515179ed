#pragma once
// Built-in lens calibrations for three common cameras (named after the Orlaco models they were
// made for): each is the complete text of a camera-rig file (".camera") with one camera, so the
// calibration panel can offer a sensible lens model to start from.
//
// Plain C-style look-ups over a constant table; any thread; the pointers stay valid for ever.
// An index outside 0 .. count-1 (compared unsigned, so negatives too) ends the process: the only
// caller iterates from 0 to the count.

#include <cstdint>

namespace mirn_rs::calibrations {

int32_t preset_count();
const char* preset_name(int32_t index);
const char* preset_config(int32_t index);

}  // namespace mirn_rs::calibrations
