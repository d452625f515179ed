// Cylindrical output: each pixel of the view rectangle shows the cube map along its direction on
// a cylinder around the camera. Columns are equal azimuth steps across horizontal_angle_deg,
// centred on the camera's forward direction; rows a flat vertical mapping spanning
// vertical_angle_deg over the rectangle's height. The cube map holds the camera-frame direction
// d at (d.x, -d.y, -d.z).
uniform samplerCube cube_tex;
uniform float vertical_angle_deg;
uniform float horizontal_angle_deg;
uniform vec2 output_tex_size;    // rectangle width, height (pixels)
uniform vec2 output_tex_offset;  // rectangle's lower-left corner in the window (pixels)

out vec4 frag_color;

const float PI = 3.14159;

void main() {
    vec2 t = floor(gl_FragCoord.xy - output_tex_offset);  // ty grows upwards
    float w = output_tex_size.x;
    float h = output_tex_size.y;
    float a = ((t.x / w) * horizontal_angle_deg - horizontal_angle_deg * 0.5) * PI / 180.0;
    float e = atan(t.y - h * 0.5, (h * 0.5) / tan(vertical_angle_deg * 0.5 * PI / 180.0));
    vec3 lookup = vec3(cos(e) * sin(a), -sin(e), cos(e) * cos(a));
    frag_color = vec4(texture(cube_tex, lookup).rgb, 1.0);
}
