#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "math/vec_ops.h"
#include "mirn_resources/embedded_files.h"

namespace {

using Mirn::Vec3;

std::string ends_after(const std::string& path, const std::string& suffix) {
    return path.size() >= suffix.size() ? path.substr(path.size() - suffix.size()) : path;
}

TEST(EmbeddedShaders, GivesTextAndBuildPath) {
    const Mirn::EmbeddedShader vert = Mirn::load_embedded_shader("copy.vert");
    const Mirn::EmbeddedShader frag = Mirn::load_embedded_shader("copy.frag");
    EXPECT_STRNE(vert.source, frag.source);
    const std::string vert_path = vert.full_path, frag_path = frag.full_path;
    EXPECT_EQ(vert_path.front(), '/');
    EXPECT_EQ(ends_after(vert_path, "src/shaders/copy.vert"), "src/shaders/copy.vert");
    EXPECT_EQ(vert_path.substr(0, vert_path.size() - 4), frag_path.substr(0, frag_path.size() - 4));
    // The text is the file byte for byte: the handles put the version line in front.
    EXPECT_EQ(std::strstr(vert.source, "#version"), nullptr);
    EXPECT_NE(std::strstr(vert.source, "gl_Position"), nullptr);
}

TEST(EmbeddedShaders, IncludeFileIsAnEntryLikeAnyOther) {
    const Mirn::EmbeddedShader include = Mirn::load_embedded_shader("video_pixel_id.glsl");
    EXPECT_NE(std::strstr(include.source, "video_pixel_id"), nullptr);
    Mirn::EmbeddedShader found{};
    EXPECT_TRUE(Mirn::find_embedded_shader("video_pixel_id.glsl", &found));
    EXPECT_EQ(found.source, include.source);
    EXPECT_FALSE(Mirn::find_embedded_shader("no_such.glsl", &found));
}

using EmbeddedDeathTest = testing::Test;

TEST_F(EmbeddedDeathTest, UnknownNamesEndTheProcess) {
    for (const char* name : {"Copy.vert", "shaders/copy.vert", "copy.vert ", "copy", ""}) {
        SCOPED_TRACE(name);
        EXPECT_DEATH(Mirn::load_embedded_shader(name), "no embedded shader named");
    }
    EXPECT_DEATH(Mirn::load_embedded_model("cube.vertx"), "no embedded model named");
    EXPECT_DEATH(Mirn::load_embedded_resource("missing.png"), "no embedded resource named");
}

TEST_F(EmbeddedDeathTest, NullArgumentsEndTheProcessInParameterOrder) {
    const char* text = nullptr;
    const char* path = nullptr;
    int32_t size = 0;
    EXPECT_DEATH(mirn_rs::shaders::shader_source(nullptr, &text, &path), "assertion failed: !shader_name.is_null\\(\\)");
    EXPECT_DEATH(mirn_rs::shaders::shader_source("copy.vert", nullptr, &path), "!source_out.is_null\\(\\)");
    EXPECT_DEATH(mirn_rs::shaders::shader_source("copy.vert", &text, nullptr), "!full_path_out.is_null\\(\\)");
    EXPECT_DEATH(mirn_rs::models::model_data(nullptr, nullptr), "!model_name.is_null\\(\\)");
    EXPECT_DEATH(mirn_rs::models::model_data("cube.vert", nullptr), "!size.is_null\\(\\)");
    EXPECT_DEATH(mirn_rs::resources::resource_data(nullptr, &size), "!resource_name.is_null\\(\\)");
}

TEST(EmbeddedModels, HoldTheFifteenTablesWithTheirFloatCounts) {
    struct Case {
        const char* name;
        int32_t floats;
    };
    for (const Case& c : {Case{"quad.vert", 18}, Case{"quad.tex", 12}, Case{"cube.vert", 108}, Case{"cube.tex", 72},
                          Case{"cube.line", 72}, Case{"line.line", 6}, Case{"cross.line", 18},
                          Case{"feature_cross.line", 18}, Case{"feature_circle.line", 66},
                          Case{"full_render_quad.vert", 9}, Case{"full_render_quad.tex", 6},
                          Case{"full_render_quad_y_flip.vert", 9}, Case{"full_render_quad_y_flip.tex", 6},
                          Case{"sphere.vert", 73728}, Case{"sphereWireframe.line", 73464}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Mirn::load_embedded_model(c.name).len, c.floats);
    }
}

TEST(EmbeddedModels, FullRenderQuadsDifferOnlyInTheirTextureCoordinates) {
    const auto a = Mirn::load_embedded_model("full_render_quad.vert");
    const auto b = Mirn::load_embedded_model("full_render_quad_y_flip.vert");
    ASSERT_EQ(a.len, b.len);
    EXPECT_EQ(std::memcmp(a.data, b.data, a.size() * sizeof(float)), 0);
    const float expected_tex[6] = {0, 1, 2, 1, 0, -1};
    const auto flip = Mirn::load_embedded_model("full_render_quad_y_flip.tex");
    for (int i = 0; i < 6; ++i) EXPECT_EQ(flip.data[i], expected_tex[i]);
    // One triangle over the viewport: (-1,-1), (3,-1), (-1,3) at depth 0.5.
    const float expected_pos[9] = {-1, -1, 0.5f, 3, -1, 0.5f, -1, 3, 0.5f};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(a.data[i], expected_pos[i]);
}

Vec3 vertex(const Mirn::Slice<const float>& s, int i) { return {s.data[3 * i], s.data[3 * i + 1], s.data[3 * i + 2]}; }

TEST(EmbeddedModels, CubeFacesHaveOppositeWindingsAndSpanTheUnitCube) {
    const auto cube = Mirn::load_embedded_model("cube.vert");
    for (int i = 0; i < 108; ++i) EXPECT_EQ(std::fabs(cube.data[i]), 1.0f);
    for (int face = 0; face < 6; ++face) {
        SCOPED_TRACE(face);
        const int v = face * 6;
        const Vec3 n1 = Mirn::cross(vertex(cube, v + 1) - vertex(cube, v), vertex(cube, v + 2) - vertex(cube, v));
        const Vec3 n2 =
            Mirn::cross(vertex(cube, v + 4) - vertex(cube, v + 3), vertex(cube, v + 5) - vertex(cube, v + 3));
        EXPECT_LT(Mirn::dot(n1, n2), 0.0f);
    }
    // Every edge of the line table runs between two cube corners that differ in one axis.
    const auto lines = Mirn::load_embedded_model("cube.line");
    for (int e = 0; e < 12; ++e) {
        const Vec3 d = vertex(lines, 2 * e) - vertex(lines, 2 * e + 1);
        EXPECT_FLOAT_EQ(Mirn::length(d), 2.0f);
        EXPECT_EQ(d.x + d.y + d.z, 2.0f) << "runs from the +1 end to the -1 end";
    }
}

TEST(EmbeddedModels, SphereIsUnitAndWoundCounterClockwiseFromOutside) {
    const auto sphere = Mirn::load_embedded_model("sphere.vert");
    int degenerate = 0;
    for (int t = 0; t < sphere.len / 9; ++t) {
        const Vec3 a = vertex(sphere, 3 * t), b = vertex(sphere, 3 * t + 1), c = vertex(sphere, 3 * t + 2);
        for (Vec3 p : {a, b, c}) ASSERT_NEAR(Mirn::length(p), 1.0f, 1e-5f);
        const Vec3 n = Mirn::cross(b - a, c - a);
        if (Mirn::length(n) < 1e-7f) {
            ++degenerate;
            continue;
        }
        ASSERT_GT(Mirn::dot(n, a + b + c), 0.0f) << "triangle " << t;
    }
    EXPECT_EQ(degenerate, 128);
}

TEST(EmbeddedModels, SphereWireframeLiesOnTheUnitSphere) {
    const auto wire = Mirn::load_embedded_model("sphereWireframe.line");
    // The pole crosses come first, at y = +1 then y = -1.
    EXPECT_EQ(wire.data[1], 1.0f);
    EXPECT_EQ(wire.data[3 * 4 + 1], -1.0f);
    for (int i = 8; i < wire.len / 3; ++i) ASSERT_NEAR(Mirn::length(vertex(wire, i)), 1.0f, 1e-5f) << i;
}

TEST(EmbeddedResources, ControllerMappingIsStableText) {
    const char* db = mirn_rs::resources::game_controller_db();
    EXPECT_EQ(db, mirn_rs::resources::game_controller_db());
    EXPECT_NE(std::strstr(db, "Logitech G29 Driving Force"), nullptr);
    EXPECT_NE(std::strstr(db, "platform:Windows"), nullptr);
    EXPECT_NE(std::strstr(db, "platform:Linux"), nullptr);
}

}  // namespace
