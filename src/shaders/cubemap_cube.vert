// The sky cube around the viewer; y and z are negated to look up the faces as they were rendered.
layout(location = 0) in vec3 position;

uniform mat4 mvp;

out vec3 direction;

void main() {
    direction = vec3(position.x, -position.y, -position.z);
    gl_Position = mvp * vec4(position, 1.0);
}
