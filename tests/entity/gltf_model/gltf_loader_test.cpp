// The glTF loader on files written here (.gltf with .bin, base64 buffers, GLB with an embedded
// image) and on files that Debian's gltfpack and assimp write from an OBJ made here: node tree,
// transforms, expanded primitives, attributes, skins, animations, texture sources, the log lines,
// the validation's refusals and the folder rule of the file access.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "config/log_capture.h"
#include "entity/gltf_model/gltf_animation.h"
#include "entity/gltf_model/gltf_loader.h"
#include "entity/gltf_model/gltf_test_files.h"
#include "support/test_support.h"

namespace Mirn {
namespace {

using TestUtil::GltfWriter;
using TestUtil::LogCapture;

// A 1x1 PNG (red pixel).
const std::vector<uint8_t> kPng = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00,
    0x0C, 0x49, 0x44, 0x41, 0x54, 0x08, 0xD7, 0x63, 0xF8, 0xCF, 0xC0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18,
    0xDD, 0x8D, 0xB0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

std::string tree_folder(const char* name) { return TestUtil::make_temp_dir(name); }

// Two nodes: a parent with TRS and a child with a matrix holding the quad.
GltfWriter quad_tree() {
    GltfWriter w;
    TestUtil::add_quad_mesh(w);
    // glTF stores a matrix column by column, so the 5, 6, 7 near the end of the child's matrix are
    // its translation, and the loader test reads them back in column 3. The parent's rotation is
    // x, y, z, w and stands for 90 degrees about z, since sin 45° = cos 45° = 0.7071068. The
    // buffer is not named here: the callers choose how it is stored or which URI points at it.
    w.set("nodes",
          "[{\"name\":\"parent\",\"children\":[1],\"translation\":[1,2,3],\"rotation\":[0,0,0.7071068,0.7071068],"
          "\"scale\":[2,2,2]},"
          "{\"name\":\"child\",\"mesh\":0,\"matrix\":[1,0,0,0,0,1,0,0,0,0,1,0,5,6,7,1]}]");
    return w;
}

// One document is written in three containers and must give the same result from each. The
// expectations sit inside the loop, so a difference between the ways of reading a buffer shows up
// under the path that SCOPED_TRACE prints.
TEST(GltfLoader, NodeTreeTransformsAndExpandedQuadFromBinBase64AndGlb) {
    const std::string dir = tree_folder("gltf_tree");
    const GltfWriter w = quad_tree();
    for (const std::string& path : {w.writeWithBin(dir, "bin"), w.writeBase64(dir, "b64"), w.writeGlb(dir, "glb")}) {
        SCOPED_TRACE(path);
        GltfModelData data;
        ASSERT_TRUE(parse_gltf(path, data));
        ASSERT_EQ(data.nodes.size(), 2u);
        const GltfNode& parent = data.nodes[0];
        const GltfNode& child = data.nodes[1];
        EXPECT_EQ(parent.name, "parent");
        EXPECT_TRUE(parent.is_root);
        EXPECT_FALSE(child.is_root);
        // The link from parent to child is an index into data.nodes, and is_root is true just for
        // the node that no other node lists as a child.
        EXPECT_EQ(parent.children, std::vector<int32_t>{1});
        EXPECT_EQ(parent.translation, (Vec3{1, 2, 3}));
        EXPECT_EQ(parent.scale, (Vec3{2, 2, 2}));
        EXPECT_NEAR(parent.rotation.w, 0.7071068f, 1e-6f);  // x, y, z, w in the file; w first here
        EXPECT_NEAR(parent.rotation.z, 0.7071068f, 1e-6f);
        // The accessor is at(row, column), so column 3 holds the translation. A loader that copied
        // the file's numbers without regard to their column order would leave these two at 0.
        EXPECT_EQ(child.matrix.at(0, 3), 5.0f);
        EXPECT_EQ(child.matrix.at(2, 3), 7.0f);
        ASSERT_EQ(child.primitives.size(), 1u);
        const GltfPrimitive& p = child.primitives[0];
        ASSERT_EQ(p.vertex_count, 6);  // 6 indices, shared vertices repeated
        const GltfVertexArrays& v = p.vertices;
        // The arrays are flat: 6 expanded vertices with 3 floats each give 18 positions, and with
        // 2 floats each give 12 texture coordinates. Vertex n therefore starts at n * 3 in
        // positions and at n * 2 in tex_coords.
        EXPECT_EQ(v.positions.size(), 18u);
        EXPECT_EQ(v.tex_coords.size(), 12u);
        EXPECT_TRUE(v.tangents.empty() && v.joints.empty() && v.weights.empty());  // zeros when the mesh is made
        // Index 2 of the first triangle is vertex 2 (0.5, 0.5); the fourth vertex repeats vertex 0.
        EXPECT_EQ(v.positions[6], 0.5f);
        EXPECT_EQ(v.positions[7], 0.5f);
        EXPECT_EQ(v.positions[9], -0.5f);
        // Element 2 is the u of the second expanded vertex, because texture coordinates take two
        // floats per vertex.
        EXPECT_EQ(v.tex_coords[2], 1.0f);
        // No normals in the file: the unnormalised face normal (p1 - p0) x (p2 - p0) = (0, 0, 1).
        ASSERT_EQ(v.normals.size(), 18u);
        for (size_t i = 0; i < 6; ++i) EXPECT_EQ((Vec3{v.normals[i * 3], v.normals[i * 3 + 1], v.normals[i * 3 + 2]}), (Vec3{0, 0, 1}));
        // These flags tell whether the file itself held the attribute. They have to stay false
        // here, as the arrays filled in later would otherwise look like real data.
        EXPECT_FALSE(p.has_tangents);
        EXPECT_FALSE(p.has_joints);
    }
}

// Mesh 0 carries attributes in several component types and mesh 1 has sparse positions. Both go
// through one parse, so the accessor, view and node numbers in the JSON depend on the order of the
// calls below.
TEST(GltfLoader, AttributeFormsSkinsWithoutInverseBindMatricesAndSparsePositions) {
    GltfWriter w;
    const std::vector<float> pos = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // The last argument of the accessor call marks these bytes as normalised, so a byte b is read
    // as b / 255: 255 becomes 1 and 51 becomes 0.2.
    const std::vector<uint8_t> uv = {0, 255, 255, 255, 51, 0};  // normalised unsigned bytes
    const std::vector<float> tan3 = {1, 0, 0, 1, 0, 0, 1, 0, 0};
    // Joint numbers are not normalised. They arrive as floats with the same value, so joint 1
    // stays 1.0.
    const std::vector<uint16_t> joints = {0, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0};
    // The four weights of each vertex add up to 255, that is to 1 once normalised; the second
    // vertex splits it as 128 and 127.
    const std::vector<uint8_t> weights = {255, 0, 0, 0, 128, 127, 0, 0, 0, 255, 0, 0};
    const std::vector<uint8_t> idx = {0, 1, 2};
    const int p = w.accessor(pos, GltfWriter::kFloat, "VEC3", 3);
    const int t = w.accessor(uv, GltfWriter::kUByte, "VEC2", 3, "", true);
    const int g = w.accessor(tan3, GltfWriter::kFloat, "VEC3", 3);
    const int j = w.accessor(joints, GltfWriter::kUShort, "VEC4", 3);
    const int wt = w.accessor(weights, GltfWriter::kUByte, "VEC4", 3, "", true);
    const int i = w.accessor(idx, GltfWriter::kUByte, "SCALAR", 3);
    // Sparse: vertex 1 of a second position accessor moves to (9, 8, 7).
    const std::vector<uint8_t> sparseIndex = {1};
    const std::vector<float> sparseValue = {9, 8, 7};
    // Sparse data is written as bare views without accessors: one byte for the index and 12 bytes
    // for the three floats of the replacement position.
    const int si = w.view(sparseIndex.data(), 1);
    const int sv = w.view(sparseValue.data(), 12);
    const int base = w.view(pos.data(), pos.size() * 4);
    // The accessor is spelled out by hand because of its sparse part. In glTF, component type 5126
    // is a float and 5121 an unsigned byte. The base view supplies all three positions, then the
    // single sparse entry overwrites the one at index 1.
    const int sp = w.rawAccessor("{\"bufferView\":" + std::to_string(base) +
                                 ",\"componentType\":5126,\"type\":\"VEC3\",\"count\":3,\"sparse\":{\"count\":1,"
                                 "\"indices\":{\"bufferView\":" + std::to_string(si) + ",\"componentType\":5121},"
                                 "\"values\":{\"bufferView\":" + std::to_string(sv) + "}}}");
    // COLOR_0 reuses the position accessor: it has the right element count, which is enough to
    // make the loader meet a colour attribute and log its warning. The second mesh shares the
    // index accessor and differs in having the sparse positions.
    w.set("meshes", "[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(p) + ",\"TEXCOORD_0\":" +
                        std::to_string(t) + ",\"TANGENT\":" + std::to_string(g) + ",\"JOINTS_0\":" + std::to_string(j) +
                        ",\"WEIGHTS_0\":" + std::to_string(wt) + ",\"COLOR_0\":" + std::to_string(p) +
                        "},\"indices\":" + std::to_string(i) + "}]},"
                        "{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(sp) + "},\"indices\":" +
                        std::to_string(i) + "}]}]");
    // Node 0 holds the skinned mesh and node 3 the sparse one, while nodes 1 and 2 are the joints
    // that the skin lists. The expectations below use these positions, so a node added in front
    // would shift them.
    w.set("nodes", "[{\"mesh\":0,\"skin\":0},{\"name\":\"j1\"},{\"name\":\"j2\"},{\"mesh\":1}]");
    // The skin has no inverseBindMatrices on purpose. The load must still succeed, with an
    // identity matrix for each joint, so that the matrix list stays as long as the joint list.
    w.set("skins", "[{\"name\":\"rig\",\"joints\":[1,2]}]");
    const std::string path = w.writeWithBin(tree_folder("gltf_attrs"), "attrs");

