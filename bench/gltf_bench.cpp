// glTF models. Loading a 100,000-triangle textured model (GLB, a 32-bit index list over a grid
// with texture coordinates and normals, one embedded PNG): our load (tinygltf's parse with the
// image kept encoded, validation, triangle expansion) against tinygltf's own parse of the same
// file (its default loader, which also decodes the image); counters give the expanded vertex
// bytes against the indexed bytes, and a floor (the parse plus one write of the expanded bytes into
// fresh memory). tinygltf's own time depends on the allocator's state: its 3 MB buffers come from
// fresh pages (about 5 ms here) unless an earlier, larger allocation in the process has raised
// glibc's mmap threshold (then about 0.8 ms); run each benchmark alone with --benchmark_filter to
// compare like with like. Drawing: the CPU time of one model drawn with 100 clones (one
// instanced draw) against 101 separate models of the same mesh (llvmpipe, no wait for the GPU).

#include <benchmark/benchmark.h>
#include <tiny_gltf.h>
#include <stb_image_write.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_gl.h"
#include "engine/engine.h"
#include "engine/engine_config.h"
#include "entity/entity_context.h"
#include "entity/gltf_model/gltf_loader.h"
#include "entity/gltf_model/gltf_model.h"
#include "generated_settings/entity_settings.h"
#include "graphics/gl/global.h"
#include "math/mat4.h"
#include "tests/entity/gltf_model/gltf_test_files.h"
#include "utils/path.h"
#include "utils/thread.h"

namespace {

using namespace Mirn;
using TestUtil::GltfWriter;

// A grid of (n + 1)^2 vertices and 2 n^2 triangles, with a 256 x 256 PNG base colour texture.
std::string write_grid_model(int n, const std::string& name) {
    static std::string folder = [] {
        const std::string dir = temp_dir() + "/mirn_gltf_bench";
        create_directories(dir);
        return dir;
    }();
    const std::string path = folder + "/" + name + ".glb";
    if (file_exists(path)) return path;
    std::vector<float> pos, uv, nrm;
    for (int y = 0; y <= n; ++y) {
        for (int x = 0; x <= n; ++x) {
            const float fx = static_cast<float>(x) / n, fy = static_cast<float>(y) / n;
            pos.insert(pos.end(), {fx - 0.5f, fy - 0.5f, 0.05f * std::sin(10 * fx) * std::cos(10 * fy)});
            uv.insert(uv.end(), {fx, fy});
            nrm.insert(nrm.end(), {0, 0, 1});
        }
    }
    std::vector<uint32_t> idx;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const uint32_t a = static_cast<uint32_t>(y * (n + 1) + x), b = a + 1, c = a + static_cast<uint32_t>(n + 1), d = c + 1;
            idx.insert(idx.end(), {a, b, d, a, d, c});
        }
    }
    std::vector<uint8_t> rgb(256 * 256 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
    std::vector<uint8_t> png;
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) {
            auto* out = static_cast<std::vector<uint8_t>*>(ctx);
            out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &png, 256, 256, 3, rgb.data(), 256 * 3);
    GltfWriter w;
    const size_t verts = pos.size() / 3;
    const int p = w.accessor(pos, GltfWriter::kFloat, "VEC3", verts);
    const int t = w.accessor(uv, GltfWriter::kFloat, "VEC2", verts);
    const int nm = w.accessor(nrm, GltfWriter::kFloat, "VEC3", verts);
    const int i = w.accessor(idx, GltfWriter::kUInt, "SCALAR", idx.size());
    const int image = w.view(png.data(), png.size());
    w.set("meshes", "[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(p) + ",\"TEXCOORD_0\":" +
                        std::to_string(t) + ",\"NORMAL\":" + std::to_string(nm) + "},\"indices\":" + std::to_string(i) +
                        ",\"material\":0}]}]");
    w.set("materials", "[{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}}]");
    w.set("images", "[{\"bufferView\":" + std::to_string(image) + ",\"mimeType\":\"image/png\"}]");
    w.set("textures", "[{\"source\":0}]");
    w.set("nodes", "[{\"mesh\":0}]");
    return w.writeGlb(folder, name);
}

constexpr int kGrid = 224;  // 2 * 224^2 = 100,352 triangles

