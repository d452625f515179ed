// A picture with straight alpha written as premultiplied colour (blend ONE, ONE_MINUS_SRC_ALPHA);
// fully transparent texels are discarded and write no depth.
in vec2 uv;

uniform sampler2D tex;

out vec4 frag_color;

void main() {
    vec4 c = texture(tex, uv);
    if (c.a == 0.0) discard;
    frag_color = vec4(c.rgb * c.a, c.a);
}