    // The capture has to exist before parse_gltf runs, since the lines checked further down are
    // logged during the parse.
    LogCapture log;
    GltfModelData data;
    ASSERT_TRUE(parse_gltf(path, data)) << log.dump();
    const GltfPrimitive& prim = data.nodes[0].primitives[0];
    const GltfVertexArrays& v = prim.vertices;
    EXPECT_EQ(v.tex_coords, (std::vector<float>{0, 1, 1, 1, 0.2f, 0}));
    EXPECT_EQ(v.tangents, (std::vector<float>{1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1}));  // VEC3 tangents get w 1
    EXPECT_EQ(v.joints, (std::vector<float>{0, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0}));
    // Elements 4 and 5 are the first two weights of the second vertex, as each vertex takes four
    // floats.
    EXPECT_NEAR(v.weights[4], 128.0f / 255.0f, 1e-6f);
    EXPECT_NEAR(v.weights[5], 127.0f / 255.0f, 1e-6f);
    EXPECT_TRUE(prim.has_tangents && prim.has_joints && prim.has_weights);
    EXPECT_TRUE(log.has("Per-vertex colors are not supported", "warn"));

    EXPECT_TRUE(data.nodes[0].has_skin);
    ASSERT_EQ(data.skins.size(), 1u);
    EXPECT_EQ(data.skins[0].name, "rig");
    EXPECT_EQ(data.skins[0].joints, (std::vector<int32_t>{1, 2}));
    ASSERT_EQ(data.skins[0].inverse_bind_matrices.size(), 2u);
    EXPECT_EQ(data.skins[0].inverse_bind_matrices[1], mat4_identity());
    EXPECT_EQ(log.count("Failed to read inverse bind matrix", "warn"), 2);  // one per joint

