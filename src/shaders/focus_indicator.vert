// The orbit camera's focus cross, placed at focus_pos.
layout(location = 0) in vec3 position;

uniform mat4 mvp;
uniform vec3 focus_pos;

void main() {
    gl_Position = mvp * vec4(position + focus_pos, 1.0);
}
