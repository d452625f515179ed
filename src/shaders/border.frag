// Coverage of the frame: 0 inside the image up to 1 at the outer edge, on both axes in the same
// absolute units; soft towards the outside by the anti-aliasing percentage.
in vec2 f;

uniform vec2 imageSize;
uniform float border;
uniform vec4 border_color;
uniform float antialiasing;
uniform int round_corners;

layout(location = 0) out vec4 color;

void main() {
    float a = imageSize.y / imageSize.x;
    float x = max(0.0, (abs(f.x) - 1.0) / border);
    float y = max(0.0, (abs(f.y) - 1.0) / (border / a));
    float d = round_corners == 1 ? x * x + y * y : max(x, y);
    if (d >= 1.0) discard;
    // Negative between d = 0.99 and 1: no contribution there, whatever the target format.
    float c = clamp(min(1.0, (100.0 - antialiasing * 0.99) * (0.99 - d)), 0.0, 1.0);
    color = vec4(border_color.rgb * border_color.a * c, border_color.a * c);
}
