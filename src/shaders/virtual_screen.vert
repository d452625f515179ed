// A flat or curved screen in the scene: 2 aw wide and 2 ah high in entity units, keeping the
// cropped picture's aspect (a curved screen keeps its circular section).
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 tex_coord;

uniform mat4 mvp;
uniform vec2 imageSize;
uniform vec2 screenSize;
uniform float crop_left;
uniform float crop_right;
uniform float crop_up;
uniform float crop_down;

out vec2 mesh_uv;

void main() {
    float aw = imageSize.x / imageSize.y * (1.0 - crop_left - crop_right);
    float ah = 1.0 - crop_up - crop_down;
    mesh_uv = tex_coord;
    gl_Position = mvp * vec4(position * vec3(aw, ah * screenSize.x / screenSize.y, aw), 1.0);
}
