// A picture on the unit quad in the scene, kept at its aspect: the quad's x spans the picture's
// width, its y is scaled by height / width.
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 tex_coord;

uniform mat4 mvp;
uniform vec2 imageSize;

out vec2 uv;

void main() {
    uv = tex_coord;
    gl_Position = mvp * vec4(position.x, position.y * imageSize.y / imageSize.x, position.z, 1.0);
}
