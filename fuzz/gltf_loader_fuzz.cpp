// libFuzzer target of the glTF loader: the bytes as a .gltf or .glb document (the loader tells
// them apart by the GLB magic) through parsing, validation, triangle expansion, animations and
// skins, then every animation channel sampled. No GL and no files: relative URIs resolve into a
// folder that does not exist, so only embedded buffers load.

#include <cstddef>
#include <cstdint>

#include "entity/gltf_model/gltf_animation.h"
#include "entity/gltf_model/gltf_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    Mirn::GltfModelData model;
    if (!Mirn::parse_gltf_memory(data, size, "/nonexistent/mirn-gltf-fuzz", "fuzz", model)) return 0;
    for (const Mirn::GltfAnimation& animation : model.animations) {
        for (const Mirn::GltfAnimationChannel& channel : animation.channels) {
            for (float t : {-1.0f, 0.0f, 0.5f, 1e6f}) Mirn::sample_channel(channel, t);
        }
    }
    Mirn::apply_animations(model, 2.5);
    return 0;
}
