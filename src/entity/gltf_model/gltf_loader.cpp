/*
 * Turns a glTF or GLB document into GltfModelData: nodes with expanded triangle lists, encoded
 * texture images, animations and skins. parse_gltf reads the file and passes its bytes to
 * parse_gltf_memory, which has tinygltf parse them through file callbacks confined to the model's
 * folder and runs gltf_validation_error before read_model converts the result. The converters
 * index the parsed lists and buffers largely without range checks, so they depend on that
 * validation having passed. Results are appended to the caller's data, while one FsContext per
 * parse carries the folder and the first file problem through the callbacks.
 */
#include "entity/gltf_model/gltf_loader.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <system_error>

#include "entity/gltf_model/gltf_validate.h"
#include "utils/file.h"
#include "utils/log.h"

namespace Mirn {

namespace {

// ---- File access restricted to the model's folder.

struct FsContext {
    std::string folder;  // canonical, no trailing '/'
    // Optional record for the caller; when null, opened and refused files are not listed.
    GltfFileAccess* access = nullptr;
    bool file_problem = false;  // a file was refused, missing or unreadable
    std::string problem;        // the first such file, said for the operator
};

// The first file problem is the one worth saying: later ones are often its consequences.
void note_problem(FsContext& ctx, std::string text) {
    // The flag and the text are set together here. parse_gltf_memory uses the flag to choose its
    // log line and the text as the reason it reports.
    ctx.file_problem = true;
    if (ctx.problem.empty()) ctx.problem = std::move(text);
}

// The URI part of a path the parser built as folder + "/" + URI.
std::string uri_of(const FsContext& ctx, const std::string& path) {
    const std::string prefix = ctx.folder + "/";
    // With folder "/m/car", the path "/m/car/tex/a.png" gives "tex/a.png"; a path that does not
    // start with the folder is returned whole, so a message can still show it.
    return path.compare(0, prefix.size(), prefix) == 0 ? path.substr(prefix.size()) : path;
}

void refuse(FsContext& ctx, const std::string& path, bool missing) {
    // The path is recorded as the parser asked for it, because a missing or refused file may have
    // no canonical form to record.
    if (ctx.access) ctx.access->refused.push_back(path);
    note_problem(ctx, missing ? "the file \"" + uri_of(ctx, path) + "\" is missing from the model's folder " + ctx.folder
                              : "the path \"" + uri_of(ctx, path) + "\" leaves the model's folder " + ctx.folder);
}

// The canonical file for a path the parser built as folder + "/" + URI, or "" when the URI is
// absolute, climbs with "..", names a scheme, or the file (links followed) lies elsewhere, or
// does not exist (then `missing` is set).
std::string allowed_path(FsContext& ctx, const std::string& path, bool& missing) {
    missing = false;
    // The added slash matters in the comparison: without it a folder "/m/car" would also match
    // "/m/car2/x.bin".
    const std::string prefix = ctx.folder + "/";
    if (path.compare(0, prefix.size(), prefix) != 0) return {};
    const std::string uri = path.substr(prefix.size());
    if (uri.empty() || uri[0] == '/' || uri[0] == '\\') return {};
    size_t start = 0;
    bool first = true;
    // Walks the segments between separators of either kind, so "a\..\b" is caught as well as
    // "a/../b". A climbing segment is refused even when the whole path would end inside the
    // folder. The loop condition admits start == size, which covers an empty last segment, and
    // ends once start passes it.
    while (start <= uri.size()) {
        size_t end = uri.find_first_of("/\\", start);
        if (end == std::string::npos) end = uri.size();
        const std::string segment = uri.substr(start, end - start);
        if (segment == "..") return {};
        // Just the first segment is tested for a colon, since a scheme or drive letter can stand
        // nowhere else; "tex/a:b.png" passes this test.
        if (first && segment.find(':') != std::string::npos) return {};  // "http:", "file:", "c:"
        first = false;
        start = end + 1;
    }
    std::error_code ec;
    // canonical follows symbolic links and needs the file to exist, so an error from it is
    // reported as a missing file.
    const std::filesystem::path resolved = std::filesystem::canonical(path, ec);
    if (ec) {
        missing = true;
        return {};
    }
    const std::string text = resolved.string();
    // The second prefix test is made on the resolved path: a link inside the folder that points
    // elsewhere passed the text checks above and is stopped here. It works because
    // parse_gltf_memory has resolved the folder's own links too.
    if (text.compare(0, prefix.size(), prefix) != 0) return {};
    return text;
}

bool fs_file_exists(const std::string& path, void* user) {
    // The user pointer is the FsContext that parse_gltf_memory registers with the callbacks.
    FsContext& ctx = *static_cast<FsContext*>(user);
    bool missing = false;
    const std::string resolved = allowed_path(ctx, path, missing);
    if (resolved.empty()) {
        refuse(ctx, path, missing);
        return false;
    }
    std::error_code ec;
    // A directory also has a canonical path, so it gets this far. It is noted as a problem but not
    // added to the refused list, because its path was allowed.
    if (!std::filesystem::is_regular_file(resolved, ec)) {
        note_problem(ctx, "\"" + uri_of(ctx, path) + "\" in the model's folder " + ctx.folder + " is not a file");
        return false;
    }
    return true;
}

// Returns the path untouched, so characters such as "~" or "$" in a URI stay literal and the later
// checks see the same text as the document gave.
std::string fs_expand(const std::string& path, void*) { return path; }

bool fs_read(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user) {
    FsContext& ctx = *static_cast<FsContext*>(user);
    bool missing = false;
    // The path is resolved again here instead of relying on an earlier fs_file_exists call, and
    // the file is then opened by its resolved name.
    const std::string resolved = allowed_path(ctx, path, missing);
    if (resolved.empty()) {
        refuse(ctx, path, missing);
        if (err) *err += missing ? "missing" : "refused outside the model's folder";
        return false;
    }
    // Recorded before the read, so a file that turns out to be unreadable or empty is listed as
    // opened too.
    if (ctx.access) ctx.access->opened.push_back(resolved);
    *out = read_entire_file(resolved);
    // An empty result stands for both a failed read and an empty file; either one makes the
    // callback fail.
    if (out->empty()) note_problem(ctx, "the file \"" + uri_of(ctx, path) + "\" could not be read (or is empty)");
    return !out->empty();
}

// Refuses each write the parser might ask for; loading a model needs none.
bool fs_write(std::string*, const std::string&, const std::vector<unsigned char>&, void*) { return false; }

// Keeps the encoded bytes of images that came from a file or a data URI; images in buffer views
// are read from their (validated) view later, so the parser's unchecked view pointer is not read.
bool keep_encoded_image(tinygltf::Image* image, const int, std::string*, std::string*, int, int,
                        const unsigned char* bytes, int size, void*) {
    // Returning true with nothing stored lets the parse continue; read_texture later gives -1 for
    // an image whose bytes are absent, so the material loses that texture but the model still
    // loads.
    if (image->bufferView != -1 || bytes == nullptr || size <= 0) return true;
    image->image.assign(bytes, bytes + size);
    // Marks the bytes as the encoded file contents, not decoded pixels.
    image->as_is = true;
    return true;
}

// ---- Reading accessors.

float read_component_float(const uint8_t* p, int componentType, bool normalized) {
    switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_FLOAT: {
        float v;
        // Copied with memcpy, here and in the wider integer cases, because an element may lie at
        // an address that is not aligned for its type.
        std::memcpy(&v, p, 4);
        return v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return normalized ? p[0] / 255.0f : p[0];
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return normalized ? v / 65535.0f : v;
    }
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
        const int8_t v = static_cast<int8_t>(p[0]);
        // The clamp is for the lowest value: -128 / 127 is about -1.008, which would fall outside
        // the range -1 to 1. The 16-bit case below has the same asymmetry with -32768.
        return normalized ? std::max(v / 127.0f, -1.0f) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
        int16_t v;
        std::memcpy(&v, p, 2);
        return normalized ? std::max(v / 32767.0f, -1.0f) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return normalized ? static_cast<float>(v / 4294967296.0) : static_cast<float>(v);
    }
    default: return 0.0f;
    }
}

