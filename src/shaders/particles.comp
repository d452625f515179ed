// One step of a particle system: every invocation ages one particle, replaces it when it is past
// its lifetime (or on the initial step, which spreads the births over one average lifetime) and
// moves it once born: position by dt x velocity, then attractors, drag and gravity on the
// velocity. Randomness is a hash of the particle index and a per-step value.
//
// Speed on CPU drivers (llvmpipe runs 8 invocations side by side, every branch masked):
// - A storage-buffer load is done lane by lane, each component costing a stalled vector insert;
//   a texel fetch is a plain gather. With PARTICLE_RECORD_TEXELS defined the records are read
//   through `particle_texels`, an RGBA32F buffer texture over the same buffer (four texels per
//   record, fetched before this invocation writes its own record); writes always go to the
//   storage buffer.
// - A uniform is loaded once for all lanes only outside branches and loops; inside one (and
//   after the early return) every use gathers it lane by lane. main() takes the scalar uniforms
//   into `st` first, through held(): an integer OR with a zero the compiler cannot see through,
//   so the copies stay registers instead of being folded back into loads at each use.
// - Only what changes is written: the age every step, position and velocity.xyz, and the rest of
//   a record when it is replaced.
// - Groups of 256 in x walk the buffer in order (the caller dispatches count / 256 + 1 groups).
layout(local_size_x = 256) in;

struct Particle {
    vec4 position;
    vec4 velocity;
    vec4 lifespan;  // x age, y lifetime (seconds)
    vec4 base_color;
};

layout(std430, binding = 0) buffer Particles {
    Particle particles[];
};

#ifdef PARTICLE_RECORD_TEXELS
uniform samplerBuffer particle_texels;
#define READ_RECORD(i, field, texel) texelFetch(particle_texels, int(i) * 4 + (texel))
#else
#define READ_RECORD(i, field, texel) particles[i].field
#endif

uniform int do_init;
uniform int num_particles;
uniform vec3 spawn_point;
uniform float spawn_radius_min;
uniform float spawn_radius_max;
uniform vec4 spawn_color;
uniform float lifetime_average;
uniform float lifetime_variance;
uniform float drag;
uniform float gravity;
uniform float dt;
uniform float random_zero_to_one;
uniform float one_over_num_particles;
uniform float attractor_gravity_factor;
uniform vec4 attractors[5];
uniform int attractor_count;
uniform vec3 initial_speed;
uniform float initial_speed_random_average;
uniform float initial_speed_random_variance;

// The scalar uniforms as main() holds them.
struct Step {
    bool init;
    uint count;
    vec3 spawn_point;
    float spawn_radius_min;
    float spawn_radius_max;
    vec4 spawn_color;
    float lifetime_average;
    float lifetime_variance;
    float drag;
    float gravity;
    float dt;
    float random_zero_to_one;
    float one_over_num_particles;
    float attractor_gravity_factor;
    int attractor_count;
    vec3 initial_speed;
    float initial_speed_random_average;
    float initial_speed_random_variance;
};
Step st;
uint zero;  // 0 for every invocation, not known to the compiler

float held(float x) { return uintBitsToFloat(floatBitsToUint(x) | zero); }
vec3 held(vec3 x) { return uintBitsToFloat(floatBitsToUint(x) | uvec3(zero)); }
vec4 held(vec4 x) { return uintBitsToFloat(floatBitsToUint(x) | uvec4(zero)); }
int held(int x) { return x | int(zero); }

float random(vec2 p) {
    const vec2 K = vec2(23.14069263277926, 2.665144142690225);  // e^pi, 2^sqrt(2)
    return fract(cos(dot(p, K)) * 12345.6789);
}

// A point on the unit sphere (Marsaglia's method); (0, 0, 0) when every try fails.
vec3 sphere(float seed) {
    for (int j = 1; j < 30; ++j) {
        float x1 = random(vec2(st.one_over_num_particles * seed, st.random_zero_to_one * float(j))) * 2.0 - 1.0;
        float x2 = random(vec2(st.one_over_num_particles * seed, st.random_zero_to_one * float(j + 30))) * 2.0 - 1.0;
        float q = x1 * x1 + x2 * x2;
        if (q >= 1.0) continue;
        float r = sqrt(1.0 - q);
        return vec3(2.0 * x1 * r, 2.0 * x2 * r, 1.0 - 2.0 * q);
    }
    return vec3(0.0);
}

void main() {
    uint i = gl_GlobalInvocationID.x;
    zero = i >> 31u;  // no dispatch reaches 2^31 invocations
    st.init = held(do_init) == 1;
    st.count = uint(held(num_particles));
    st.spawn_point = held(spawn_point);
    st.spawn_radius_min = held(spawn_radius_min);
    st.spawn_radius_max = held(spawn_radius_max);
    st.spawn_color = held(spawn_color);
    st.lifetime_average = held(lifetime_average);
    st.lifetime_variance = held(lifetime_variance);
    st.drag = held(drag);
    st.gravity = held(gravity);
    st.dt = held(dt);
    st.random_zero_to_one = held(random_zero_to_one);
    st.one_over_num_particles = held(one_over_num_particles);
    st.attractor_gravity_factor = held(attractor_gravity_factor);
    st.attractor_count = held(attractor_count);
    st.initial_speed = held(initial_speed);
    st.initial_speed_random_average = held(initial_speed_random_average);
    st.initial_speed_random_variance = held(initial_speed_random_variance);
    if (i >= st.count) return;

    vec4 position = READ_RECORD(i, position, 0);
    vec4 velocity = READ_RECORD(i, velocity, 1);
    vec2 life = READ_RECORD(i, lifespan, 2).xy;  // age, lifetime
    if (st.init || life.x > life.y) {
        float a = float(i);
        float radius = st.spawn_radius_min +
                       random(vec2(st.one_over_num_particles * a, st.random_zero_to_one + 5000.0)) *
                           (st.spawn_radius_max - st.spawn_radius_min);
        position = vec4(radius * sphere(a) + st.spawn_point, 1.0);
        float r = random(vec2(st.one_over_num_particles * a, st.random_zero_to_one + 500.0));
        float speed = st.initial_speed_random_average +
                      st.initial_speed_random_average * st.initial_speed_random_variance * (2.0 * r - 1.0);
        velocity = vec4(st.initial_speed + speed * sphere(float(st.count) + a), 1.0);
        float r2 = random(vec2(st.one_over_num_particles * a, st.random_zero_to_one + 5.0));
        if (st.init) {
            life.x = -r2 * st.lifetime_average;
            life.y = 0.0;
        } else {
            life.x = 0.0;
            life.y = st.lifetime_average * (1.0 + st.lifetime_variance * (2.0 * r2 - 1.0));
        }
        particles[i].base_color = st.spawn_color;
        particles[i].lifespan.y = life.y;
        particles[i].velocity.w = 1.0;
    }
    life.x += st.dt;
    if (life.x > 0.0) {
        position += st.dt * velocity;
        for (int k = 0; k < st.attractor_count; ++k) {
            if (attractors[k].w == 0.0) continue;  // an empty slot exerts no force
            vec3 v = position.xyz - attractors[k].xyz;
            float len = length(v);
            if (len < 1e-6) continue;  // at the attractor: no direction
            velocity.xyz -= st.dt * (v / len) * attractors[k].w / pow(len, st.attractor_gravity_factor);
        }
        velocity.xyz -= st.drag * st.dt * velocity.xyz;
        velocity.y -= st.gravity * st.dt;
    }
    particles[i].lifespan.x = life.x;
    particles[i].position = position;
    particles[i].velocity.xyz = velocity.xyz;
}
