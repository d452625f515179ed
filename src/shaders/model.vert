// An OBJ model: clip-space position, also handed on for the flat shading of the fragment stage.
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 tex_coord;

uniform mat4 mvp;

out vec4 clip_position;
out vec2 uv;

void main() {
    clip_position = mvp * vec4(position, 1.0);
    uv = tex_coord;
    gl_Position = clip_position;
}