void BM_GltfLoadOurs(benchmark::State& state) {
    const std::string path = write_grid_model(kGrid, "grid");
    size_t expanded = 0;
    for (auto _ : state) {
        GltfModelData data;
        if (!parse_gltf(path, data)) state.SkipWithError("load failed");
        expanded = 0;
        for (const GltfNode& node : data.nodes) {
            for (const GltfPrimitive& p : node.primitives) {
                const GltfVertexArrays& v = p.vertices;
                expanded += (v.positions.size() + v.tex_coords.size() + v.normals.size() + v.tangents.size() +
                             v.joints.size() + v.weights.size()) * sizeof(float);
            }
        }
        benchmark::DoNotOptimize(data.nodes.data());
    }
    const double verts = (kGrid + 1.0) * (kGrid + 1.0);
    state.counters["expanded_vertex_bytes"] = static_cast<double>(expanded);
    // The file's own vertex arrays (position, uv, normal) plus its 32-bit indices.
    state.counters["indexed_bytes"] = verts * (12 + 8 + 12) + 6.0 * kGrid * kGrid * 4;
}
BENCHMARK(BM_GltfLoadOurs)->Unit(benchmark::kMillisecond);

void BM_GltfLoadTinyGltfAlone(benchmark::State& state) {
    const std::string path = write_grid_model(kGrid, "grid");
    for (auto _ : state) {
        tinygltf::TinyGLTF loader;
        tinygltf::Model model;
        std::string err, warn;
        if (!loader.LoadBinaryFromFile(&model, &err, &warn, path)) state.SkipWithError(err.c_str());
        benchmark::DoNotOptimize(model.buffers.data());
    }
}
BENCHMARK(BM_GltfLoadTinyGltfAlone)->Unit(benchmark::kMillisecond);

// The floor of any loader that must return the expanded triangle lists: tinygltf's parse with the
// image kept encoded, then the expanded bytes written once (memset) into a fresh block of the kind
// the loader uses. Fresh pages cost what the kernel charges to fill them, which varies by machine.
void BM_GltfLoadFloor(benchmark::State& state) {
    const std::string path = write_grid_model(kGrid, "grid");
    const size_t floats = static_cast<size_t>(6 * kGrid * kGrid) * 8;  // position, uv, normal per vertex
    for (auto _ : state) {
        tinygltf::TinyGLTF loader;
        loader.SetImageLoader([](tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*,
                                 int, void*) { return true; },
                              nullptr);
        tinygltf::Model model;
        std::string err, warn;
        if (!loader.LoadBinaryFromFile(&model, &err, &warn, path)) state.SkipWithError(err.c_str());
        GltfVertexBlock block(floats);
        float* p = block.take(floats);
        std::memset(p, 0x3f, floats * sizeof(float));
        benchmark::DoNotOptimize(p);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_GltfLoadFloor)->Unit(benchmark::kMillisecond);

// Draw CPU time: state.range(0) = 1 draws one model with 100 clones, 0 draws 101 models.
void BM_GltfDraw(benchmark::State& state) {
    if (!bench_gl_ready()) {
        state.SkipWithError("no OpenGL 4.5 context");
        return;
    }
    if (get_thread_role() != kThreadRender) set_thread_info("bench render", kThreadRender);
    EngineConfig config;
    config.services.meshFactory = config.services.shaderFactory = true;
    config.placeholderTextures = true;
    Engine engine = Engine::New::createWith(config);
    const std::string path = write_grid_model(1, "tiny");  // two triangles: the cost is per draw
    const bool cloned = state.range(0) == 1;
    std::vector<std::unique_ptr<Config::EntitySettings>> records;
    std::vector<std::unique_ptr<Entity>> models;
    const int count = cloned ? 1 : 101;
    for (int k = 0; k < count; ++k) {
        records.push_back(std::make_unique<Config::EntitySettings>());
        records.back()->type = Config::EntityType::gltf_model;
        records.back()->typeData.gltf_model().file = path;
        models.push_back(GltfModel::create(&engine, records.back().get()));
    }
    std::vector<std::unique_ptr<Entity>> clones;
    auto* source = static_cast<GltfModel*>(models[0].get());
    if (cloned) {
        for (int k = 0; k < 100; ++k) {
            records.push_back(std::make_unique<Config::EntitySettings>());
            records.back()->type = Config::EntityType::gltf_model;
            records.back()->typeData.gltf_model().clone_model = records[0]->uuid;
            clones.push_back(GltfModel::create(&engine, records.back().get()));
            source->registerInstance(static_cast<GltfModel*>(clones.back().get()));
        }
        std::vector<DeferredCall> deferred;
        UpdateContext context;
        context.deferredCalls = &deferred;
        Mat4 world = mat4_identity();
        source->doUpdate(&context, &world);
        for (const DeferredCall& call : deferred) call.function(call.argument);
    }
    DrawContext dc;
    const Mat4 vp = mat4_translation(Vec3{10, 0, 0});  // outside the clip volume: no fragments to pay for
    for (auto _ : state) {
        for (auto& m : models) m->doDraw(&dc, mat4_identity(), vp);
        gl_finish();  // waiting is not CPU time of this thread; the queue stays short
    }
    state.SetLabel(cloned ? "1 model + 100 clones" : "101 models");
}
BENCHMARK(BM_GltfDraw)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
