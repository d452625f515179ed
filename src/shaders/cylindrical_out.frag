// The cube as a cylindrical panorama of horizontal_angle_deg x vertical_angle_deg: yaw linear
// across u, pitch through a flat projection along v (the centre looks along cube-map +Z).
in vec2 uv;

uniform samplerCube cube_tex;
uniform float horizontal_angle_deg;
uniform float vertical_angle_deg;

out vec4 frag_color;

const float PI = 3.14159;

void main() {
    float yaw = (uv.x * horizontal_angle_deg - 0.5 * horizontal_angle_deg) * PI / 180.0;
    float pitch = atan(uv.y - 0.5, 0.5 / tan(0.5 * vertical_angle_deg * PI / 180.0)) + PI;
    // (0, 0, -1) turned by pitch about X, then by yaw about Y.
    vec3 d = vec3(0.0, sin(pitch), -cos(pitch));
    d = vec3(d.x * cos(yaw) + d.z * sin(yaw), d.y, -d.x * sin(yaw) + d.z * cos(yaw));
    frag_color = texture(cube_tex, d);
}
