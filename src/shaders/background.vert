// The procedural sky: a quad over the whole target; each fragment learns its direction on the
// cube face being rendered through quad_to_cube_coord_mat.
layout(location = 0) in vec3 position;

uniform mat4 quad_to_cube_coord_mat;

out vec3 cube_coord;

void main() {
    cube_coord = (quad_to_cube_coord_mat * vec4(position, 1.0)).xyz;
    gl_Position = vec4(position.xy, 0.5, 1.0);
}
