// 16-bit grey through the window low_cut..high_cut (an empty window is a step at high_cut).
uniform sampler2D tex;
uniform float low_cut;
uniform float high_cut;
out vec4 frag_color;

void main() {
    float s = texelFetch(tex, ivec2(gl_FragCoord.xy), 0).r;
    float range = high_cut - low_cut;
    float g = range > 0.0 ? clamp((s - low_cut) / range, 0.0, 1.0) : (s >= high_cut ? 1.0 : 0.0);
    frag_color = vec4(vec3(g), 1.0);
}