    const GltfVertexArrays& s = data.nodes[3].primitives[0].vertices;
    // Just the middle vertex has changed to 9, 8, 7. The first and third still come from the base
    // view, which shows that the sparse entry is laid over the base instead of replacing it.
    EXPECT_EQ(s.positions, (std::vector<float>{0, 0, 0, 9, 8, 7, 0, 1, 0}));
}

TEST(GltfLoader, GlbEmbeddedImageBase64PngAndGifTextures) {
    const std::string dir = tree_folder("gltf_textures");
    const std::string material =
        "{\"pbrMetallicRoughness\":{\"baseColorFactor\":[0.5,0,0,1],\"baseColorTexture\":{\"index\":0,"
        "\"extensions\":{\"KHR_texture_transform\":{\"offset\":[0.25,0.5],\"scale\":[2,3],\"rotation\":0.5}}}},"
        "\"emissiveTexture\":{\"index\":1},\"emissiveFactor\":[1,1,0],\"alphaMode\":\"MASK\",\"alphaCutoff\":0.3,"
        "\"doubleSided\":true,\"extensions\":{\"KHR_materials_unlit\":{}}}";
    {
        GltfWriter w;
        TestUtil::add_quad_mesh(w, material);
        // The PNG goes into the GLB's own binary data, so image 0 is found through a buffer view
        // and has no URI.
        const int image = w.view(kPng.data(), kPng.size());
        // Image 1 carries the same PNG bytes but is declared as a GIF. Its content would be
        // usable, so the refusal expected below can come from the declared type alone.
        w.set("images", "[{\"bufferView\":" + std::to_string(image) + ",\"mimeType\":\"image/png\"},"
                        "{\"uri\":\"data:image/gif;base64," + TestUtil::base64_standard(kPng) + "\"}]");
        // The glTF numbers 33648 and 33071 mean mirrored repeat and clamp to edge. Different
        // values for S and T show that the two are not swapped, and the absence of any filter
        // setting lets the default be checked.
        w.set("samplers", "[{\"wrapS\":33648,\"wrapT\":33071}]");
        w.set("textures", "[{\"source\":0,\"sampler\":0},{\"source\":1}]");
        w.set("nodes", "[{\"mesh\":0}]");
        LogCapture log;
        GltfModelData data;
        ASSERT_TRUE(parse_gltf(w.writeGlb(dir, "embedded"), data)) << log.dump();
        const GltfPrimitive& p = data.nodes[0].primitives[0];
        ASSERT_TRUE(p.has_base_color_texture);
        ASSERT_EQ(data.texture_sources.size(), 1u);  // the gif gave nothing
        // The source keeps the image file's bytes as they are, still encoded; decoding is not part
        // of the parse.
        EXPECT_EQ(data.texture_sources[0].bytes, kPng);
        EXPECT_EQ(data.texture_sources[0].wrap_s, GltfTextureWrap::MirroredRepeat);
        EXPECT_EQ(data.texture_sources[0].wrap_t, GltfTextureWrap::ClampToEdge);
        // The sampler names no filter, so this is the value the loader picks by itself.
        EXPECT_EQ(data.texture_sources[0].filter, GltfTextureFilter::Mipmap);
        // An image that gives no texture clears the flag for its slot but does not fail the load.
        // The material's other emissive value, the factor, is still read, as the last check of
        // this block shows.
        EXPECT_FALSE(p.has_emissive_texture);
        EXPECT_TRUE(log.has("Unexpected mime type in gltf base64 texture: \"image/gif\"", "error")) << log.dump();
        EXPECT_EQ(p.base_color_factor, (Vec4{0.5f, 0, 0, 1}));
        EXPECT_EQ(p.base_color_transform.offset, (Vec2{0.25f, 0.5f}));
        EXPECT_EQ(p.base_color_transform.scale, (Vec2{2, 3}));
        EXPECT_EQ(p.base_color_transform.rotation, 0.5f);
        EXPECT_EQ(p.alpha_mode, GltfAlphaMode::Mask);
        EXPECT_FLOAT_EQ(p.alpha_cutoff, 0.3f);
        EXPECT_TRUE(p.double_sided);
        EXPECT_TRUE(p.unlit);
        EXPECT_EQ(p.emissive_factor, (Vec3{1, 1, 0}));
    }
    {
        // The second form of embedding: a plain .gltf whose image is a base64 data URI with an
        // accepted type. It must give the same bytes as the image held in the GLB's binary data.
        GltfWriter w;
        TestUtil::add_quad_mesh(w, "{\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}}");
        w.set("images", "[{\"uri\":\"data:image/png;base64," + TestUtil::base64_standard(kPng) + "\"}]");
        w.set("textures", "[{\"source\":0}]");
        w.set("nodes", "[{\"mesh\":0}]");
        GltfModelData data;
        ASSERT_TRUE(parse_gltf(w.writeBase64(dir, "datauri"), data));
        ASSERT_EQ(data.texture_sources.size(), 1u);
        EXPECT_EQ(data.texture_sources[0].bytes, kPng);
        EXPECT_TRUE(data.nodes[0].primitives[0].has_base_color_texture);
    }
}

TEST(GltfLoader, PrimitiveModesAndMorphTargetsLogTheirLines) {
    GltfWriter w;
    const std::vector<float> pos = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const int p = w.accessor(pos, GltfWriter::kFloat, "VEC3", 3);
    // Mode 1 is lines and mode 0 is points. The third primitive gives no mode, which glTF defines
    // as triangles, and adds a morph target that is ignored while its base shape is kept.
    w.set("meshes", "[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(p) + "},\"mode\":1},"
                    "{\"attributes\":{\"POSITION\":" + std::to_string(p) + "},\"mode\":0},"
                    "{\"attributes\":{\"POSITION\":" + std::to_string(p) + "},\"targets\":[{\"POSITION\":" +
                        std::to_string(p) + "}]}]}]");
    w.set("nodes", "[{\"mesh\":0}]");
    LogCapture log;
    GltfModelData data;
    ASSERT_TRUE(parse_gltf(w.writeWithBin(tree_folder("gltf_modes"), "modes"), data));
    ASSERT_EQ(data.nodes[0].primitives.size(), 3u);  // ignored modes stay listed, without vertices
    EXPECT_EQ(data.nodes[0].primitives[0].vertex_count, 0);
    EXPECT_EQ(data.nodes[0].primitives[1].vertex_count, 0);
    EXPECT_EQ(data.nodes[0].primitives[2].vertex_count, 3);  // no index accessor: vertices in order
    EXPECT_TRUE(log.has("Ignoring primitive with type: cgltf_primitive_type_lines", "info"));
    EXPECT_TRUE(log.has("Ignoring primitive with type: cgltf_primitive_type_points", "info"));
    // The target has POSITION as its sole attribute, with an accessor of three elements, so the
    // line reports 3 for positions and 0 for the rest.
    EXPECT_TRUE(log.has("ignoring morph target: pos: 3, texc: 0, norm: 0, tang: 0, jnts: 0, wght: 0", "warn"))
        << log.dump();
}

