// Bytes A R G B uploaded as an RGBA texture: the texel's (r, g, b, a) are A, R, G, B.
uniform sampler2D tex;
out vec4 frag_color;

void main() { frag_color = texelFetch(tex, ivec2(gl_FragCoord.xy), 0).gbar; }
