#include "mirn_resources/calibration_presets.h"

#include "mirn_rs_utils/check.h"

namespace mirn_rs::calibrations {

namespace {

struct Preset {
    const char* name;
    const char* config;
};

// The texts are written compactly, as the rig files are stored (no white space, no line breaks).
constexpr Preset kPresets[] = {
    {"Orlaco 120",
     "config:{global_position:[0.0,0.0,0.0];global_rotation:[1.0,0.0,0.0,0.0];views:({no:1;"
     "k:[1.517306,0.030432,-0.11934,0.17827,-0.085357];offset:[0.002902,-0.012152];position:[-0.0,-0.0,0.0];"
     "rotation:[1.0,0.0,0.0,0.0];max_theta:1.84;color_gain:[1.0,1.0,1.0];color_gain_drag_lock:false;});};"},
    {"Orlaco 180",
     "config:{global_position:[0.0,0.0,0.0];global_rotation:[1.0,0.0,0.0,0.0];views:({no:1;"
     "k:[0.922607,0.001246,-0.032412,0.019016,-0.015016];offset:[-0.004364,0.053154];position:[0.0,0.0,0.0];"
     "rotation:[1.0,0.0,0.0,0.0];max_theta:1.98;color_gain:[1.0,1.0,1.0];color_gain_drag_lock:false;});};"},
    {"Orlaco 90",
     "config:{global_position:[0.0,0.0,0.0];global_rotation:[1.0,0.0,0.0,0.0];views:({no:1;"
     "k:[1.720595,-0.034926,0.182562,-0.316676,0.180781];offset:[-0.022921,0.016238];position:[0.0,0.0,0.0];"
     "rotation:[1.0,0.0,0.0,0.0];max_theta:3.15;color_gain:[1.0,1.0,1.0];color_gain_drag_lock:false;});};"},
};
constexpr int32_t kCount = static_cast<int32_t>(sizeof kPresets / sizeof kPresets[0]);

const Preset& preset(int32_t index) {
    MIRN_RS_CHECK(static_cast<uint32_t>(index) < static_cast<uint32_t>(kCount));
    return kPresets[index];
}

}  // namespace

int32_t preset_count() { return kCount; }
const char* preset_name(int32_t index) { return preset(index).name; }
const char* preset_config(int32_t index) { return preset(index).config; }

}  // namespace mirn_rs::calibrations
