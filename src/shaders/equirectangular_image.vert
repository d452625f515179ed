// An equirectangular picture on the inside of a sphere: the fragment gets the object-space point.
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 tex_coord;

uniform mat4 mvp;

out vec3 sphere_point;

void main() {
    sphere_point = position;
    gl_Position = mvp * vec4(position, 1.0);
}
