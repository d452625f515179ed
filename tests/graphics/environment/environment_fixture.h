#pragma once
// Render tests of the environment cube and the light probe: a GL context on the test thread
// (which plays the render thread) with the program's depth conventions, an engine holding only
// the mesh and shader factories and an uninitialised background, test entities that draw plain
// geometry with a program of the test's own, and reads of cube texels by world direction.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glad/gl.h>

#include "camera/camera.h"
#include "engine/engine.h"
#include "engine/engine_config.h"
#include "entity/entity.h"
#include "graphics/gl/global.h"
#include "graphics/texture/texture.h"
#include "math/mat4.h"
#include "support/gl_test_context.h"
#include "utils/thread.h"

namespace Mirn::TestUtil {

using Rgba = std::array<int, 4>;

// A program that colours geometry either with one colour or, with `octants`, by the signs of the
// world position: red for x >= 0, green for y >= 0, blue for z >= 0.
class PaintProgram {
public:
    PaintProgram() {
        const char* vert = R"(#version 450
layout(location = 0) in vec3 position;
uniform mat4 mvp;
uniform mat4 model;
out vec3 world;
void main() {
    world = (model * vec4(position, 1.0)).xyz;
    gl_Position = mvp * vec4(position, 1.0);
})";
        const char* frag = R"(#version 450
in vec3 world;
uniform vec3 colour;
uniform int octants;
out vec4 frag_color;
void main() {
    frag_color = octants == 1 ? vec4(step(vec3(0.0), world), 1.0) : vec4(colour, 1.0);
})";
        program_ = glCreateProgram();
        const GLuint v = compile(GL_VERTEX_SHADER, vert);
        const GLuint f = compile(GL_FRAGMENT_SHADER, frag);
        glAttachShader(program_, v);
        glAttachShader(program_, f);
        glLinkProgram(program_);
        glDeleteShader(v);
        glDeleteShader(f);
        GLint linked = 0;
        glGetProgramiv(program_, GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, GL_TRUE);
    }
    ~PaintProgram() { glDeleteProgram(program_); }
    GLuint id() const { return program_; }

private:
    static GLuint compile(GLenum kind, const char* source) {
        const GLuint s = glCreateShader(kind);
        glShaderSource(s, 1, &source, nullptr);
        glCompileShader(s);
        GLint ok = 0;
        glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
        EXPECT_EQ(ok, GL_TRUE);
        return s;
    }
    GLuint program_ = 0;
};

// Triangles in the entity's model space.
inline void push_quad(std::vector<float>& out, Vec3 a, Vec3 b, Vec3 c, Vec3 d) {
    for (const Vec3& p : {a, b, c, a, c, d}) {
        out.push_back(p.x);
        out.push_back(p.y);
        out.push_back(p.z);
    }
}

// The six sides of the box |x|, |y|, |z| <= h around the origin.
inline std::vector<float> box_triangles(float h) {
    std::vector<float> t;
    push_quad(t, {h, -h, -h}, {h, h, -h}, {h, h, h}, {h, -h, h});
    push_quad(t, {-h, -h, -h}, {-h, h, -h}, {-h, h, h}, {-h, -h, h});
    push_quad(t, {-h, h, -h}, {h, h, -h}, {h, h, h}, {-h, h, h});
    push_quad(t, {-h, -h, -h}, {h, -h, -h}, {h, -h, h}, {-h, -h, h});
    push_quad(t, {-h, -h, h}, {h, -h, h}, {h, h, h}, {-h, h, h});
    push_quad(t, {-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h});
    return t;
}

// The square of side 2h whose centre is `centre` and whose normal is the axis `axis` (0, 1, 2).
inline std::vector<float> square_triangles(Vec3 centre, int axis, float h) {
    auto at = [&](float u, float v) {
        Vec3 p = centre;
        float* c[3] = {&p.x, &p.y, &p.z};
        *c[(axis + 1) % 3] += u;
        *c[(axis + 2) % 3] += v;
        return p;
    };
    std::vector<float> t;
    push_quad(t, at(-h, -h), at(h, -h), at(h, h), at(-h, h));
    return t;
}

// An entity that draws its triangles and remembers how it was drawn.
class PaintEntity final : public Entity {
public:
    PaintEntity(Engine* engine, const PaintProgram& program, std::vector<float> triangles, Vec3 colour,
                bool octants = false)
        : Entity(engine, nullptr), program_(program), colour_(colour), octants_(octants) {
        vertices_ = static_cast<GLsizei>(triangles.size() / 3);
        glCreateBuffers(1, &buffer_);
        glNamedBufferData(buffer_, static_cast<GLsizeiptr>(triangles.size() * sizeof(float)), triangles.data(),
                          GL_STATIC_DRAW);
        glCreateVertexArrays(1, &vao_);
        glVertexArrayVertexBuffer(vao_, 0, buffer_, 0, 3 * sizeof(float));
        glEnableVertexArrayAttrib(vao_, 0);
        glVertexArrayAttribFormat(vao_, 0, 3, GL_FLOAT, GL_FALSE, 0);
        glVertexArrayAttribBinding(vao_, 0, 0);
    }
    ~PaintEntity() override {
        glDeleteVertexArrays(1, &vao_);
        glDeleteBuffers(1, &buffer_);
    }