size_t component_size(int componentType) {
    // tinygltf returns a negative size for an unknown component type; it becomes 0 here, which
    // keeps it from wrapping to a huge unsigned value.
    const int32_t s = tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(componentType));
    return s > 0 ? static_cast<size_t>(s) : 0;
}

// Appends every element's `components` values as floats (normalised integers divided).
void append_floats(const GltfAccessorView& v, int components, bool normalized, std::vector<float>& out) {
    const size_t cs = component_size(v.component_type);
    const size_t n = v.count * static_cast<size_t>(components);
    // The single copy is valid only when elements follow each other without gaps: a float VEC3
    // with stride 12 qualifies, while one interleaved with other data at stride 24 goes through
    // the loop below, which steps by the stride.
    if (v.component_type == TINYGLTF_COMPONENT_TYPE_FLOAT && v.stride == cs * static_cast<size_t>(components)) {
        const size_t at = out.size();
        out.resize(at + n);  // tightly packed floats: one copy
        std::memcpy(out.data() + at, v.data, n * sizeof(float));
        return;
    }
    out.reserve(out.size() + n);
    for (size_t i = 0; i < v.count; ++i) {
        const uint8_t* e = v.data + i * v.stride;
        for (int c = 0; c < components; ++c) out.push_back(read_component_float(e + c * cs, v.component_type, normalized));
    }
}

bool is_normalized_int(int componentType) {
    // Tests the component type alone, not whether the accessor is declared normalised. The callers
    // decide about scaling: texture coordinates and weights are divided by the type's maximum,
    // joint indices are not.
    return componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
           componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
}

// Sparse substitutions of a float VEC3 accessor: each entry overwrites the element at its index.
// The validation keeps every index below the accessor's count.
void apply_sparse_vec3(const tinygltf::Model& model, int accessor, std::vector<float>& values) {
    const tinygltf::Accessor& acc = model.accessors[static_cast<size_t>(accessor)];
    // Leaves the values alone for a plain accessor. For a sparse one, `values` must already hold
    // the base elements as packed triples, because what follows replaces whole triples in it.
    if (!acc.sparse.isSparse) return;
    const auto& sparse = acc.sparse;
    const tinygltf::BufferView& iview = model.bufferViews[static_cast<size_t>(sparse.indices.bufferView)];
    const tinygltf::BufferView& vview = model.bufferViews[static_cast<size_t>(sparse.values.bufferView)];
    const size_t isize = component_size(sparse.indices.componentType);
    // A byteStride of 0 means packed data, so the element size is used: 2 bytes for 16-bit
    // indices, 12 for three floats.
    const size_t istride = iview.byteStride ? iview.byteStride : isize;
    const size_t vstride = vview.byteStride ? vview.byteStride : 12;
    const uint8_t* ip = model.buffers[static_cast<size_t>(iview.buffer)].data.data() + iview.byteOffset +
                        static_cast<size_t>(sparse.indices.byteOffset);
    const uint8_t* vp = model.buffers[static_cast<size_t>(vview.buffer)].data.data() + vview.byteOffset +
                        static_cast<size_t>(sparse.values.byteOffset);
    for (int i = 0; i < sparse.count; ++i) {
        const uint8_t* e = ip + static_cast<size_t>(i) * istride;
        // Starts from the one-byte reading and replaces it for the wider types, whose bytes may be
        // unaligned.
        size_t index = e[0];
        if (isize == 2) {
            uint16_t v;
            std::memcpy(&v, e, 2);
            index = v;
        } else if (isize == 4) {
            uint32_t v;
            std::memcpy(&v, e, 4);
            index = v;
        }
        // Bounds the write by the floats actually present. Entry index 2 replaces floats 6 to 8
        // and so needs at least 9 values.
        if (index * 3 + 3 > values.size()) continue;
        std::memcpy(&values[index * 3], vp + static_cast<size_t>(i) * vstride, 12);
    }
}

// One attribute as N floats per vertex: read in place from a float accessor, or from `converted`
// when it had to be widened (normalised integers, VEC3 tangents, sparse substitutions).
struct FloatSource {
    // Points into a buffer of the parsed model, which must therefore outlive this source; stays
    // null when the values were converted.
    const uint8_t* data = nullptr;
    size_t stride = 0;  // bytes from one vertex to the next
    size_t count = 0;   // vertices
    // Owned values, packed, used in place of `data` when is_converted is set.
    std::vector<float> converted;
    bool is_converted = false;

    // The address is taken from the vector on each call instead of being stored, so a copied
    // source refers to its own floats and not to those of the original.
    const uint8_t* base() const { return is_converted ? reinterpret_cast<const uint8_t*>(converted.data()) : data; }
};

void read_in_place(const GltfAccessorView& v, FloatSource& s) {
    s.data = v.data;
    s.stride = v.stride;
    s.count = v.count;
}

void read_converted(std::vector<float> values, size_t components, FloatSource& s) {
    // The converted list is always packed, so stride and count follow from its size: 12 floats
    // with 4 components are 3 vertices at a stride of 16 bytes.
    s.converted = std::move(values);
    s.is_converted = true;
    s.stride = components * sizeof(float);
    s.count = s.converted.size() / components;
}

// Float accessors are read in place; other component types are widened first.
void read_source(const GltfAccessorView& v, int components, bool normalized, FloatSource& s) {
    if (v.component_type == TINYGLTF_COMPONENT_TYPE_FLOAT) {
        read_in_place(v, s);
        return;
    }
    std::vector<float> values;
    append_floats(v, components, normalized, values);
    read_converted(std::move(values), static_cast<size_t>(components), s);
}

// The attributes of a primitive. Of several sets (TEXCOORD_0, TEXCOORD_1, ...) the first is used;
// the element counts add up all sets, for the morph target report.
struct Attributes {
    // These sources may refer to the model's buffers, so the struct is meant to live no longer
    // than the model. A source with count 0 supplies no elements.
    FloatSource positions, tex_coords, normals, tangents, joints, weights;
    size_t position_count = 0, tex_coord_count = 0, normal_count = 0, tangent_count = 0, joint_count = 0,
           weight_count = 0;
    bool has_normals = false;
    bool has_tangents = false;
    bool has_joints = false;
    bool has_weights = false;
    // Empty when the attributes are usable. parse_attributes returns at the first unsuitable one,
    // so the other members may then be only partly filled.
    std::string error;
};

bool is_float_of(const GltfAccessorView& v, int type) {
    return v.component_type == TINYGLTF_COMPONENT_TYPE_FLOAT && v.type == type;
}

