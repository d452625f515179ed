// A text's coverage bitmap (red channel of tex, row 0 at the top) turned into its RGBA picture.
// pre_render 1: the coverage in every channel, the input of the glow blur. Otherwise the text
// colour with the coverage as alpha, or with glow_size > 0 the text over the blurred coverage
// (blur_tex) in the glow colour. The colour is not premultiplied.
in vec2 uv;

uniform sampler2D tex;
uniform sampler2D blur_tex;
uniform vec4 text_color;
uniform vec4 glow_color;
uniform int pre_render;
uniform int glow_size;

layout(location = 0) out vec4 frag_color;

void main() {
    float i = texture(tex, vec2(uv.x, 1.0 - uv.y)).r;
    if (pre_render == 1) {
        frag_color = vec4(i);
    } else if (glow_size > 0) {
        float g = texture(blur_tex, uv).r;
        frag_color = vec4(mix(text_color.rgb, glow_color.rgb, 1.0 - i),
                          mix(i * text_color.a, g * glow_color.a * text_color.a, 1.0 - i));
    } else {
        frag_color = vec4(text_color.rgb, i * text_color.a);
    }
}
