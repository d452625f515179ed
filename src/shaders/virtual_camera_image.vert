// A virtual camera's picture on the unit quad in the scene, kept at its aspect at one quad width.
// Its texture holds the top of the view in row 0, so the quad's top samples row 0.
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 tex_coord;

uniform mat4 mvp;
uniform vec2 imageSize;

out vec2 uv;

void main() {
    uv = vec2(tex_coord.x, 1.0 - tex_coord.y);
    gl_Position = mvp * vec4(position.x, position.y * imageSize.y / imageSize.x, position.z, 1.0);
}
