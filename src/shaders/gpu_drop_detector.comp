// Compares a sample of the pixels of two frames: each 8 x 8 work group covers a tile of 256
// columns by 8 rows, each thread 4 pixels of its row at the columns of the current index table,
// so one comparison looks at one pixel in eight. The 8-bit red, green and blue values are XORed;
// one word per tile says whether anything differed (alpha is ignored).
#define PIXELS_PER_THREAD 4
layout(local_size_x = 8, local_size_y = 8) in;

layout(std430, binding = 0) readonly buffer InData {
    int width;
    int height;
};
layout(std430, binding = 1) readonly buffer IndexData {
    uint index[256];
};
layout(std430, binding = 2) writeonly buffer OutData {
    uint diffPixels[];
};

uniform sampler2D img_a;
uniform sampler2D img_b;

shared uint groupDiff;

void main() {
    if (gl_LocalInvocationIndex == 0u) groupDiff = 0u;
    barrier();
    ivec2 group = ivec2(gl_WorkGroupID.xy);
    ivec2 local = ivec2(gl_LocalInvocationID.xy);
    uint diff = 0u;
    for (int i = 0; i < PIXELS_PER_THREAD; ++i) {
        int x = group.x * 256 + int(index[local.y * 32 + local.x * PIXELS_PER_THREAD + i]);
        int y = group.y * 8 + local.y;
        if (x < width && y < height) {
            uvec3 a = uvec3(floor(texelFetch(img_a, ivec2(x, y), 0).rgb * 255.0));
            uvec3 b = uvec3(floor(texelFetch(img_b, ivec2(x, y), 0).rgb * 255.0));
            uvec3 d = a ^ b;
            diff |= d.r | d.g | d.b;
        }
    }
    atomicOr(groupDiff, diff);
    barrier();
    if (gl_LocalInvocationIndex == 0u) diffPixels[group.x + group.y * int(gl_NumWorkGroups.x)] = groupDiff;
}
