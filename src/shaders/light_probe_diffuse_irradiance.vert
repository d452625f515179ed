// One face of the diffuse irradiance cube: a triangle over the whole face whose fragments learn
// the world direction their texel stands for.
layout(location = 0) in vec3 vertex_pos;

uniform mat4 vp_mat;  // the face's view-projection, as the environment face was drawn with it

out vec3 cube_coord;

void main() {
    // The clip-space point on the near plane (depth 1 with reversed depth) taken back through
    // the face's view-projection: the viewing direction of this point of the face, in world
    // axes (the face views start at the origin, so w only scales it).
    cube_coord = (inverse(vp_mat) * vec4(vertex_pos.xy, 1.0, 1.0)).xyz;
    gl_Position = vec4(vertex_pos, 1.0);
}
