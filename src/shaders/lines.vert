// Lines and flat geometry in one colour, placed by a model-view-projection matrix.
layout(location = 0) in vec3 position;

uniform mat4 mvp;

void main() {
    gl_Position = mvp * vec4(position, 1.0);
}