// The attribute sources of one primitive or morph target (attribute names in sorted order, so
// texture coordinate sets follow their numbers).
Attributes parse_attributes(const tinygltf::Model& model, const std::map<std::string, int>& attributes) {
    Attributes a;
    // Names that match none of the branches are passed over without a message. The accessor
    // indices are used directly, which relies on the earlier validation.
    for (const auto& [name, accessor] : attributes) {
        const GltfAccessorView v = gltf_accessor_view(model, accessor);
        const bool sparse = model.accessors[static_cast<size_t>(accessor)].sparse.isSparse;
        if (name == "POSITION" || name == "NORMAL") {
            if (!is_float_of(v, TINYGLTF_TYPE_VEC3)) {
                a.error = name + " is not float VEC3";
                return a;
            }
            FloatSource& out = name == "POSITION" ? a.positions : a.normals;
            // Sparse values cannot be read in place: the substitutions need a writable copy, and
            // the model's buffer is const and may serve other accessors. The order is fixed too,
            // base values first and replacements over them.
            if (sparse) {
                std::vector<float> values;
                append_floats(v, 3, false, values);
                apply_sparse_vec3(model, accessor, values);
                read_converted(std::move(values), 3, out);
            } else {
                read_in_place(v, out);
            }
            (name == "POSITION" ? a.position_count : a.normal_count) = out.count;
            if (name == "NORMAL") a.has_normals = true;
        } else if (name == "TANGENT") {
            if (v.component_type != TINYGLTF_COMPONENT_TYPE_FLOAT ||
                (v.type != TINYGLTF_TYPE_VEC3 && v.type != TINYGLTF_TYPE_VEC4) || sparse) {
                a.error = "TANGENT is not float VEC3 or VEC4 without sparse values";
                return a;
            }
            if (v.type == TINYGLTF_TYPE_VEC4) {
                read_in_place(v, a.tangents);
            } else {
                // A three-component tangent gets w = 1, so (1, 0, 0) becomes (1, 0, 0, 1). This
                // keeps tangents at four floats per vertex, as expand_triangles gathers them and
                // floats_per_vertex counts them.
                std::vector<float> xyz, xyzw;
                append_floats(v, 3, false, xyz);
                xyzw.reserve(xyz.size() / 3 * 4);
                for (size_t i = 0; i + 2 < xyz.size(); i += 3) xyzw.insert(xyzw.end(), {xyz[i], xyz[i + 1], xyz[i + 2], 1.0f});
                read_converted(std::move(xyzw), 4, a.tangents);
            }
            a.tangent_count = a.tangents.count;
            a.has_tangents = true;
        } else if (name.rfind("TEXCOORD_", 0) == 0) {
            if (v.type != TINYGLTF_TYPE_VEC2 ||
                (v.component_type != TINYGLTF_COMPONENT_TYPE_FLOAT && !is_normalized_int(v.component_type))) {
                a.error = name + " is not VEC2 of float or normalised integers";
                return a;
            }
            // A later set is read only while no earlier one supplied elements, whereas the count
            // grows with each set: two sets of 24 vertices leave a source of 24 and a count of 48.
            if (a.tex_coords.count == 0) read_source(v, 2, true, a.tex_coords);
            a.tex_coord_count += v.count;
        } else if (name.rfind("COLOR_", 0) == 0) {
            MIRN_LOG_WARN("Per-vertex colors are not supported");
        } else if (name.rfind("JOINTS_", 0) == 0) {
            if (v.type != TINYGLTF_TYPE_VEC4 || !is_normalized_int(v.component_type)) {
                a.error = name + " is not VEC4 of unsigned bytes or shorts";
                return a;
            }
            // Joint values are indices, so they are widened without scaling: byte 7 becomes 7.0,
            // not 7 / 255.
            if (a.joints.count == 0) read_source(v, 4, false, a.joints);
            a.joint_count += v.count;
            a.has_joints = true;
        } else if (name.rfind("WEIGHTS_", 0) == 0) {
            if (v.type != TINYGLTF_TYPE_VEC4 ||
                (v.component_type != TINYGLTF_COMPONENT_TYPE_FLOAT && !is_normalized_int(v.component_type))) {
                a.error = name + " is not VEC4 of float or normalised integers";
                return a;
            }
            // Integer weights are fractions of the type's maximum, so a byte of 51 becomes 0.2 and
            // 255 becomes 1.
            if (a.weights.count == 0) read_source(v, 4, true, a.weights);
            a.weight_count += v.count;
            a.has_weights = true;
        }
    }
    return a;
}

// ---- Textures.

Vec2 read_vec2(const tinygltf::Value& v, Vec2 fallback) {
    // Anything but an array of exactly two numbers gives the fallback, so a malformed entry leaves
    // the transform's default in force.
    if (!v.IsArray() || v.ArrayLen() != 2 || !v.Get(0).IsNumber() || !v.Get(1).IsNumber()) return fallback;
    return Vec2{static_cast<float>(v.Get(0).GetNumberAsDouble()), static_cast<float>(v.Get(1).GetNumberAsDouble())};
}

// Returns a pointer into the extension map, valid as long as the model is, or null when the
// extension is absent or is not an object.
const tinygltf::Value* texture_transform(const tinygltf::ExtensionMap& extensions) {
    auto it = extensions.find("KHR_texture_transform");
    if (it == extensions.end() || !it->second.IsObject()) return nullptr;
    return &it->second;
}

GltfTextureTransform read_transform(const tinygltf::Value& t) {
    // Starts from the default transform and replaces just the members that are present and well
    // formed, since the extension makes all of them optional.
    GltfTextureTransform out;
    if (t.Has("offset")) out.offset = read_vec2(t.Get("offset"), out.offset);
    if (t.Has("scale")) out.scale = read_vec2(t.Get("scale"), out.scale);
    if (t.Has("rotation") && t.Get("rotation").IsNumber())
        out.rotation = static_cast<float>(t.Get("rotation").GetNumberAsDouble());
    return out;
}

