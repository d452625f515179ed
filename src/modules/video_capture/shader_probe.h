#pragma once
// Runs a fragment stage from outside once in the shader_probe program (tools/shader_probe) before
// the render thread may use it: compiled and drawn for a few frames at the picture's size, in a
// process of its own. llvmpipe cannot stop a shader that never finishes, and one that did so on
// the render thread would stop every frame; in the probe it only keeps the probe from answering,
// and the probe is killed at the time limit. Only code that the probe drew in time passes.
//
// Blocks the calling thread (a worker, never the render thread) for up to the time limit.

#include <string>

#include "math/vec.h"
#include "modules/video_capture/shader_from_text.h"

namespace Mirn {

inline constexpr double kShaderProbeTimeoutS = 5.0;

struct ShaderProbeVerdict {
    bool passed = false;
    std::string reason;  // why it did not pass (the probe's report, or that it ran out of time)
};

// The probe beside the running program.
std::string default_shader_probe_path();

ShaderProbeVerdict probe_shader(const std::string& probePath, const ShaderTexts& texts, Vec2i size,
                                double timeoutS = kShaderProbeTimeoutS);

}  // namespace Mirn