// Animation file: node 0 loops over 2 s (linear translation), node 1 over 3 s (linear), node 2
// has step scale keys at 0 and 1 s, node 3 a cubic-spline translation.
GltfModelData animated_model() {
    GltfWriter w;
    const std::vector<float> t2 = {0, 2};
    const std::vector<float> t3 = {0, 3};
    const std::vector<float> t1 = {0, 1};
    const std::vector<float> lin2 = {0, 0, 0, 2, 0, 0};
    const std::vector<float> lin3 = {0, 0, 0, 0, 3, 0};
    const std::vector<float> step = {1, 1, 1, 5, 5, 5};
    // in-tangent, value, out-tangent per key
    const std::vector<float> cubic = {7, 7, 7, 1, 2, 3, 1, 0, 0, 0, 0, 1, 4, 5, 6, 9, 9, 9};
    // Read as normalised bytes these are key times of 0 and 1 second, the same as t1 holds in
    // floats.
    const std::vector<uint8_t> ubyteTimes = {0, 255};
    // The maximum is given to the accessor as text, apart from the key times. The test expects the
    // animation's duration to equal this maximum: 2, 3 and 1 seconds for the three float time
    // accessors.
    const int a2 = w.accessor(t2, GltfWriter::kFloat, "SCALAR", 2, "\"min\":[0],\"max\":[2]");
    const int a3 = w.accessor(t3, GltfWriter::kFloat, "SCALAR", 2, "\"min\":[0],\"max\":[3]");
    const int a1 = w.accessor(t1, GltfWriter::kFloat, "SCALAR", 2, "\"min\":[0],\"max\":[1]");
    const int ab = w.accessor(ubyteTimes, GltfWriter::kUByte, "SCALAR", 2, "", true);
    const int o2 = w.accessor(lin2, GltfWriter::kFloat, "VEC3", 2);
    const int o3 = w.accessor(lin3, GltfWriter::kFloat, "VEC3", 2);
    const int os = w.accessor(step, GltfWriter::kFloat, "VEC3", 2);
    // Six elements for two keys: a cubic-spline output stores three vectors per key, so the count
    // is three times that of the input accessor.
    const int oc = w.accessor(cubic, GltfWriter::kFloat, "VEC3", 6);
    w.set("nodes", "[{},{},{},{}]");
    auto sampler = [](int in, int out, const char* interp) {
        return "{\"input\":" + std::to_string(in) + ",\"output\":" + std::to_string(out) + ",\"interpolation\":\"" +
               interp + "\"}";
    };
    // The sampler number counts within its own animation, whereas the node number counts over the
    // whole file. That is why the first two animations both use sampler 0 but move different
    // nodes.
    auto channel = [](int s, int node, const char* path) {
        return "{\"sampler\":" + std::to_string(s) + ",\"target\":{\"node\":" + std::to_string(node) + ",\"path\":\"" +
               path + "\"}}";
    };
    w.set("animations", "[{\"name\":\"two\",\"samplers\":[" + sampler(a2, o2, "LINEAR") + "],\"channels\":[" +
                            channel(0, 0, "translation") + "]},"
                            "{\"name\":\"three\",\"samplers\":[" + sampler(a3, o3, "LINEAR") + "],\"channels\":[" +
                            channel(0, 1, "translation") + "]},"
                            "{\"samplers\":[" + sampler(a1, os, "STEP") + "," + sampler(ab, oc, "CUBICSPLINE") +
                            "],\"channels\":[" + channel(0, 2, "scale") + "," + channel(1, 3, "translation") + "]}]");
    GltfModelData data;
    // EXPECT is needed here because the ASSERT macros return without a value and so compile only
    // in functions returning void. After a failed parse the data is still returned, and the
    // caller's ASSERT on the number of animations stops the test.
    EXPECT_TRUE(parse_gltf(w.writeWithBin(tree_folder("gltf_anim"), "anim"), data));
    return data;
}

