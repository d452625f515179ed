// Premultiplied colour (blend ONE, ONE_MINUS_SRC_ALPHA), cropped to a circle of radius
// circularCrop around the picture's centre (in texture coordinates; 1.0 keeps every texel).
in vec2 uv;

uniform sampler2D tex;
uniform float circularCrop;

out vec4 frag_color;

void main() {
    if (distance(uv, vec2(0.5)) > circularCrop) discard;
    vec4 c = texture(tex, uv);
    frag_color = vec4(c.rgb * c.a, c.a);
}