std::string lower(std::string s) {
    // The cast to unsigned char is required: tolower has undefined behaviour for negative values,
    // which a plain char can hold for non-ASCII text.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

GltfTextureWrap wrap_of(int mode) {
    if (mode == TINYGLTF_TEXTURE_WRAP_MIRRORED_REPEAT) return GltfTextureWrap::MirroredRepeat;
    if (mode == TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE) return GltfTextureWrap::ClampToEdge;
    // Repeat is the glTF default, and it also serves a mode value that is not recognised.
    return GltfTextureWrap::Repeat;
}

// Appends the encoded image of texture `index` to the sources; its position, or -1 when the
// reference gives no image (the material slot then has no texture).
int32_t read_texture(const tinygltf::Model& model, int index, std::vector<GltfTextureSource>& sources) {
    // Each successful call appends a separate source, even for an image that another texture
    // already uses, because wrap and filter settings are stored along with the bytes.
    const tinygltf::Texture& texture = model.textures[static_cast<size_t>(index)];
    if (texture.source < 0) {
        MIRN_LOG_WARN("Texture %d has no image", index);
        return -1;
    }
    GltfTextureSource source;
    if (texture.sampler >= 0) {
        const tinygltf::Sampler& s = model.samplers[static_cast<size_t>(texture.sampler)];
        source.wrap_s = wrap_of(s.wrapS);
        source.wrap_t = wrap_of(s.wrapT);
        // Nearest filtering needs both directions to ask for it. A minification filter without
        // mipmaps otherwise gives Linear, for example magnification linear with minification
        // nearest. The remaining combinations, and a texture without a sampler, keep the default
        // of GltfTextureSource.
        if (s.magFilter == TINYGLTF_TEXTURE_FILTER_NEAREST && s.minFilter == TINYGLTF_TEXTURE_FILTER_NEAREST) {
            source.filter = GltfTextureFilter::Nearest;
        } else if (s.minFilter == TINYGLTF_TEXTURE_FILTER_NEAREST || s.minFilter == TINYGLTF_TEXTURE_FILTER_LINEAR) {
            source.filter = GltfTextureFilter::Linear;
        }
    }
    const tinygltf::Image& image = model.images[static_cast<size_t>(texture.source)];
    // keep_encoded_image stored nothing for such an image, so its bytes are copied here straight
    // from the buffer. The copy lets the source outlive the parsed model.
    if (image.bufferView >= 0) {
        const tinygltf::BufferView& view = model.bufferViews[static_cast<size_t>(image.bufferView)];
        const uint8_t* p = model.buffers[static_cast<size_t>(view.buffer)].data.data() + view.byteOffset;
        // Views above 2147483647 bytes give no texture, which keeps the byte count within a signed
        // 32-bit integer.
        if (view.byteLength > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return -1;
        source.bytes.assign(p, p + view.byteLength);
    } else if (!image.uri.empty()) {
        // An empty byte list means that no contents were kept for this image. The URI is cut to 64
        // characters to keep the log line short.
        if (image.image.empty()) {
            MIRN_LOG_WARN("Texture image \"%s\" could not be read", image.uri.substr(0, 64).c_str());
            return -1;
        }
        source.bytes = image.image;
    } else {
        // An image with neither a view nor a URI is accepted by its declared type alone, compared
        // in lower case so that "image/PNG" passes as well.
        const std::string mime = lower(image.mimeType);
        if (mime != "image/png" && mime != "image/jpg" && mime != "image/jpeg") {
            MIRN_LOG_ERROR("Unexpected mime type in gltf base64 texture: \"%s\"", mime.c_str());
            return -1;
        }
        source.bytes = image.image;
    }
    if (source.bytes.empty()) return -1;
    // Appended only after the last check that can fail, so a result of -1 leaves the list
    // unchanged. With three sources already present, the new one gets position 3.
    sources.push_back(std::move(source));
    return static_cast<int32_t>(sources.size() - 1);
}

// ---- Primitives.

const char* mode_name(int mode) {
    // Text for the log line about skipped primitives. Triangles have no entry because
    // read_primitive expands them and never asks for their name.
    switch (mode) {
    case TINYGLTF_MODE_POINTS: return "cgltf_primitive_type_points";
    case TINYGLTF_MODE_LINE: return "cgltf_primitive_type_lines";
    case TINYGLTF_MODE_LINE_LOOP: return "cgltf_primitive_type_line_loop";
    case TINYGLTF_MODE_LINE_STRIP: return "cgltf_primitive_type_line_strip";
    case TINYGLTF_MODE_TRIANGLE_STRIP: return "cgltf_primitive_type_triangle_strip";
    case TINYGLTF_MODE_TRIANGLE_FAN: return "cgltf_primitive_type_triangle_fan";
    default: return "unknown";
    }
}

void read_material(const tinygltf::Model& model, const tinygltf::Material& m, GltfPrimitive& p,
                   std::vector<GltfTextureSource>& sources) {
    // An alpha mode that is neither "MASK" nor "BLEND" is treated as opaque, which is also the
    // glTF default.
    p.alpha_mode = m.alphaMode == "MASK" ? GltfAlphaMode::Mask
                   : m.alphaMode == "BLEND" ? GltfAlphaMode::Blend
                                            : GltfAlphaMode::Opaque;
    p.alpha_cutoff = static_cast<float>(m.alphaCutoff);
    p.double_sided = m.doubleSided;
    p.unlit = m.extensions.count("KHR_materials_unlit") != 0;
    // The texture slots below share one pattern: a negative index means the material names no
    // texture; otherwise read_texture may still fail, so the has_ flag is taken from its result
    // and not from the material.
    if (m.normalTexture.index >= 0) {
        p.normal_texture = read_texture(model, m.normalTexture.index, sources);
        p.has_normal_texture = p.normal_texture >= 0;
        if (const tinygltf::Value* t = texture_transform(m.normalTexture.extensions)) p.normal_transform = read_transform(*t);
    }
    if (m.occlusionTexture.index >= 0) {
        p.occlusion_texture = read_texture(model, m.occlusionTexture.index, sources);
        p.has_occlusion_texture = p.occlusion_texture >= 0;
        p.occlusion_strength = static_cast<float>(m.occlusionTexture.strength);
        if (texture_transform(m.occlusionTexture.extensions))
            MIRN_LOG_INFO("Occlusion texture has a texture transform. This is not yet supported.");
    }
    // A factor that does not have three entries leaves the primitive's default in place.
    if (m.emissiveFactor.size() == 3) {
        p.emissive_factor = Vec3{static_cast<float>(m.emissiveFactor[0]), static_cast<float>(m.emissiveFactor[1]),
                                 static_cast<float>(m.emissiveFactor[2])};
    }
    if (m.emissiveTexture.index >= 0) {
        p.emissive_texture = read_texture(model, m.emissiveTexture.index, sources);
        p.has_emissive_texture = p.emissive_texture >= 0;
        if (texture_transform(m.emissiveTexture.extensions))
            MIRN_LOG_INFO("Emissive texture has a texture transform. This is not yet supported.");
    }
    const tinygltf::PbrMetallicRoughness& pbr = m.pbrMetallicRoughness;
    p.base_color_factor = Vec4{static_cast<float>(pbr.baseColorFactor[0]), static_cast<float>(pbr.baseColorFactor[1]),
                               static_cast<float>(pbr.baseColorFactor[2]), static_cast<float>(pbr.baseColorFactor[3])};
    p.metallic_factor = static_cast<float>(pbr.metallicFactor);
    p.roughness_factor = static_cast<float>(pbr.roughnessFactor);
    if (pbr.baseColorTexture.index >= 0) {
        p.base_color_texture = read_texture(model, pbr.baseColorTexture.index, sources);
        p.has_base_color_texture = p.base_color_texture >= 0;
        if (const tinygltf::Value* t = texture_transform(pbr.baseColorTexture.extensions))
            p.base_color_transform = read_transform(*t);
    }
    if (pbr.metallicRoughnessTexture.index >= 0) {
        p.metallic_roughness_texture = read_texture(model, pbr.metallicRoughnessTexture.index, sources);
        p.has_metallic_roughness_texture = p.metallic_roughness_texture >= 0;
        if (const tinygltf::Value* t = texture_transform(pbr.metallicRoughnessTexture.extensions))
            p.metallic_roughness_transform = read_transform(*t);
    }
    // Runs last, after the has_ flags were derived from the negative values. From here on index 0
    // may mean either the first source or no texture, so users of a primitive must look at the
    // flag before the index.
    if (p.normal_texture < 0) p.normal_texture = 0;
    if (p.occlusion_texture < 0) p.occlusion_texture = 0;
    if (p.emissive_texture < 0) p.emissive_texture = 0;
    if (p.base_color_texture < 0) p.base_color_texture = 0;
    if (p.metallic_roughness_texture < 0) p.metallic_roughness_texture = 0;
}

// Index values widened to 32 bits; false for an index type that is not an integer type.
bool read_indices(const GltfAccessorView& v, std::vector<uint32_t>& out) {
    if (v.type != TINYGLTF_TYPE_SCALAR) return false;
    out.resize(v.count);
    for (size_t i = 0; i < v.count; ++i) {
        const uint8_t* e = v.data + i * v.stride;
        switch (v.component_type) {
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: out[i] = e[0]; break;
        // A negative value wraps to a very large index, -1 to 4294967295. gather then finds it
        // beyond the source and writes zeros for that vertex.
        case TINYGLTF_COMPONENT_TYPE_BYTE: out[i] = static_cast<uint32_t>(static_cast<int8_t>(e[0])); break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            uint16_t x;
            std::memcpy(&x, e, 2);
            out[i] = x;
            break;
        }
        case TINYGLTF_COMPONENT_TYPE_SHORT: {
            int16_t x;
            std::memcpy(&x, e, 2);
            out[i] = static_cast<uint32_t>(x);
            break;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: std::memcpy(&out[i], e, 4); break;
        // The output has already been resized and may be partly filled at this point; index_list
        // discards it by returning null.
        default: return false;
        }
    }
    return true;
}

// The index list as 32-bit values: the accessor's own bytes when they are packed, aligned 32-bit
// values (the common case, no copy), else widened into `widened`. Null for an index type that is
// not an integer type.
const uint32_t* index_list(const GltfAccessorView& v, std::vector<uint32_t>& widened) {
    // The result points either into the model's buffer or into `widened`, so both must stay alive
    // and unchanged while it is used. The alignment test is needed because reading a uint32_t
    // through a misaligned pointer is undefined.
    if (v.type == TINYGLTF_TYPE_SCALAR && v.component_type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT && v.stride == 4 &&
        reinterpret_cast<uintptr_t>(v.data) % alignof(uint32_t) == 0) {
        return reinterpret_cast<const uint32_t*>(v.data);
    }
    if (!read_indices(v, widened)) return nullptr;
    return widened.data();
}

// Writes element indices[i] of `s` (N floats each) to element i of `out`, for i < count. One
// tight loop per attribute, each output float written once; the checked loop (zeros for a
// missing element) runs only when an index lies beyond the source.
template <size_t N>
void gather(float* out, const FloatSource& s, const uint32_t* indices, size_t count, uint32_t max_index) {
    const uint8_t* base = s.base();
    // One comparison replaces a test per vertex: if the largest index is inside the source, all of
    // them are. With 24 elements, a largest index of 23 takes this path; 24 takes the checked
    // loop, where just the vertices with that index become zeros.
    if (s.count > max_index) {
        for (size_t i = 0; i < count; ++i) {
            std::memcpy(out + i * N, base + static_cast<size_t>(indices[i]) * s.stride, N * sizeof(float));
        }
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        if (indices[i] < s.count) {
            std::memcpy(out + i * N, base + static_cast<size_t>(indices[i]) * s.stride, N * sizeof(float));
        } else {
            std::memset(out + i * N, 0, N * sizeof(float));
        }
    }
}

// Floats per expanded vertex of a primitive with these attributes (see GltfVertexArrays).
size_t floats_per_vertex(const std::map<std::string, int>& attributes) {
    // Normals are counted even when the primitive has none, because expand_triangles then writes
    // face normals. The sum must cover what that function takes from the block: with TANGENT and
    // TEXCOORD_0 it is 6 + 4 + 2 = 12.
    size_t n = 6;  // positions and normals
    bool uv = false, joints = false, weights = false;
    for (const auto& [name, accessor] : attributes) {
        if (name == "TANGENT") n += 4;
        // Flags instead of additions, since several sets of one kind still produce a single
        // expanded array.
        uv = uv || name.rfind("TEXCOORD_", 0) == 0;
        joints = joints || name.rfind("JOINTS_", 0) == 0;
        weights = weights || name.rfind("WEIGHTS_", 0) == 0;
    }
    return n + (uv ? 2 : 0) + (joints ? 4 : 0) + (weights ? 4 : 0);
}

// Floats that the expanded triangle lists of all nodes need at most (a bound: primitives that are
// refused later are counted too). SIZE_MAX when the sum overflows.
size_t expanded_floats(const tinygltf::Model& model) {
    size_t total = 0;
    // Goes by node, not by mesh: a mesh used by two nodes is expanded twice in read_model and so
    // must be counted twice.
    for (const tinygltf::Node& node : model.nodes) {
        if (node.mesh < 0) continue;
        for (const tinygltf::Primitive& prim : model.meshes[static_cast<size_t>(node.mesh)].primitives) {
            // A negative mode means that none was given, which stands for triangles;
            // read_primitive applies the same rule, so both agree on what is expanded.
            if (prim.mode >= 0 && prim.mode != TINYGLTF_MODE_TRIANGLES) continue;
            size_t vertices = 0;
            // The expansion writes one vertex per index, so the index count decides when there is
            // one. A cube with 36 indices and 12 floats per vertex needs 432 floats, however few
            // positions it shares.
            if (prim.indices >= 0) {
                vertices = model.accessors[static_cast<size_t>(prim.indices)].count;
            } else if (auto it = prim.attributes.find("POSITION"); it != prim.attributes.end()) {
                vertices = model.accessors[static_cast<size_t>(it->second)].count;
            }
            const size_t per = floats_per_vertex(prim.attributes);
            // Tests by division before multiplying, so the check itself cannot overflow. The
            // divisor is at least 6, as floats_per_vertex starts from that.
            if (vertices > (SIZE_MAX - total) / per) return SIZE_MAX;
            total += vertices * per;
        }
    }
    return total;
}

// Writes one vertex per index into arrays taken from `block`; without normals, the unnormalised
// face normal of each triangle. Attributes the primitive lacks stay empty (zeros when the mesh is
// made). False when the block has no room.
bool expand_triangles(const Attributes& a, const uint32_t* indices, size_t index_count,
                      const std::shared_ptr<GltfVertexBlock>& block, GltfVertexArrays& out) {
    // An incomplete last triangle is dropped: 8 indices give 6 vertices.
    const size_t count = index_count - index_count % 3;
    uint32_t max_index = 0;
    // Found once here so that each gather call can choose its loop without scanning the indices
    // again.
    for (size_t i = 0; i < count; ++i) max_index = std::max(max_index, indices[i]);
    // Gives null when there is no block, the same sign as a block without room, so both cases end
    // in the one test below.
    auto take = [&](size_t n) { return block ? block->take(count * n) : nullptr; };
    const bool uv = a.tex_coords.count > 0;
    float* positions = take(3);
    float* normals = take(3);
    float* tex_coords = uv ? take(2) : nullptr;
    float* tangents = a.has_tangents ? take(4) : nullptr;
    float* joints = a.has_joints ? take(4) : nullptr;
    float* weights = a.has_weights ? take(4) : nullptr;
    // Null pointers are acceptable when count is 0, since nothing is written then. Otherwise each
    // array this primitive needs must have been obtained before the first write.
    if (count > 0 && (!positions || !normals || (uv && !tex_coords) || (a.has_tangents && !tangents) ||
                      (a.has_joints && !joints) || (a.has_weights && !weights))) {
        return false;
    }
    gather<3>(positions, a.positions, indices, count, max_index);
    if (uv) gather<2>(tex_coords, a.tex_coords, indices, count, max_index);
    if (a.has_normals) gather<3>(normals, a.normals, indices, count, max_index);
    if (a.has_tangents) gather<4>(tangents, a.tangents, indices, count, max_index);
    if (a.has_joints) gather<4>(joints, a.joints, indices, count, max_index);
    if (a.has_weights) gather<4>(weights, a.weights, indices, count, max_index);
    if (!a.has_normals) {
        // Works on the expanded positions, so it has to follow their gathering. The normal is the
        // cross product of two edges: corners (0,0,0), (2,0,0) and (0,2,0) give (0,0,4), whose
        // length is twice the triangle's area. All three corners get the same vector, which makes
        // the shading flat.
        for (size_t t = 0; t + 3 <= count; t += 3) {
            const float* p = positions + t * 3;
            const float e1[3] = {p[3] - p[0], p[4] - p[1], p[5] - p[2]};
            const float e2[3] = {p[6] - p[0], p[7] - p[1], p[8] - p[2]};
            const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                e1[0] * e2[1] - e1[1] * e2[0]};
            for (size_t k = 0; k < 3; ++k) std::memcpy(normals + (t + k) * 3, n, sizeof(n));
        }
    }
    // The arrays point into the block, so the result keeps a shared reference to it. The memory is
    // released when the last holder of the block lets go.
    out.block = block;
    out.positions = GltfFloatArray(positions, count * 3);
    out.normals = GltfFloatArray(normals, count * 3);
    if (uv) out.tex_coords = GltfFloatArray(tex_coords, count * 2);
    if (a.has_tangents) out.tangents = GltfFloatArray(tangents, count * 4);
    if (a.has_joints) out.joints = GltfFloatArray(joints, count * 4);
    if (a.has_weights) out.weights = GltfFloatArray(weights, count * 4);
    return true;
}

// Stored covers a refused or ignored primitive too: it joins its node without vertices.
// StopLoading ends the reading of the whole model.
enum class PrimitiveResult { Stored, StopLoading };

PrimitiveResult read_primitive(const tinygltf::Model& model, const tinygltf::Primitive& prim, GltfPrimitive& p,
                               std::vector<GltfTextureSource>& sources, const std::shared_ptr<GltfVertexBlock>& block) {
    // The material is read before the geometry is checked, so a refused primitive still carries
    // its material, and its textures are already in the source list.
    if (prim.material >= 0) read_material(model, model.materials[static_cast<size_t>(prim.material)], p, sources);
    Attributes a = parse_attributes(model, prim.attributes);
    if (!a.error.empty()) {
        MIRN_LOG_ERROR("Primitive refused: %s", a.error.c_str());
        return PrimitiveResult::Stored;
    }
    // Must stay in scope until expand_triangles has run, because `indices` may point into it.
    std::vector<uint32_t> widened;
    const uint32_t* indices = nullptr;
    size_t index_count = 0;
    if (prim.indices >= 0) {
        const GltfAccessorView v = gltf_accessor_view(model, prim.indices);
        indices = index_list(v, widened);
        // Checked before the primitive mode, so an unsuitable index type stops the loading even
        // for lines or points that would have been ignored.
        if (!indices) {
            MIRN_LOG_ERROR("Unexpected component type");
            return PrimitiveResult::StopLoading;
        }
        index_count = v.count;
    } else {
        // Without an index accessor the vertices are drawn in order.
        widened.resize(a.positions.count);
        // Builds 0, 1, 2 and so on, which lets indexed and plain primitives share the same
        // expansion.
        for (size_t i = 0; i < widened.size(); ++i) widened[i] = static_cast<uint32_t>(i);
        indices = widened.data();
        index_count = widened.size();
    }
    const int mode = prim.mode < 0 ? TINYGLTF_MODE_TRIANGLES : prim.mode;
    if (mode != TINYGLTF_MODE_TRIANGLES) {
        MIRN_LOG_INFO("Ignoring primitive with type: %s", mode_name(mode));
    } else if (a.positions.count > 0) {
        // vertex_count is a signed 32-bit value, and the expansion makes no more vertices than
        // there are indices; the limit keeps the cast below from overflowing.
        if (index_count > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
            MIRN_LOG_ERROR("Primitive refused: too many vertices");
        } else if (!expand_triangles(a, indices, index_count, block, p.vertices)) {
            MIRN_LOG_ERROR("Primitive refused: no memory for its %zu vertices", index_count);
        } else {
            p.vertex_count = static_cast<int32_t>(p.vertices.vertexCount());
        }
    }
    p.has_tangents = a.has_tangents;
    p.has_joints = a.has_joints;
    p.has_weights = a.has_weights;
    // Targets are parsed just to report their element counts; nothing of them reaches the
    // primitive, and an error in one does not affect it.
    for (const auto& target : prim.targets) {
        const Attributes t = parse_attributes(model, target);
        MIRN_LOG_WARN("ignoring morph target: pos: %zu, texc: %zu, norm: %zu, tang: %zu, jnts: %zu, wght: %zu",
                      t.position_count, t.tex_coord_count, t.normal_count, t.tangent_count, t.joint_count,
                      t.weight_count);
    }
    return PrimitiveResult::Stored;
}

// ---- Nodes, animations, skins.

GltfNode read_node(const tinygltf::Model& model, size_t index) {
    const tinygltf::Node& n = model.nodes[index];
    GltfNode node;
    node.id = static_cast<int32_t>(index);
    node.name = n.name;
    node.children.assign(n.children.begin(), n.children.end());
    node.has_skin = n.skin >= 0;
    node.skin = n.skin;
    // The parser leaves absent properties as empty lists, so each size test separates a given
    // value from a missing one, for which the default in GltfNode stays. The matrix and the
    // separate translation, rotation and scale are stored side by side and are not combined here.
    if (n.matrix.size() == 16) {
        for (int i = 0; i < 16; ++i) node.matrix.m[i] = static_cast<float>(n.matrix[static_cast<size_t>(i)]);
    }
    if (n.translation.size() == 3) {
        node.translation = Vec3{static_cast<float>(n.translation[0]), static_cast<float>(n.translation[1]),
                                static_cast<float>(n.translation[2])};
    }
    if (n.rotation.size() == 4) {
        // glTF stores x, y, z, w while Quat takes w first, so the file's identity 0, 0, 0, 1
        // becomes w = 1 with the rest 0.
        node.rotation = Quat{static_cast<float>(n.rotation[3]), static_cast<float>(n.rotation[0]),
                             static_cast<float>(n.rotation[1]), static_cast<float>(n.rotation[2])};
    }
    if (n.scale.size() == 3) {
        node.scale = Vec3{static_cast<float>(n.scale[0]), static_cast<float>(n.scale[1]), static_cast<float>(n.scale[2])};
    }
    return node;
}

void normalise_quats(std::vector<float>& wxyz) {
    for (size_t i = 0; i + 3 < wxyz.size(); i += 4) {
        const float len = std::sqrt(wxyz[i] * wxyz[i] + wxyz[i + 1] * wxyz[i + 1] + wxyz[i + 2] * wxyz[i + 2] +
                                    wxyz[i + 3] * wxyz[i + 3]);
        // A quaternion of zero length is left as it is, since dividing by its length would turn it
        // into NaN.
        if (len > 0.0f) {
            for (size_t k = 0; k < 4; ++k) wxyz[i + k] /= len;
        }
    }
}

// x, y, z, w quaternions to w, x, y, z.
void reorder_quats(std::vector<float>& q) {
    for (size_t i = 0; i + 3 < q.size(); i += 4) {
        // Works in place, so w is saved first and the others move up from the back; going the
        // other way would overwrite values before they were moved. (1, 2, 3, 4) becomes (4, 1, 2,
        // 3).
        const float w = q[i + 3];
        q[i + 3] = q[i + 2];
        q[i + 2] = q[i + 1];
        q[i + 1] = q[i];
        q[i] = w;
    }
}

// Splits cubic-spline output (in-tangent, value, out-tangent per key) into its three lists.
void split_cubic(const std::vector<float>& all, size_t n, std::vector<float>& in, std::vector<float>& value,
                 std::vector<float>& out) {
    // Each key takes 3 * n floats. For rotations, n = 4, two keys are 24 floats: key 1 starts at
    // 12, with its in-tangent in 12 to 15, its value in 16 to 19 and its out-tangent in 20 to 23.
    const size_t keys = all.size() / (3 * n);
    for (size_t k = 0; k < keys; ++k) {
        const float* base = &all[k * 3 * n];
        in.insert(in.end(), base, base + n);
        value.insert(value.end(), base + n, base + 2 * n);
        out.insert(out.end(), base + 2 * n, base + 3 * n);
    }
}

// Fills `ch` and widens the duration of the animation that owns it. On false the caller drops this
// channel and goes on with the next, so one unsupported channel does not cost the animation the
// others.
bool read_channel(const tinygltf::Model& model, const tinygltf::Animation& anim, const tinygltf::AnimationChannel& c,
                  GltfAnimation& animation, GltfAnimationChannel& ch) {
    const tinygltf::AnimationSampler& s = anim.samplers[static_cast<size_t>(c.sampler)];
    ch.node = c.target_node;
    if (c.target_path == "translation") ch.path = GltfAnimationPath::Translation;
    else if (c.target_path == "rotation") ch.path = GltfAnimationPath::Rotation;
    else if (c.target_path == "scale") ch.path = GltfAnimationPath::Scale;
    else if (c.target_path == "weights") ch.path = GltfAnimationPath::Weights;
    else {
        MIRN_LOG_ERROR("Invalid path type");
        return false;
    }
    if (s.interpolation == "LINEAR") ch.interpolation = GltfInterpolation::Linear;
    else if (s.interpolation == "STEP") ch.interpolation = GltfInterpolation::Step;
    else if (s.interpolation == "CUBICSPLINE") ch.interpolation = GltfInterpolation::CubicSpline;
    else {
        MIRN_LOG_ERROR("Invalid interpolation type");
        return false;
    }
    const tinygltf::Accessor& input = model.accessors[static_cast<size_t>(s.input)];
    const tinygltf::Accessor& output = model.accessors[static_cast<size_t>(s.output)];
    const GltfAccessorView in = gltf_accessor_view(model, s.input);
    const GltfAccessorView out = gltf_accessor_view(model, s.output);
    // append_floats reads just the plain view and would miss sparse substitutions, so sparse key
    // times or values are refused.
    if (in.type != TINYGLTF_TYPE_SCALAR || input.sparse.isSparse || output.sparse.isSparse) {
        MIRN_LOG_ERROR("Animation channel refused: unsupported key accessors");
        return false;
    }
    const size_t keys = in.count;
    // A cubic-spline sampler stores an in-tangent, a value and an out-tangent for each key, so 5
    // keys need 15 output elements.
    const size_t factor = ch.interpolation == GltfInterpolation::CubicSpline ? 3 : 1;
    append_floats(in, 1, true, ch.times);
    // The duration comes from the declared maximum of the key times, and the longest channel
    // decides: maxima of 2.0 and 3.5 give 3.5. Without a declared maximum the duration stays as it
    // was. This happens before the output is checked, so a channel refused below has already
    // contributed.
    if (!input.maxValues.empty()) animation.duration = std::max(animation.duration, static_cast<float>(input.maxValues[0]));
    if (ch.path == GltfAnimationPath::Weights) {
        if (ch.interpolation == GltfInterpolation::CubicSpline) {
            for (size_t k = 0; k < keys; ++k) MIRN_LOG_ERROR("Cubic spline weights animation not supported");
        }
        // The channel is kept with its times but without values; apply_animations merely logs a
        // warning for it.
        return true;
    }
    const int wanted = ch.path == GltfAnimationPath::Rotation ? TINYGLTF_TYPE_VEC4 : TINYGLTF_TYPE_VEC3;
    // sample_channel uses one key number for both times and values, so the two lists must match:
    // one output per key, or three for a cubic spline.
    if (!is_float_of(out, wanted) || out.count != keys * factor) {
        MIRN_LOG_ERROR("Animation channel refused: output does not match its keys");
        return false;
    }
    const size_t n = ch.path == GltfAnimationPath::Rotation ? 4 : 3;
    std::vector<float> values;
    append_floats(out, static_cast<int>(n), false, values);
    // From here on rotations are in the w, x, y, z order that quat_at expects, so this must come
    // before the values are stored or split.
    if (ch.path == GltfAnimationPath::Rotation) reorder_quats(values);
    std::vector<float>* value = ch.path == GltfAnimationPath::Translation ? &ch.translations
                                : ch.path == GltfAnimationPath::Rotation  ? &ch.rotations
                                                                          : &ch.scales;
    // Linear and step outputs are already one value per key and can be moved as a whole.
    if (ch.interpolation != GltfInterpolation::CubicSpline) {
        *value = std::move(values);
        return true;
    }
    if (ch.path == GltfAnimationPath::Rotation) {
        normalise_quats(values);
        split_cubic(values, n, ch.rotation_in_tangents, ch.rotations, ch.rotation_out_tangents);
    } else if (ch.path == GltfAnimationPath::Translation) {
        split_cubic(values, n, ch.translation_in_tangents, ch.translations, ch.translation_out_tangents);
    } else {
        split_cubic(values, n, ch.scale_in_tangents, ch.scales, ch.scale_out_tangents);
    }
    return true;
}

GltfSkin read_skin(const tinygltf::Model& model, size_t index) {
    const tinygltf::Skin& s = model.skins[index];
    GltfSkin skin;
    skin.index = static_cast<int32_t>(index);
    skin.name = s.name;
    skin.joints.assign(s.joints.begin(), s.joints.end());
    const GltfAccessorView v = gltf_accessor_view(model, s.inverseBindMatrices);
    // Decided once for the skin: without data, or with elements other than float 4x4 matrices,
    // each joint below gets the identity.
    const bool usable = v.data && is_float_of(v, TINYGLTF_TYPE_MAT4);
    for (size_t m = 0; m < skin.joints.size(); ++m) {
        Mat4 matrix = mat4_identity();
        // The fallback is made per joint, so an accessor with fewer matrices than joints still
        // gives a list as long as `joints`, and the same index serves both lists.
        if (usable && m < v.count) {
            // One matrix is 16 floats of 4 bytes, 64 bytes in all, copied in the order in which
            // the file stores them.
            std::memcpy(matrix.m, v.data + m * v.stride, 64);
        } else {
            MIRN_LOG_WARN("Failed to read inverse bind matrix");
        }
        skin.inverse_bind_matrices.push_back(matrix);
    }
    return skin;
}

void read_model(const tinygltf::Model& model, GltfModelData& out) {
    // An index accessor of a non-integer type stops the loading: the nodes stored before it stay.
    const size_t first = out.nodes.size();
    bool stopped = false;
    // Every expanded vertex of the model in one block (see GltfVertexBlock).
    const size_t floats = expanded_floats(model);
    std::shared_ptr<GltfVertexBlock> block;
    // The block stays null when nothing needs expanding or when its memory could not be had. In
    // the second case each primitive with triangles is refused with its own message, while nodes,
    // animations and skins still load.
    if (floats > 0) {
        block = std::make_shared<GltfVertexBlock>(floats);
        if (!block->valid()) block.reset();
    }
    for (size_t i = 0; i < model.nodes.size() && !stopped; ++i) {
        GltfNode node = read_node(model, i);
        const int mesh = model.nodes[i].mesh;
        if (mesh >= 0) {
            for (const tinygltf::Primitive& prim : model.meshes[static_cast<size_t>(mesh)].primitives) {
                GltfPrimitive p;
                if (read_primitive(model, prim, p, out.texture_sources, block) == PrimitiveResult::StopLoading) {
                    // The flag ends the outer loop as well; the break alone would leave just this
                    // mesh.
                    stopped = true;
                    break;
                }
                node.primitives.push_back(std::move(p));
            }
        }
        // The node whose primitive stopped the loading is dropped as a whole, along with the
        // primitives already read for it.
        if (!stopped) out.nodes.push_back(std::move(node));
    }
    for (size_t i = first; i < out.nodes.size(); ++i) {
        for (int32_t child : out.nodes[i].children) {
            // Child numbers count from the start of this document, while `out` may already hold
            // other nodes: with 10 present, child 2 is node 12. This needs its own pass, because a
            // child can come later in the list than its parent. The bound covers children that an
            // early stop left unread.
            const size_t at = first + static_cast<size_t>(child);
            if (at < out.nodes.size()) out.nodes[at].is_root = false;
        }
    }
    // After an early stop the model keeps its nodes but gets no animations or skins, which could
    // refer to nodes that were not read.
    if (stopped) return;
    for (const tinygltf::Animation& anim : model.animations) {
        GltfAnimation animation;
        animation.name = anim.name;
        for (const tinygltf::AnimationChannel& c : anim.channels) {
            if (c.target_node < 0) continue;  // a channel without a target is ignored
            GltfAnimationChannel ch;
            if (read_channel(model, anim, c, animation, ch)) animation.channels.push_back(std::move(ch));
        }
        // Stored even when none of its channels was accepted, so positions in the list match those
        // in the document.
        out.animations.push_back(std::move(animation));
    }
    for (size_t s = 0; s < model.skins.size(); ++s) out.skins.push_back(read_skin(model, s));
}

// The size is tested first so that a short input is not read past its end.
bool is_glb(const uint8_t* bytes, size_t size) { return size >= 4 && std::memcmp(bytes, "glTF", 4) == 0; }

}  // namespace

