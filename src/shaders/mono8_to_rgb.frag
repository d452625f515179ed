// 8-bit grey, shown grey (color_mode 0) or through the heat map (1): black, purple, orange,
// light yellow, white at 0, 1/4, 1/2, 3/4 and 1.
uniform sampler2D tex;
uniform int color_mode;
out vec4 frag_color;

void main() {
    float s = texelFetch(tex, ivec2(gl_FragCoord.xy), 0).r;
    if (color_mode != 1) {
        frag_color = vec4(vec3(s), 1.0);
        return;
    }
    vec3 stops[5] = vec3[5](vec3(0.0), vec3(141.0 / 255.0, 0.0, 159.0 / 255.0), vec3(1.0, 190.0 / 255.0, 0.0),
                            vec3(1.0, 1.0, 0.5), vec3(1.0));
    float x = clamp(s, 0.0, 1.0) * 4.0;
    int i = min(int(x), 3);
    frag_color = vec4(mix(stops[i], stops[i + 1], x - float(i)), 1.0);
}
