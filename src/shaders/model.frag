// Opaque texel colour plus a flat, unclamped diffuse term from a fixed light at (1, 0, 1) in clip
// space: the face normal comes from the screen-space derivatives of the clip-space position, so
// the file's vertex normals are not needed. Faces towards the light brighten by up to 0.5, faces
// away darken by up to 0.5.
in vec4 clip_position;
in vec2 uv;

uniform sampler2D tex;

out vec4 frag_color;

void main() {
    vec3 p = clip_position.xyz;
    vec3 n = normalize(cross(dFdx(p), dFdy(p)));
    vec3 l = normalize(vec3(1.0, 0.0, 1.0) - p);
    float d = dot(n, l) / 2.0;
    frag_color = vec4(texture(tex, uv).rgb + d, 1.0);
}
