// Immediate drawing: vertex colour (straight alpha) times the texture when there is one, times
// the tint, written premultiplied (blending is one, one minus source alpha).
in vec2 fragment_uv;
in vec4 fragment_color;

uniform sampler2D tex;
uniform int use_tex;
uniform vec4 tint;

layout(location = 0) out vec4 color;

void main() {
    vec4 c = fragment_color;
    if (use_tex == 1) {
        c *= texture(tex, fragment_uv);
    }
    c *= tint;
    color = vec4(c.rgb * c.a, c.a);
}
