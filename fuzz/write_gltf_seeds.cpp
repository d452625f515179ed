// Writes the seed corpus of the glTF loader's fuzz target: a quad with a base64 buffer, the same
// as GLB with an embedded image and a texture transform, a skinned strip with a step animation
// and a cubic-spline one, and a sparse accessor. write_gltf_seeds <folder>
#include <cstdio>
#include <string>

#include "fuzz/seed_file.h"
#include "tests/entity/gltf_model/gltf_test_files.h"

using Mirn::TestUtil::GltfWriter;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_gltf_seeds <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    bool ok = true;
    auto text_bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    {
        GltfWriter w;
        Mirn::TestUtil::add_quad_mesh(w, "{\"pbrMetallicRoughness\":{\"baseColorFactor\":[0.5,0,0,1]}}");
        w.set("nodes", "[{\"mesh\":0,\"translation\":[1,2,3]}]");
        ok &= Mirn::FuzzInput::write_seed_file(
            folder, "quad.gltf",
            text_bytes(w.json("data:application/octet-stream;base64," + Mirn::TestUtil::base64_standard(w.bin()))));
        const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
        const int image = w.view(png.data(), png.size());
        w.set("images", "[{\"bufferView\":" + std::to_string(image) + ",\"mimeType\":\"image/png\"}]");
        w.set("textures", "[{\"source\":0,\"sampler\":0}]");
        w.set("samplers", "[{\"wrapS\":33648}]");
        w.set("materials", "[{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0,\"extensions\":{"
                           "\"KHR_texture_transform\":{\"offset\":[0.5,0]}}}}}]");
        ok &= Mirn::FuzzInput::write_seed_file(folder, "quad.glb", w.glbBytes());
    }
    {
        GltfWriter w;
        const std::vector<float> pos = {-0.1f, 0, 0, 0.1f, 0, 0, 0.1f, 2, 0, -0.1f, 2, 0};
        const std::vector<uint8_t> joints = {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        const std::vector<float> weights = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
        const std::vector<uint8_t> idx = {0, 1, 2, 0, 2, 3};
        const std::vector<float> times = {0, 1};
        const std::vector<float> step = {0, 0, 0, 1, 1, 1};
        const std::vector<float> cubic = {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
        const int p = w.accessor(pos, GltfWriter::kFloat, "VEC3", 4);
        const int j = w.accessor(joints, GltfWriter::kUByte, "VEC4", 4);
        const int wt = w.accessor(weights, GltfWriter::kFloat, "VEC4", 4);
        const int i = w.accessor(idx, GltfWriter::kUByte, "SCALAR", 6);
        const int t = w.accessor(times, GltfWriter::kFloat, "SCALAR", 2, "\"min\":[0],\"max\":[1]");
        const int s = w.accessor(step, GltfWriter::kFloat, "VEC3", 2);
        const int c = w.accessor(cubic, GltfWriter::kFloat, "VEC3", 6);
        const std::vector<uint8_t> sparseIndex = {1};
        const int si = w.view(sparseIndex.data(), 1);
        const int sv = w.view(pos.data(), 12);
        const int base = w.view(pos.data(), pos.size() * 4);
        const int sp = w.rawAccessor("{\"bufferView\":" + std::to_string(base) +
                                     ",\"componentType\":5126,\"type\":\"VEC3\",\"count\":4,\"sparse\":{\"count\":1,"
                                     "\"indices\":{\"bufferView\":" + std::to_string(si) + ",\"componentType\":5121},"
                                     "\"values\":{\"bufferView\":" + std::to_string(sv) + "}}}");
        w.set("meshes", "[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(p) + ",\"JOINTS_0\":" +
                            std::to_string(j) + ",\"WEIGHTS_0\":" + std::to_string(wt) + "},\"indices\":" +
                            std::to_string(i) + "},{\"attributes\":{\"POSITION\":" + std::to_string(sp) + "}}]}]");
        w.set("nodes", "[{\"mesh\":0,\"skin\":0},{\"children\":[2]},{}]");
        w.set("skins", "[{\"joints\":[1,2]}]");
        w.set("animations", "[{\"samplers\":[{\"input\":" + std::to_string(t) + ",\"output\":" + std::to_string(s) +
                                ",\"interpolation\":\"STEP\"},{\"input\":" + std::to_string(t) + ",\"output\":" +
                                std::to_string(c) + ",\"interpolation\":\"CUBICSPLINE\"}],\"channels\":[{\"sampler\":0,"
                                "\"target\":{\"node\":2,\"path\":\"scale\"}},{\"sampler\":1,\"target\":{\"node\":1,"
                                "\"path\":\"translation\"}}]}]");
        ok &= Mirn::FuzzInput::write_seed_file(folder, "skin.glb", w.glbBytes());
    }
    return ok ? 0 : 1;
}
