// The frame around a flat image: the image rectangle (2 wide, 2a high) grown by `border` on
// every side. f is a coordinate in which the image edge lies at |f.x| = 1 and |f.y| = 1.
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 tex_coord;

uniform mat4 mvp;
uniform vec2 imageSize;
uniform float border;

out vec2 f;

void main() {
    float a = imageSize.y / imageSize.x;
    f = vec2((2.0 * tex_coord.x - 1.0) * (1.0 + border), (2.0 * tex_coord.y - 1.0) * (1.0 + border / a));
    gl_Position = mvp * vec4(position * vec3(1.0 + border, a + border, 1.0), 1.0);
}
