// Immediate drawing with a plug-in's fragment function, inserted in place of the marker line
// below; it defines vec4 frag(Params params). The result is written premultiplied.
in vec4 fragment_pos;
in vec2 fragment_uv;
in vec4 fragment_color;

layout(location = 0) out vec4 color;

uniform sampler2D tex;
uniform int use_tex;
uniform sampler2D back_tex;
uniform int use_back_tex;
uniform vec4 tint;
uniform float time;

struct Params {
    vec4 tint;
    vec4 vertex_color;
    vec4 texture_color;
    vec4 back_color;
    vec3 pos;
    vec2 uv;
    float time;
};

%CODE%

void main() {
    vec3 pos = fragment_pos.xyz / fragment_pos.w;
    vec4 texture_color = vec4(1.0);
    if (use_tex == 1) {
        texture_color = texture(tex, fragment_uv);
    }
    vec4 back_color = vec4(1.0);
    if (use_back_tex == 1) {
        back_color = texture(back_tex, 0.5 * pos.xy + 0.5);
    }
    vec4 c = frag(Params(tint, fragment_color, texture_color, back_color, pos, fragment_uv, time));
    color = vec4(c.rgb * c.a, c.a);
}