TEST(GltfLoader, AnimationsLoopStepAndCubicSplineSampling) {
    GltfModelData data = animated_model();
    ASSERT_EQ(data.animations.size(), 3u);
    EXPECT_EQ(data.animations[0].duration, 2.0f);
    EXPECT_EQ(data.animations[1].duration, 3.0f);
    EXPECT_EQ(data.animations[2].duration, 1.0f);  // the byte-time accessor declares no maximum

    // At clock 5 s the 2 s loop is at 1 s and the 3 s loop at 2 s.
    EXPECT_FLOAT_EQ(gltf_animation_time(data.animations[0], 5.0), 1.0f);
    EXPECT_FLOAT_EQ(gltf_animation_time(data.animations[1], 5.0), 2.0f);
    // One clock drives all animations, each wrapped by its own duration, and the results are
    // written into the nodes of data. Node 0 moves from x = 0 to 2 in 2 s, so at 1 s it is at 1;
    // node 1 moves from y = 0 to 3 in 3 s, so at 2 s it is at 2.
    apply_animations(data, 5.0);
    EXPECT_NEAR(data.nodes[0].translation.x, 1.0f, 1e-5f);
    EXPECT_NEAR(data.nodes[1].translation.y, 2.0f, 1e-5f);

    const GltfAnimationChannel& step = data.animations[2].channels[0];
    EXPECT_EQ(step.interpolation, GltfInterpolation::Step);
    EXPECT_EQ(sample_channel(step, 0.4f).vector, (Vec3{1, 1, 1}));
    EXPECT_EQ(sample_channel(step, 0.6f).vector, (Vec3{5, 5, 5}));

    const GltfAnimationChannel& cubic = data.animations[2].channels[1];
    ASSERT_EQ(cubic.interpolation, GltfInterpolation::CubicSpline);
    EXPECT_EQ(cubic.times, (std::vector<float>{0, 1}));  // normalised unsigned bytes
    // At a key the middle vector of its three is the value. The 7s and 9s in the data are the
    // first key's in-tangent and the last key's out-tangent, which no span between the keys uses,
    // so seeing them in a result would mean the vectors are taken in the wrong order.
    EXPECT_EQ(sample_channel(cubic, 0.0f).vector, (Vec3{1, 2, 3}));
    EXPECT_EQ(sample_channel(cubic, 1.0f).vector, (Vec3{4, 5, 6}));
    // With v0 = (1, 2, 3), v1 = (4, 5, 6), out0 = (1, 0, 0) and in1 = (0, 0, 1), the midpoint is x
    // = 2.5 + 0.125 = 2.625 and z = 4.5 - 0.125 = 4.375. The keys are 1 s apart, so scaling the
    // tangents by the key distance changes nothing here.
    const Vec3 mid = sample_channel(cubic, 0.5f).vector;
    // Hermite at 0.5: (v0 + v1) / 2 + (out0 - in1) / 8.
    EXPECT_NEAR(mid.x, 2.5f + (1 - 0) / 8.0f, 1e-5f);
    EXPECT_NEAR(mid.z, 4.5f + (0 - 1) / 8.0f, 1e-5f);

    // An animation of zero length cannot be wrapped by its duration, as the remainder of a
    // division by 0 is not a number. Its time is defined as 0 whatever the clock says.
    GltfAnimation zero;
    zero.duration = 0.0f;
    EXPECT_EQ(gltf_animation_time(zero, 5.0), 0.0f);
}

