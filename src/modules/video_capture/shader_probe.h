#pragma once
// Runs a fragment stage from outside once in the shader_probe program (tools/shader_probe) before
// the render thread may use it: compiled and drawn for a few frames at the picture's size, in a
// process of its own. llvmpipe cannot stop a shader that never finishes, and one that did so on
// the render thread would stop every frame; in the probe it only keeps the probe from answering.
// Only code that the probe drew within its CPU time passes.
//
// The probe's bound is CPU time, not wall time: on a busy machine the probe gets little of it and
// answers late, but its shader is not refused for that. A shader that never finishes keeps every
// rasteriser thread busy and reaches the bound; a probe that gets too little CPU time to get
// there (none at all, stopped) ends at the caller's wall limit, the job's give-up.
//
// Blocks the calling thread (a worker, never the render thread) until the probe answers, reaches
// its CPU time or the wall limit.

#include <string>

#include "math/vec.h"
#include "modules/video_capture/shader_from_text.h"

namespace Mirn {

// The probe's CPU time for each core it may run on (llvmpipe rasterises on one thread per core):
// what this many seconds of wall time give it on an idle machine.
inline constexpr double kShaderProbeCpuSPerCore = 5.0;

struct ShaderProbeVerdict {
    bool passed = false;
    std::string reason;  // why it did not pass (the probe's report, or the limit it reached)
};

// The probe beside the running program.
std::string default_shader_probe_path();

// `wallLimitS`: the probe that has not answered this long after its start is killed (> 0).
ShaderProbeVerdict probe_shader(const std::string& probePath, const ShaderTexts& texts, Vec2i size, double wallLimitS);

}  // namespace Mirn
