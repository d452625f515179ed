// Diffuse irradiance of the environment cube around one direction: a fixed grid over the
// hemisphere, each sample weighted by cos(theta) (Lambert) times sin(theta) (the solid angle of
// a ring at theta). The grid is coarse on purpose (52 lookups per texel of a 32 x 32 face): a
// uniform environment of radiance L comes out as about 0.68 L.
in vec3 cube_coord;

uniform samplerCube environment_cube_tex;

out vec4 frag_color;

const float PI = 3.14159;

void main() {
    vec3 world = normalize(cube_coord);
    // The cubes store a world direction (x, y, z) at the lookup direction (x, -y, -z).
    vec3 n = vec3(world.x, -world.y, -world.z);
    // Any tangent frame will do (the grid goes all the way round); away from the poles Y.
    vec3 axis = abs(n.y) < 0.999 ? vec3(0.0, 1.0, 0.0) : vec3(0.0, 0.0, 1.0);
    vec3 right = normalize(cross(axis, n));
    vec3 up = cross(n, right);

    float delta = (PI - 0.001) / 6.0;
    vec3 sum = vec3(0.0);
    float samples = 0.0;
    for (float phi = 0.0; phi <= 2.0 * PI; phi += delta) {
        for (float theta = 0.0; theta <= 0.5 * PI; theta += delta) {
            vec3 dir = sin(theta) * cos(phi) * right + sin(theta) * sin(phi) * up + cos(theta) * n;
            sum += texture(environment_cube_tex, dir).rgb * cos(theta) * sin(theta);
            samples += 1.0;
        }
    }
    frag_color = vec4(PI * sum / samples, 1.0);
}
