/* A plug-in whose entity marks its own origin in every view it is drawn into, with GL calls of
 * its own, as a plug-in that lights or sizes in view space does: the origin goes to view space
 * with the draw record's model_view alone, a square facing the viewer is laid out there (half
 * side VIEW_MARKER_HALF view units, turned by VIEW_MARKER_TURN_DEGREES about the line of sight)
 * and its corners go to clip space with the record's projection alone; it is filled with the
 * colour (1, 0, 1) without the depth test. A view whose two matrices are what their names say
 * shows a square around the point where the origin lies; a view that hands over the world matrix
 * as model_view shows it elsewhere, or edge on (nothing). Each draw counts in
 * "test_view_marker_draws".
 *
 * The entity type VIEW_MARKER_ENTITY loads its GL functions through the host's gl_loader. A build
 * with VIEW_MARKER_OWN_GL_ENTITY registers a second type that never asks the host: it opens the
 * system's libGL and loads every function with glXGetProcAddressARB, as glad, GLEW or libepoxy do
 * for a plug-in built with them. Both draw the same square. */
#include <dlfcn.h>
#include <math.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "plugin_api/mirn_plugin_api.h"
#include "test_plugin.h"

/* The build with VIEW_MARKER_TURNED: a larger square turned by 30 degrees, whose edges cross the
 * pixels at every phase (the pictures of multisampled views), in both types. */
#if VIEW_MARKER_TURNED
#define VIEW_MARKER_HALF 0.5f
#define VIEW_MARKER_TURN_DEGREES 30.0f
#define VIEW_MARKER_ENTITY TEST_TURNED_SQUARE_ENTITY
#define VIEW_MARKER_NAME "Turned Square"
#define VIEW_MARKER_OWN_GL_ENTITY TEST_TURNED_SQUARE_OWN_GL_ENTITY
#else
#define VIEW_MARKER_HALF 0.2f
#define VIEW_MARKER_TURN_DEGREES 0.0f
#define VIEW_MARKER_ENTITY TEST_VIEW_MARKER_ENTITY
#define VIEW_MARKER_NAME "View Marker"
#endif

typedef unsigned int GLuint;
typedef int GLint;
typedef unsigned int GLenum;
typedef int GLsizei;
typedef char GLchar;
typedef void* (*GlLoader)(const char*);
typedef GlLoader (*GlLoaderFn)(void);

static struct {
    GLuint (*CreateShader)(GLenum);
    void (*ShaderSource)(GLuint, GLsizei, const GLchar* const*, const GLint*);
    void (*CompileShader)(GLuint);
    GLuint (*CreateProgram)(void);
    void (*AttachShader)(GLuint, GLuint);
    void (*LinkProgram)(GLuint);
    void (*DeleteShader)(GLuint);
    void (*UseProgram)(GLuint);
    GLint (*GetUniformLocation)(GLuint, const GLchar*);
    void (*Uniform4fv)(GLint, GLsizei, const float*);
    void (*GenVertexArrays)(GLsizei, GLuint*);
    void (*BindVertexArray)(GLuint);
    void (*Disable)(GLenum);
    void (*DrawArrays)(GLenum, GLint, GLsizei);
} gl;

static GLuint program = 0, vao = 0;
static int32_t draws = 0;

MIRN_PLUGIN_EXPORT int32_t test_view_marker_draws(void) { return draws; }

static const char* kVertex =
    "#version 450\n"
    "uniform vec4 corners[4];\n"
    "void main() { gl_Position = corners[gl_VertexID]; }\n";
static const char* kFragment =
    "#version 450\n"
    "out vec4 colour;\n"
    "void main() { colour = vec4(1.0, 0.0, 1.0, 1.0); }\n";

