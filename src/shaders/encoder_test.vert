// The encoder test's sphere around the viewer: the fragment gets the unit-sphere point.
layout(location = 0) in vec3 position;

uniform mat4 mvp;

out vec3 sphere_point;

void main() {
    sphere_point = position;
    gl_Position = mvp * vec4(position, 1.0);
}