// Parses a document held in memory. `folder` is where its relative URIs are looked up, `label`
// serves only the messages, and `access` and `problem` may be null. Failures found before
// read_model leave `out` untouched.
bool parse_gltf_memory(const uint8_t* bytes, size_t size, const std::string& folder, const std::string& label,
                       GltfModelData& out, GltfFileAccess* access, std::string* problem) {
    // Why the model did not load, in the log at warning level and for the entity's own message.
    auto say_why = [&label, problem](const std::string& why) {
        MIRN_LOG_WARN("GLTF file \"%s\" not loaded: %s", label.c_str(), why.c_str());
        if (problem != nullptr) *problem = why;
    };
    // The chunk structure of a binary file is checked before tinygltf sees the bytes, and its
    // error text is passed on unchanged.
    if (is_glb(bytes, size)) {
        const std::string e = glb_chunk_error(bytes, size);
        if (!e.empty()) {
            MIRN_LOG_ERROR("GLTF validation failed for file \"%s\"", label.c_str());
            MIRN_LOG_ERROR("%s", e.c_str());
            if (problem != nullptr) *problem = e;
            return false;
        }
    }
    // tinygltf takes the length as an unsigned int, so a larger size would be cut by the casts
    // below and just part of the document parsed.
    if (size < 4 || size > std::numeric_limits<unsigned int>::max()) {
        MIRN_LOG_ERROR("Failed to parse GLTF file \"%s\"", label.c_str());
        say_why(size < 4 ? "the file is too short to be a glTF document" : "the file is too large");
        return false;
    }
    FsContext ctx;
    std::error_code ec;
    // Resolves links in the folder without demanding that it exists. allowed_path compares this
    // text with canonical file paths, so an unresolved link here would make files inside the
    // folder look as if they lay elsewhere. Trailing slashes are removed next, because a slash is
    // added again for each comparison; a lone "/" is kept.
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(folder, ec);
    ctx.folder = ec ? folder : canonical.string();
    while (ctx.folder.size() > 1 && ctx.folder.back() == '/') ctx.folder.pop_back();
    ctx.access = access;

    tinygltf::TinyGLTF loader;
    // The loader keeps a plain pointer to ctx, which therefore has to live until the parse is
    // over; here both are locals of the same call.
    loader.SetFsCallbacks(tinygltf::FsCallbacks{fs_file_exists, fs_expand, fs_read, fs_write, &ctx});
    loader.SetImageLoader(keep_encoded_image, &ctx);
    tinygltf::Model model;
    std::string err;
    std::string warn;
    // tinygltf reports most faults through its result, but some malformed documents make it throw
    // (a checked index into an empty list): a bad file must not end the program.
    bool ok = false;
    try {
        ok = is_glb(bytes, size) ? loader.LoadBinaryFromMemory(&model, &err, &warn, bytes,
                                                               static_cast<unsigned int>(size), ctx.folder)
                                 : loader.LoadASCIIFromString(&model, &err, &warn, reinterpret_cast<const char*>(bytes),
                                                              static_cast<unsigned int>(size), ctx.folder);
    } catch (const std::exception& e) {
        err = e.what();
        ok = false;
    }
    if (!ok) {
        // Separates a document that is faulty in itself from one whose buffers or images could not
        // be fetched, as noted by the file callbacks.
        if (ctx.file_problem) {
            MIRN_LOG_ERROR("Failed to load buffers for GLTF file \"%s\"", label.c_str());
        } else {
            MIRN_LOG_ERROR("Failed to parse GLTF file \"%s\"", label.c_str());
        }
        // The parser's own text names the buffer or image and what it expected.
        while (!err.empty() && (err.back() == '\n' || err.back() == ' ')) err.pop_back();
        if (!ctx.problem.empty()) {
            // A file problem comes first because it names the cause; the parser's text follows in
            // brackets when there is any.
            say_why(ctx.problem + (err.empty() ? "" : " (" + err + ")"));
        } else {
            say_why(err.empty() ? std::string("the document is not valid glTF") : err);
        }
        return false;
    }
    if (!warn.empty()) MIRN_LOG_DEBUG("%s", warn.c_str());
    // An empty string means that the model passed. This must stay ahead of read_model, whose
    // helpers use indices, offsets and counts from the document directly.
    const std::string invalid = gltf_validation_error(model);
    if (!invalid.empty()) {
        MIRN_LOG_ERROR("GLTF validation failed for file \"%s\"", label.c_str());
        MIRN_LOG_ERROR("%s", invalid.c_str());
        if (problem != nullptr) *problem = invalid;
        return false;
    }
    const size_t before = out.nodes.size();
    read_model(model, out);
    // Success means that at least one node was added. `out` may have held nodes before, so the
    // count is compared with the earlier one and not with zero.
    return out.nodes.size() > before;
}

bool parse_gltf(const std::string& path, GltfModelData& out, GltfFileAccess* access, std::string* problem) {
    // An empty result stands for an absent, unreadable or empty file; existence is asked
    // afterwards just to choose the fitting message.
    const std::vector<unsigned char> bytes = read_entire_file(path);
    if (bytes.empty()) {
        MIRN_LOG_ERROR("Failed to parse GLTF file \"%s\"", path.c_str());
        std::error_code ec;
        const std::string why = std::filesystem::exists(path, ec) ? "the file could not be read (or is empty)"
                                                                   : "the file does not exist";
        MIRN_LOG_WARN("GLTF file \"%s\" not loaded: %s", path.c_str(), why.c_str());
        if (problem != nullptr) *problem = why;
        return false;
    }
    std::error_code ec;
    // Made absolute first because a bare name such as "car.gltf" has an empty parent path; this
    // way the folder becomes the current directory's full path. If that fails, "." is used.
    std::string folder = std::filesystem::absolute(path, ec).parent_path().string();
    if (ec) folder = ".";
    // The path also serves as the label, so messages name the file as the caller gave it.
    return parse_gltf_memory(bytes.data(), bytes.size(), folder, path, out, access, problem);
}

}  // namespace Mirn