/* The functions, loaded by `load`, and the program; false when a function is missing. */
static int load_gl(GlLoader load) {
    if (program != 0) return 1;
    if (load == NULL) return 0;
#define LOAD(name) *(void**)(&gl.name) = load("gl" #name)
    LOAD(CreateShader);
    LOAD(ShaderSource);
    LOAD(CompileShader);
    LOAD(CreateProgram);
    LOAD(AttachShader);
    LOAD(LinkProgram);
    LOAD(DeleteShader);
    LOAD(UseProgram);
    LOAD(GetUniformLocation);
    LOAD(Uniform4fv);
    LOAD(GenVertexArrays);
    LOAD(BindVertexArray);
    LOAD(Disable);
    LOAD(DrawArrays);
#undef LOAD
    if (gl.CreateShader == NULL || gl.DrawArrays == NULL || gl.Disable == NULL) return 0;
    const GLuint vertex = gl.CreateShader(0x8B31 /* GL_VERTEX_SHADER */);
    gl.ShaderSource(vertex, 1, &kVertex, NULL);
    gl.CompileShader(vertex);
    const GLuint fragment = gl.CreateShader(0x8B30 /* GL_FRAGMENT_SHADER */);
    gl.ShaderSource(fragment, 1, &kFragment, NULL);
    gl.CompileShader(fragment);
    program = gl.CreateProgram();
    gl.AttachShader(program, vertex);
    gl.AttachShader(program, fragment);
    gl.LinkProgram(program);
    gl.DeleteShader(vertex);
    gl.DeleteShader(fragment);
    gl.GenVertexArrays(1, &vao);
    return 1;
}

/* m x (x, y, z, 1), column-major. */
static void apply(const float* m, const float v[3], float out[4]) {
    for (int r = 0; r < 4; ++r) out[r] = m[r] * v[0] + m[4 + r] * v[1] + m[8 + r] * v[2] + m[12 + r];
}

static void draw_square(const MirnPluginDrawParams* p) {
    const float origin[3] = {0, 0, 0};
    float eye[4];
    apply(p->model_view, origin, eye);
    float corners[16];
    const float offsets[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    const float turn = VIEW_MARKER_TURN_DEGREES * 3.14159265f / 180.0f;
    const float c = cosf(turn), s = sinf(turn);
    for (int i = 0; i < 4; ++i) {
        const float x = (c * offsets[i][0] - s * offsets[i][1]) * VIEW_MARKER_HALF;
        const float y = (s * offsets[i][0] + c * offsets[i][1]) * VIEW_MARKER_HALF;
        const float corner[3] = {eye[0] + x, eye[1] + y, eye[2]};
        apply(p->projection, corner, corners + 4 * i);
    }
    gl.Disable(0x0B71 /* GL_DEPTH_TEST */);
    gl.Disable(0x0B44 /* GL_CULL_FACE */);
    gl.UseProgram(program);
    gl.Uniform4fv(gl.GetUniformLocation(program, "corners"), 4, corners);
    gl.BindVertexArray(vao);
    gl.DrawArrays(0x0005 /* GL_TRIANGLE_STRIP */, 0, 4);
    gl.BindVertexArray(0);
    gl.UseProgram(0);
    draws += 1;
}

static void on_draw(MirnPluginDrawParams* p) {
    if (p->gl_loader == NULL || !load_gl(((GlLoaderFn)p->gl_loader)())) return;
    draw_square(p);
}

#ifdef VIEW_MARKER_OWN_GL_ENTITY
typedef void* (*GlxGetProcAddress)(const unsigned char*);
static GlxGetProcAddress glx_get_proc_address = NULL;

static void* own_loader(const char* name) { return glx_get_proc_address((const unsigned char*)name); }

/* The system's libGL, as a GL loader library opens it; the host's loader is never asked. */
static void on_draw_own_gl(MirnPluginDrawParams* p) {
    if (glx_get_proc_address == NULL) {
        void* libgl = dlopen("libGL.so.1", RTLD_LAZY | RTLD_LOCAL);
        if (libgl == NULL) return;
        *(void**)(&glx_get_proc_address) = dlsym(libgl, "glXGetProcAddressARB");
        if (glx_get_proc_address == NULL) return;
    }
    if (!load_gl(own_loader)) return;
    draw_square(p);
}
#endif

MIRN_PLUGIN_EXPORT int32_t mirn_plugin_version(void) { return MIRN_PLUGIN_API_VERSION; }

MIRN_PLUGIN_EXPORT void mirn_plugin_register(const MirnPluginRegisterApi* api, MirnPluginGlobalFunctions_s* globals) {
    (void)globals;
    MirnPluginRegistration r;
    memset(&r, 0, sizeof r);
    strcpy(r.uuid, VIEW_MARKER_ENTITY);
    strcpy(r.name, VIEW_MARKER_NAME);
    r.draw = on_draw;
    api->register_plugin_entity(&r);
#ifdef VIEW_MARKER_OWN_GL_ENTITY
    memset(&r, 0, sizeof r);
    strcpy(r.uuid, VIEW_MARKER_OWN_GL_ENTITY);
    strcpy(r.name, VIEW_MARKER_NAME " (own GL loader)");
    r.draw = on_draw_own_gl;
    api->register_plugin_entity(&r);
#endif
}