    void doDraw(DrawContext* context, const Mat4& model, const Mat4& viewProjection) override {
        ++draws;
        lastContext = *context;
        cameraTransform = context->camera != nullptr ? context->camera->getTransform() : Mat4{};
        if (onDraw) onDraw();
        glUseProgram(program_.id());
        const Mat4 mvp = mat4_mul(viewProjection, model);
        glUniformMatrix4fv(glGetUniformLocation(program_.id(), "mvp"), 1, GL_FALSE, mvp.m);
        glUniformMatrix4fv(glGetUniformLocation(program_.id(), "model"), 1, GL_FALSE, model.m);
        glUniform3f(glGetUniformLocation(program_.id(), "colour"), colour_.x, colour_.y, colour_.z);
        glUniform1i(glGetUniformLocation(program_.id(), "octants"), octants_ ? 1 : 0);
        glBindVertexArray(vao_);
        glDrawArrays(GL_TRIANGLES, 0, vertices_);
        glBindVertexArray(0);
        glUseProgram(0);
    }

    int draws = 0;
    DrawContext lastContext;
    Mat4 cameraTransform;
    std::function<void()> onDraw;

private:
    const PaintProgram& program_;
    Vec3 colour_;
    bool octants_ = false;
    GLuint buffer_ = 0;
    GLuint vao_ = 0;
    GLsizei vertices_ = 0;
};

// The texel of a cube texture that a lookup of the world direction d finds: the cubes keep
// (x, y, z) at the cube-map direction (x, -y, -z), whose face and texel follow the major-axis
// table of OpenGL cube-map sampling (layers +X, -X, +Y, -Y, +Z, -Z).
inline Rgba cube_texel(const Texture& cube, Vec3 d) {
    const float rx = d.x, ry = -d.y, rz = -d.z;
    const float ax = std::fabs(rx), ay = std::fabs(ry), az = std::fabs(rz);
    int layer = 0;
    float sc = 0, tc = 0, ma = 0;
    if (ax >= ay && ax >= az) {
        layer = rx > 0 ? 0 : 1;
        sc = rx > 0 ? -rz : rz;
        tc = -ry;
        ma = ax;
    } else if (ay >= az) {
        layer = ry > 0 ? 2 : 3;
        sc = rx;
        tc = ry > 0 ? rz : -rz;
        ma = ay;
    } else {
        layer = rz > 0 ? 4 : 5;
        sc = rz > 0 ? rx : -rx;
        tc = -ry;
        ma = az;
    }
    const int n = cube.width();
    const int x = std::min(n - 1, static_cast<int>((sc / ma + 1.0f) * 0.5f * n));
    const int y = std::min(n - 1, static_cast<int>((tc / ma + 1.0f) * 0.5f * n));
    uint8_t p[4] = {};
    glFinish();
    glGetTextureSubImage(cube.id(), 0, x, y, layer, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4, p);
    return Rgba{p[0], p[1], p[2], p[3]};
}

inline std::string to_text(const Rgba& c) {
    return std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + "," +
           std::to_string(c[3]);
}

// World directions of the six face centres.
inline const std::array<Vec3, 6>& axis_directions() {
    static const std::array<Vec3, 6> axes = {Vec3{1, 0, 0}, Vec3{-1, 0, 0}, Vec3{0, 1, 0},
                                             Vec3{0, -1, 0}, Vec3{0, 0, 1}, Vec3{0, 0, -1}};
    return axes;
}

class EnvironmentRenderTest : public testing::Test {
protected:
    void SetUp() override {
        if (get_thread_role() != kThreadRender) set_thread_info("test render", kThreadRender);
        gl_ = std::make_unique<GlTestContext>(16, 16);
        ASSERT_TRUE(gl_->ok()) << gl_->error();
        // The render thread's conventions: reversed depth, cleared to 0, greater wins.
        set_depth_test(true);
        set_seamless_cubemap(true);
        set_clip_control(ClipOrigin::LowerLeft, ClipDepth::ZeroToOne);
        set_clear_depth(0.0f);
        set_depth_func(DepthFunc::Greater);
        EngineConfig config;
        config.services.meshFactory = config.services.shaderFactory = true;
        config.services.cubemapBackground = true;  // drawn only once initialised
        engine_ = Engine::New::createWith(config);
        program_ = std::make_unique<PaintProgram>();
    }

    void TearDown() override {
        program_.reset();
        engine_ = Engine();
        gl_.reset();
    }

    std::unique_ptr<PaintEntity> paint(std::vector<float> triangles, Vec3 colour, bool octants = false) {
        return std::make_unique<PaintEntity>(&engine_, *program_, std::move(triangles), colour, octants);
    }

    std::unique_ptr<GlTestContext> gl_;
    Engine engine_;
    std::unique_ptr<PaintProgram> program_;
};

}  // namespace Mirn::TestUtil