// Every case names one broken reference or range; each file is refused by the validation.
TEST(GltfLoader, ValidationRefusesEachBrokenFile) {
    const std::string dir = tree_folder("gltf_invalid");
    const std::vector<float> pos = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::vector<uint16_t> idx = {0, 1, 2};
    // Three vertices allow the indices 0 to 2, so the 3 is the first value out of range.
    const std::vector<uint16_t> badIdx = {0, 1, 3};
    const std::vector<float> uv = {0, 0, 1, 0};
    struct Case {
        const char* name;
        std::function<void(GltfWriter&)> build;
    };
    // The text in more lands inside the attributes object, right after POSITION, so it has to
    // begin with a comma.
    auto mesh = [](int p, int i, const std::string& more = "") {
        return "[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(p) + more + "},\"indices\":" +
               std::to_string(i) + "}]}]";
    };
    const std::vector<Case> cases = {
        {"accessor past view", [&](GltfWriter& w) {
             // The view holds 36 bytes, which is three positions of 12 bytes. The accessor asks
             // for four, or 48 bytes.
             const int v = w.view(pos.data(), 36);
             const int p = w.rawAccessor("{\"bufferView\":" + std::to_string(v) +
                                         ",\"componentType\":5126,\"type\":\"VEC3\",\"count\":4}");
             w.set("meshes", "[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(p) + "}}]}]");
             w.set("nodes", "[{\"mesh\":0}]");
         }},
        {"accessor offset overflow", [&](GltfWriter& w) {
             // The offset is 2^64 - 16, close to the largest 64-bit unsigned number. Adding 16 or
             // more to it wraps round to a small value that would look in range, so a range check
             // must not rely on a plain sum. Nothing uses the accessor, which shows that unused
             // ones are checked as well.
             const int v = w.view(pos.data(), 36);
             w.rawAccessor("{\"bufferView\":" + std::to_string(v) +
                           ",\"byteOffset\":18446744073709551600,\"componentType\":5126,\"type\":\"VEC3\",\"count\":1}");
             w.set("nodes", "[{}]");
         }},
        {"view past buffer", [&](GltfWriter& w) {
             // The first view creates a buffer of 36 bytes. The second starts at byte 8 and would
             // end at 44.
             w.view(pos.data(), 36);
             w.rawView("{\"buffer\":0,\"byteOffset\":8,\"byteLength\":36}");
             w.set("nodes", "[{}]");
         }},
        {"stride below element", [&](GltfWriter& w) {
             // A position takes 12 bytes, more than the stride of 8. Two elements at that stride
             // would end at byte 20 and so fit in the view, which leaves the stride as the one
             // thing wrong.
             w.view(pos.data(), 36);
             w.rawView("{\"buffer\":0,\"byteLength\":36,\"byteStride\":8}");
             w.rawAccessor("{\"bufferView\":1,\"componentType\":5126,\"type\":\"VEC3\",\"count\":2}");
             w.set("nodes", "[{}]");
         }},
        {"index beyond vertices", [&](GltfWriter& w) {
             // All ranges are valid here; the fault lies in the index data itself, so the
             // validation has to read the values and not just the accessor's description.
             const int p = w.accessor(pos, GltfWriter::kFloat, "VEC3", 3);
             const int i = w.accessor(badIdx, GltfWriter::kUShort, "SCALAR", 3);
             w.set("meshes", mesh(p, i));
             w.set("nodes", "[{\"mesh\":0}]");
         }},
        {"unequal attribute counts", [&](GltfWriter& w) {
             const int p = w.accessor(pos, GltfWriter::kFloat, "VEC3", 3);
             const int t = w.accessor(uv, GltfWriter::kFloat, "VEC2", 2);
             const int i = w.accessor(idx, GltfWriter::kUShort, "SCALAR", 3);
             w.set("meshes", mesh(p, i, ",\"TEXCOORD_0\":" + std::to_string(t)));
             w.set("nodes", "[{\"mesh\":0}]");
         }},
        {"sparse index beyond count", [&](GltfWriter& w) {
             // The sparse entry points at element 7 of an accessor with 3 elements. Its index and
             // value views are large enough, so again the stored value is what must be caught.
             const std::vector<uint8_t> si = {7};
             const int iv = w.view(si.data(), 1);
             const int vv = w.view(pos.data(), 12);
             const int base = w.view(pos.data(), 36);
             w.rawAccessor("{\"bufferView\":" + std::to_string(base) +
                           ",\"componentType\":5126,\"type\":\"VEC3\",\"count\":3,\"sparse\":{\"count\":1,\"indices\":"
                           "{\"bufferView\":" + std::to_string(iv) + ",\"componentType\":5121},\"values\":{"
                           "\"bufferView\":" + std::to_string(vv) + "}}}");
             w.set("nodes", "[{}]");
         }},
        {"image view past its buffer", [&](GltfWriter& w) {
             // The view would run from byte 16 to 80 in a buffer of 36 bytes. An image reaches its
             // view without an accessor in between.
             w.view(pos.data(), 36);
             w.rawView("{\"buffer\":0,\"byteOffset\":16,\"byteLength\":64}");
             w.set("images", "[{\"bufferView\":1,\"mimeType\":\"image/png\"}]");
             w.set("nodes", "[{}]");
         }},
        {"child out of range", [&](GltfWriter& w) {
             // Four bytes are enough to give the document a buffer. This case and the other node
             // cases need no geometry, since the fault is in the node list.
             w.view(pos.data(), 4);
             w.set("nodes", "[{\"children\":[5]}]");
         }},
        {"two parents", [&](GltfWriter& w) {
             w.view(pos.data(), 4);
             w.set("nodes", "[{\"children\":[2]},{\"children\":[2]},{}]");
         }},
        {"cycle", [&](GltfWriter& w) {
             w.view(pos.data(), 4);
             // Nodes 1 and 2 are each other's child. Each has exactly one parent, so counting
             // parents does not reveal the fault, and node 0 is a valid root beside them. The loop
             // has to be found by following the links.
             w.set("nodes", "[{},{\"children\":[2]},{\"children\":[1]}]");
         }},
        {"skin joint out of range", [&](GltfWriter& w) {
             w.view(pos.data(), 4);
             w.set("nodes", "[{}]");
             // Joint 0 exists and joint 3 does not, so checking the first entry of the list is not
             // enough.
             w.set("skins", "[{\"joints\":[0,3]}]");
         }},
        {"animation target out of range", [&](GltfWriter& w) {
             // The sampler is valid, with two keys and two values. Just the channel's target, node
             // 4 in a file with one node, is wrong.
             const std::vector<float> t = {0, 1};
             const int in = w.accessor(t, GltfWriter::kFloat, "SCALAR", 2);
             const int out = w.accessor(pos, GltfWriter::kFloat, "VEC3", 2);
             w.set("nodes", "[{}]");
             w.set("animations", "[{\"samplers\":[{\"input\":" + std::to_string(in) + ",\"output\":" +
                                     std::to_string(out) + "}],\"channels\":[{\"sampler\":0,\"target\":{\"node\":4,"
                                     "\"path\":\"translation\"}}]}]");
         }},
        {"node mesh out of range", [&](GltfWriter& w) {
             w.view(pos.data(), 4);
             w.set("nodes", "[{\"mesh\":2}]");
         }},
    };
    // The cases write to the same file name one after the other, while the writer, the log and the
    // data are new for each, so a log line or node from one case cannot satisfy the checks of the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GltfWriter w;
        c.build(w);
        LogCapture log;
        GltfModelData data;
        EXPECT_FALSE(parse_gltf(w.writeWithBin(dir, "case"), data));
        EXPECT_TRUE(log.has("GLTF validation failed for file", "error")) << log.dump();
        // A refused file must leave no partly built nodes in the caller's data.
        EXPECT_TRUE(data.nodes.empty());
    }

    // A GLB whose binary chunk claims more bytes than the file holds.
    GltfWriter w;
    w.view(pos.data(), 36);
    w.set("nodes", "[{}]");
    std::vector<uint8_t> glb = w.glbBytes();
    // Cutting the end leaves the lengths stored at the front unchanged, so they now promise 8
    // bytes more than there are.
    glb.resize(glb.size() - 8);
    TestUtil::write_bytes(dir + "/cut.glb", glb);
    LogCapture log;
    GltfModelData data;
    EXPECT_FALSE(parse_gltf(dir + "/cut.glb", data));
    EXPECT_TRUE(log.has("GLTF validation failed for file", "error")) << log.dump();

    // A base64 buffer shorter than its declared length.
    const std::string shortBuffer = "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"byteLength\":40,\"uri\":"
                                    "\"data:application/octet-stream;base64," + TestUtil::base64_standard({1, 2, 3, 4}) +
                                    "\"}],\"nodes\":[{}]}";
    // The URI decodes to 4 bytes while byteLength says 40. Accepting the declared length would let
    // later reads run past the decoded data.
    TestUtil::write_text(dir + "/short.gltf", shortBuffer);
    EXPECT_FALSE(parse_gltf(dir + "/short.gltf", data));
}

