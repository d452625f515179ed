#pragma once
// One simulation step of a particle system on the GPU: the "particles" compute program, the view
// it reads the 64-byte records through, and the dispatch with its uniforms.
//
// The trap on CPU drivers: llvmpipe loads storage-buffer data lane by lane (a stalled vector
// insert per component), several times slower than a texel fetch. The program therefore reads
// the records through an RGBA32F buffer texture over the same buffer (four texels a record)
// whenever the records fit the driver's texel limit, and from the storage buffer otherwise; it
// always writes the storage buffer. The records are the same either way.
//
// Render thread only.

#include <cstdint>

#include "graphics/shader/shader.h"
#include "graphics/texture/texture.h"
#include "math/vec.h"

namespace Mirn {

class ShaderFactory;
class Ssbo;
struct ParticleStepParams;
namespace Config {
struct ParticleSystemSettings;
}

struct ParticleStepProgram {
    Shader compute;
    Texture texels;  // the view over the buffer; empty when the program reads the storage buffer
};

// The program for `count` records of `buffer`. `allowTexels` false forces reads from the storage
// buffer (as do records past the texel limit). A resize of the buffer needs a new program.
ParticleStepProgram make_particle_step_program(ShaderFactory& shaders, const Ssbo& buffer, int32_t count,
                                               bool allowTexels = true);

// Sets the step's uniforms and dispatches it over `count` particles of `buffer` (count / 256 + 1
// work groups of 256), with the spawn values of `settings`; a barrier for storage, vertex-attribute
// and texel reads of the buffer follows.
void run_particle_step(ParticleStepProgram& program, Ssbo& buffer, int32_t count, bool init,
                       const ParticleStepParams& step, const Config::ParticleSystemSettings& settings, Vec4 spawnColor,
                       float randomZeroToOne);

}  // namespace Mirn
