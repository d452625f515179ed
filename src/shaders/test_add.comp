// Self-test of the compute path: data[i] += add for every element of the storage buffer.
layout(local_size_x = 64) in;

layout(std430, binding = 0) buffer Data {
    float data[];
};

uniform float add;
uniform int count;

void main() {
    int i = int(gl_GlobalInvocationID.x);
    if (i < count) data[i] += add;
}
