// Stitched video: the geometry's vertex, pushed out by the depth map and the manual adjustment,
// and its position in the frame of every camera (which looks along -Z).
#define K_NO 5
#define M_PI 3.1415927

layout(location = 0) in vec3 vertex_pos;  // a unit direction for the sphere and depth meshes

uniform mat4 mvp;
uniform mat4 mesh_transform;
uniform mat4 video_view_projection_matrices[VIDEO_NO];
uniform int enable_depth;
uniform sampler2D depth_texture;
uniform int enable_manual_adjustment;
uniform sampler2D manual_adjustment_texture;

// With SPHERE_RAYS the fragment stage finds each pixel's point itself (video_cube_rgb.frag): the
// cameras' positions and the world position are not passed on.
#ifndef SPHERE_RAYS
#define SPHERE_RAYS 0
#endif
#if !SPHERE_RAYS
out vec3 camera_position[VIDEO_NO];
#endif
// The program has world_matrix where this stage passes the world position on or the fragment
// stage takes the cube's place for space sharing; the cube sets it by the same rule
// (VideoCube::setUniforms).
#define WORLD_POSITION ((USE_SPACE_SHARING || STITCH_ZONE_ADJUSTMENTS > 0) && !SPHERE_RAYS)
#if WORLD_POSITION
uniform mat4 world_matrix;
out vec3 world_position;
#endif
out vec2 equirect_uv;

void main() {
    // u = 0.5 straight ahead (-z), 0.75 towards +x; v = 0 straight down.
    vec3 p = vertex_pos;
    float u = -atan(-p.x, -p.z) / (2.0 * M_PI) + 0.5;
    float v = 1.0 - acos(clamp(p.y, -1.0, 1.0)) / M_PI;
    equirect_uv = vec2(u, v);

    float depth = 1.0;
    if (enable_depth == 1) depth = textureLod(depth_texture, equirect_uv, 0.0).r;
    vec4 model = mesh_transform * vec4(vertex_pos * depth, 1.0);
    if (enable_manual_adjustment == 1) {
        // Red: a radius; green: how much of it replaces the computed position. Cell i of the map
        // holds the value of u = i / width, so the lookup moves half a cell to land on texel
        // centres; the map goes round horizontally.
        vec2 cell = equirect_uv + vec2(0.5) / vec2(textureSize(manual_adjustment_texture, 0));
        cell.x = fract(cell.x);
        vec4 a = textureLod(manual_adjustment_texture, cell, 0.0);
        model = mix(model, vec4(vertex_pos * a.r, 1.0), a.g);
    }
#if !SPHERE_RAYS
#for($i, 0, VIDEO_NO)
    camera_position[$i] = (video_view_projection_matrices[$i] * model).xyz;
#endfor
#endif
    gl_Position = mvp * model;
#if WORLD_POSITION
    world_position = (world_matrix * model).xyz;
#endif
}