// A GLB found by fuzzing on which tinygltf throws (a checked index into an empty list) instead of
// reporting a failure: refused like any unreadable file, the program goes on.
TEST(GltfLoader, ADocumentOnWhichTinygltfThrowsIsRefused) {
    // The exception has to be turned into a false return inside parse_gltf. The log line is the
    // one for a failed parse and not for a failed validation, because the document never gets as
    // far as the checks above.
    LogCapture log;
    GltfModelData data;
    EXPECT_FALSE(parse_gltf(std::string(MIRN_GLTF_TEST_DATA) + "/tinygltf_throws.glb", data));
    EXPECT_TRUE(log.has("Failed to parse GLTF file", "error")) << log.dump();
    EXPECT_TRUE(data.nodes.empty());
}

TEST(GltfLoader, FileAccessStaysInsideTheModelFolder) {
    const std::string root = tree_folder("gltf_fs");
    const std::string dir = root + "/model";
    std::filesystem::create_directories(dir + "/sub");
    // The quad's buffer is written twice with the same bytes, once inside the model folder and
    // once beside it. Both would load as geometry, so a refusal below depends on the path and not
    // on the content.
    GltfWriter w = quad_tree();
    w.writeWithBin(dir + "/sub", "inner");  // a legitimate buffer in a subfolder
    TestUtil::write_bytes(root + "/secret.bin", w.bin());
    // The link's own path lies in the model folder but its target does not. Comparing path text
    // would let it through, so the links have to be resolved before the comparison.
    std::filesystem::create_symlink(root + "/secret.bin", dir + "/link.bin");

    // The flag says whether the load should succeed. A subfolder is allowed; parent steps, also
    // when hidden behind a subfolder or written with %2F, absolute paths, URLs and a link leading
    // out are refused.
    const std::vector<std::pair<std::string, bool>> uris = {
        {"sub/inner.bin", true},          {"../secret.bin", false},       {"sub/../../secret.bin", false},
        {root + "/secret.bin", false},   {"file:///etc/passwd", false},   {"http://example.com/a.bin", false},
        {"link.bin", false},             {"sub%2F..%2F..%2Fsecret.bin", false},
    };
    for (const auto& [uri, allowed] : uris) {
        SCOPED_TRACE(uri);
        std::string text = w.json(uri);
        TestUtil::write_text(dir + "/model.gltf", text);
        GltfFileAccess access;
        GltfModelData data;
        LogCapture log;
        EXPECT_EQ(parse_gltf(dir + "/model.gltf", data, &access), allowed) << log.dump();
        for (const std::string& opened : access.opened) {
            // rfind with position 0 tests for a prefix. The folder is made canonical as the opened
            // paths are, and the slash at its end keeps a sibling such as "model2" from matching.
            // The check also runs for refused URIs, since the model file may have been opened
            // before its buffer was turned down.
            EXPECT_EQ(opened.rfind(std::filesystem::canonical(dir).string() + "/", 0), 0u) << opened;
        }
        if (!allowed) {
            EXPECT_FALSE(access.refused.empty());
            EXPECT_TRUE(log.has("Failed to load buffers for GLTF file", "error")) << log.dump();
        }
    }
}

