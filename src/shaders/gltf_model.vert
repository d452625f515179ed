// glTF models: one instance per world matrix of the model and its clones (storage buffers 0 and
// 1), optional skinning with the joint matrices of the node's skin (storage buffer 2). Joint
// indices arrive as whole-number floats.
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 tex_coord;
layout(location = 2) in vec3 normal;
layout(location = 3) in vec4 tangent;
layout(location = 4) in vec4 joints;
layout(location = 5) in vec4 weights;

layout(std430, binding = 0) readonly buffer InstanceMatrixBuffer {
    mat4 instance_matrices[];
};
layout(std430, binding = 1) readonly buffer InstanceNormalBuffer {
    mat4 instance_normals[];
};
layout(std430, binding = 2) readonly buffer InverseBindMatrixBuffer {
    mat4 joint_matrices[];
};

uniform mat4 vp_mat;
uniform int has_skin;
uniform int has_mesh_tangents;

out vec3 frag_pos;
out vec2 frag_uv;
out vec3 frag_normal;
out mat3 frag_tang_bitang_norm_mat;

void main() {
    mat4 instance_matrix = instance_matrices[gl_InstanceID];
    mat4 normal_matrix = instance_normals[gl_InstanceID];
    mat4 skin = mat4(1.0);
    if (has_skin != 0) {
        ivec4 j = ivec4(joints + 0.5);
        skin = weights.x * joint_matrices[j.x] + weights.y * joint_matrices[j.y] +
               weights.z * joint_matrices[j.z] + weights.w * joint_matrices[j.w];
    }
    vec4 world = instance_matrix * skin * vec4(position, 1.0);
    vec3 skinned_normal = (skin * vec4(normal, 0.0)).xyz;
    if (has_mesh_tangents != 0) {
        vec4 t4 = normalize(tangent);
        vec3 n = normalize((normal_matrix * vec4(skinned_normal, 0.0)).xyz);
        vec3 t = normalize((instance_matrix * skin * vec4(t4.xyz, 0.0)).xyz);
        vec3 b = cross(n, t) * t4.w;
        frag_tang_bitang_norm_mat = mat3(t, b, n);
        frag_normal = n;
    } else {
        frag_normal = normalize(mat3(normal_matrix) * skinned_normal);
        frag_tang_bitang_norm_mat = mat3(1.0);
    }
    frag_pos = world.xyz;
    frag_uv = tex_coord;  // glTF: v = 0 is the image's first row, uploaded unflipped
    gl_Position = vp_mat * world;
}
