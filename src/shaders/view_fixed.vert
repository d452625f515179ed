// A flat video fixed in pixel coordinates of the view: `size` pixels (less the crop) with the
// top-left corner at `top_left_corner`, turned about its centre (positive angles clockwise on
// the screen) and optionally mirrored.
layout(location = 0) in vec3 position;

uniform vec2 view_port_origin;
uniform vec2 view_port_size;
uniform vec2 top_left_corner;
uniform vec2 size;
uniform float rotation;
uniform int flip;
uniform float crop_left;
uniform float crop_right;
uniform float crop_up;
uniform float crop_down;

out vec2 uv;

void main() {
    vec2 p = position.xy;
    if (flip == 1) p.x = -p.x;
    vec2 t = p * 0.5 + 0.5;
    uv = vec2(t.x * (1.0 - crop_right - crop_left) + crop_left, t.y * (1.0 - crop_up - crop_down) + crop_up);
    vec2 rect = size * vec2(1.0 - crop_left - crop_right, 1.0 - crop_up - crop_down);
    // Pixels, y down, relative to the rectangle's centre.
    vec2 pixel = 0.5 * (p + 1.0) * rect - 0.5 * rect;
    pixel = vec2(pixel.x * cos(rotation) - pixel.y * sin(rotation), pixel.x * sin(rotation) + pixel.y * cos(rotation));
    pixel += 0.5 * rect;
    vec2 n = pixel / view_port_size + (top_left_corner - view_port_origin) / view_port_size;
    vec2 ndc = n * 2.0 - 1.0;
    gl_Position = vec4(ndc.x, -ndc.y, 0.0, 1.0);
}