// Why a model did not load, said at warning level and handed to the entity: the missing buffer
// file by name, a path leaving the model's folder, the parser's text for a broken document.
TEST(GltfLoader, AFailedLoadSaysWhy) {
    const std::string dir = tree_folder("gltf_why") + "/model";
    std::filesystem::create_directories(dir);
    // The folder must be created first, as canonical throws for a path that does not exist. The
    // expected reasons name the folder in this resolved form.
    const std::string folder = std::filesystem::canonical(dir).string();
    GltfWriter w = quad_tree();
    struct Case {
        const char* name;
        std::string document;
        // An empty reason means that the text comes from the parser: the test then requires some
        // text but does not fix its wording.
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"missing buffer", w.json("parts.bin"),
         "the file \"parts.bin\" is missing from the model's folder " + folder},
        {"missing buffer in a subfolder", w.json("sub/parts.bin"),
         "the file \"sub/parts.bin\" is missing from the model's folder " + folder},
        {"path leaving the folder", w.json("../parts.bin"),
         "the path \"../parts.bin\" leaves the model's folder " + folder},
        {"broken document", "{\"asset\": {\"version\": \"2.0\"}, \"nodes\": [", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestUtil::write_text(dir + "/model.gltf", c.document);
        GltfModelData data;
        LogCapture log;
        std::string problem;
        EXPECT_FALSE(parse_gltf(dir + "/model.gltf", data, nullptr, &problem));
        EXPECT_FALSE(problem.empty());
        // Just the beginning is compared, so the message may go on after the folder.
        if (!c.reason.empty()) { EXPECT_EQ(problem.rfind(c.reason, 0), 0u) << problem; }
        // The warning in the log must contain the very text handed back through the last argument,
        // so the log and the entity cannot give different reasons.
        EXPECT_TRUE(log.has("model.gltf\" not loaded: " + problem, "warn")) << log.dump();
    }
    // A file that is not there at all.
    std::string problem;
    // Here the whole message is compared, not just its start. The file itself is absent, so no
    // buffer or folder is named.
    GltfModelData data;
    EXPECT_FALSE(parse_gltf(dir + "/absent.gltf", data, nullptr, &problem));
    EXPECT_EQ(problem, "the file does not exist");
}

// The shell's "command -v" ends with status 0 when it finds the program, and its output is
// discarded so that the test log stays readable.
bool have_tool(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null").c_str()) == 0; }

// An OBJ cube of 12 triangles with texture coordinates and normals.
std::string write_obj_cube(const std::string& dir) {
    std::string obj = "mtllib cube.mtl\nusemtl m\n";
    // OBJ counts from 1, so the corner v[0] is number 1 in the face table below. The normals are
    // listed in the order of the faces, which is why face f can use normal f + 1.
    const float v[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
    for (const auto& p : v) obj += "v " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + "\n";
    obj += "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
    obj += "vn 0 0 -1\nvn 0 0 1\nvn 0 -1 0\nvn 0 1 0\nvn -1 0 0\nvn 1 0 0\n";
    const int faces[6][4] = {{1, 4, 3, 2}, {5, 6, 7, 8}, {1, 2, 6, 5}, {4, 8, 7, 3}, {1, 5, 8, 4}, {2, 3, 7, 6}};
    for (int f = 0; f < 6; ++f) {
        const int* q = faces[f];
        for (int tri : {0, 1}) {
            // The quad is split as a fan around its first corner: corners 0, 1, 2 and then 0, 2,
            // 3, with the texture coordinates following the same pattern. For face 0 this writes
            // "f 1/1/1 4/2/1 3/3/1" and "f 1/1/1 3/3/1 2/4/1".
            const int a[3] = {q[0], q[1 + tri], q[2 + tri]};
            const int t[3] = {1, 2 + tri, 3 + tri};
            obj += "f";
            for (int k = 0; k < 3; ++k) obj += " " + std::to_string(a[k]) + "/" + std::to_string(t[k]) + "/" + std::to_string(f + 1);
            obj += "\n";
        }
    }
    TestUtil::write_text(dir + "/cube.obj", obj);
    // The OBJ names cube.mtl and its material m, so this file has to lie beside it for the
    // converters to resolve them.
    TestUtil::write_text(dir + "/cube.mtl", "newmtl m\nKd 0.8 0.2 0.2\n");
    return dir + "/cube.obj";
}

size_t triangle_count(const GltfModelData& data) {
    size_t n = 0;
    for (const GltfNode& node : data.nodes) {
        for (const GltfPrimitive& p : node.primitives) {
            // The loader is expected to supply a normal for each vertex, read from the file or
            // computed, so both arrays have the same length whichever tool wrote the file.
            EXPECT_EQ(p.vertices.normals.size(), p.vertices.positions.size());
            // Indices are already expanded into repeated vertices, so three vertices always make
            // one triangle.
            n += static_cast<size_t>(p.vertex_count) / 3;
        }
    }
    return n;
}

TEST(GltfLoader, FilesWrittenByGltfpackAndAssimpLoad) {
    // These tools are optional on a machine, so the test is skipped instead of failing when either
    // cannot be found.
    if (!have_tool("gltfpack") || !have_tool("assimp")) GTEST_SKIP() << "gltfpack or assimp missing (scripts/deps.sh)";
    const std::string dir = tree_folder("gltf_tools");
    const std::string obj = write_obj_cube(dir);
    // The pairs hold a command and the file it should leave behind. The option -noq turns off
    // gltfpack's quantisation, so its attributes stay plain floats.
    const std::vector<std::pair<std::string, std::string>> runs = {
        {"gltfpack -noq -i " + obj + " -o " + dir + "/packed.gltf", dir + "/packed.gltf"},
        {"gltfpack -noq -i " + obj + " -o " + dir + "/packed.glb", dir + "/packed.glb"},
        {"assimp export " + obj + " " + dir + "/assimp.gltf -fgltf2", dir + "/assimp.gltf"},
        {"assimp export " + obj + " " + dir + "/assimp.glb -fglb2", dir + "/assimp.glb"},
    };
    for (const auto& [command, output] : runs) {
        SCOPED_TRACE(command);
        ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0);
        LogCapture log;
        GltfModelData data;
        ASSERT_TRUE(parse_gltf(output, data)) << log.dump();
        // Six faces of two triangles make 12. The total is compared rather than the vertex or node
        // layout, because the tools may merge vertices and arrange nodes in their own way.
        EXPECT_EQ(triangle_count(data), 12u);
    }
}

}  // namespace
}  // namespace Mirn
