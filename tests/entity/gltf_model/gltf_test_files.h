/*
 * Collects binary arrays and JSON fragments in a GltfWriter, then assembles them into a document
 * when a save method is called. Arrays go in through accessor() or view(), which return the
 * indices that the mesh JSON refers to, so data is added before the section that names it. The
 * save methods are const and share json(), differing only in where the buffer's bytes end up. The
 * mesh helpers at the end fill a writer with a quad or a cube, and the caller adds nodes and
 * scenes through set().
 */
#pragma once
// Writes small glTF 2.0 files for the tests: binary data is appended to one buffer, each array
// gets its own buffer view and accessor, and the other top-level sections come as JSON text.
// The same document can be saved as .gltf with a .bin file, as .gltf with a base64 buffer, or
// as a .glb container.

#include <cstdint>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "math/vec.h"

namespace Mirn::TestUtil {

// Packs three bytes into 24 bits and emits them as four 6-bit digits, highest first. A remainder
// of one or two bytes is padded with '=' to four characters: the single byte 0x4D gives "TQ==",
// and 0x4D 0x61 gives "TWE=". Empty input skips the loop and both branches and returns an empty
// string.
inline std::string base64_standard(const std::vector<uint8_t>& bytes) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int k = 3; k >= 0; --k) out += table[(v >> (6 * k)) & 63];
    }
    if (i + 1 == bytes.size()) {
        const uint32_t v = bytes[i] << 16;
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Replaces an existing file. The folder has to exist already, since ofstream creates none, and
// binary mode keeps newline bytes from being translated.
inline void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class GltfWriter {
public:
    // Component types and types as glTF names them.
    static constexpr int kFloat = 5126, kUByte = 5121, kUShort = 5123, kUInt = 5125;

    // An accessor over `values` (any POD), with min/max JSON when given ("" for none).
    template <typename T>
    int accessor(const std::vector<T>& values, int componentType, const char* type, size_t count,
                 const std::string& extra = "", bool normalized = false) {
        // `this->` is needed because the local `view` hides the method within its own initializer.
        const int view = this->view(values.data(), values.size() * sizeof(T));
        // `count` is in elements, not values: 12 floats as VEC3 make a count of 4. `extra` is a
        // list of JSON members without a leading comma.
        std::string a = "{\"bufferView\":" + std::to_string(view) + ",\"componentType\":" +
                        std::to_string(componentType) + ",\"type\":\"" + type + "\",\"count\":" + std::to_string(count);
        if (normalized) a += ",\"normalized\":true";
        if (!extra.empty()) a += "," + extra;
        a += "}";
        accessors_.push_back(a);
        return static_cast<int>(accessors_.size() - 1);
    }
    // A buffer view over raw bytes (4-byte aligned).
    int view(const void* data, size_t size) {
        while (bin_.size() % 4) bin_.push_back(0);
        // Taken after the padding, so the offset is a multiple of 4 while byteLength stays the
        // unpadded size. A 5-byte view at 0 puts the next one at 8.
        const size_t offset = bin_.size();
        bin_.insert(bin_.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        views_.push_back("{\"buffer\":0,\"byteOffset\":" + std::to_string(offset) + ",\"byteLength\":" +
                         std::to_string(size) + "}");
        return static_cast<int>(views_.size() - 1);
    }
    // Raw accessor JSON (for sparse or broken accessors).
    int rawAccessor(const std::string& json) {
        // Shares the index sequence with accessor(), so both kinds can be mixed.
        accessors_.push_back(json);
        return static_cast<int>(accessors_.size() - 1);
    }
    // Takes the next view index too, though it doesn't return it; later view() calls count it.
    void rawView(const std::string& json) { views_.push_back(json); }

    // Other top-level sections, e.g. set("nodes", "[...]").
    void set(const std::string& key, const std::string& json) { sections_.push_back("\"" + key + "\":" + json); }

    const std::vector<uint8_t>& bin() const { return bin_; }

    // An empty `bufferUri` leaves the uri out, which in a .glb means the buffer is the binary
    // chunk. Strings are inserted without JSON escaping.
    std::string json(const std::string& bufferUri) const {
        std::string j = "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"byteLength\":" + std::to_string(bin_.size());
        if (!bufferUri.empty()) j += ",\"uri\":\"" + bufferUri + "\"";
        j += "}],\"bufferViews\":[" + join(views_) + "],\"accessors\":[" + join(accessors_) + "]";
        for (const std::string& s : sections_) j += "," + s;
        return j + "}";
    }

    // <folder>/<name>.gltf and <name>.bin; the .gltf path.
    std::string writeWithBin(const std::string& folder, const std::string& name) const {
        write_bytes(folder + "/" + name + ".bin", bin_);
        // The uri is the bare file name, which glTF resolves relative to the .gltf, so the two
        // files must stay in the same folder.
        const std::string text = json(name + ".bin");
        write_bytes(folder + "/" + name + ".gltf", std::vector<uint8_t>(text.begin(), text.end()));
        return folder + "/" + name + ".gltf";
    }
    // Uses the same path as writeWithBin(), so the same folder and name overwrite that .gltf.
    std::string writeBase64(const std::string& folder, const std::string& name) const {
        const std::string text = json("data:application/octet-stream;base64," + base64_standard(bin_));
        write_bytes(folder + "/" + name + ".gltf", std::vector<uint8_t>(text.begin(), text.end()));
        return folder + "/" + name + ".gltf";
    }
    std::vector<uint8_t> glbBytes() const {
        // Both chunks must be a multiple of 4 long: the JSON is padded with spaces, which parsers
        // ignore, and the binary copy with zeros. The buffer's byteLength keeps the unpadded size,
        // which the format allows.
        std::string text = json("");
        while (text.size() % 4) text += ' ';
        std::vector<uint8_t> bin = bin_;
        while (bin.size() % 4) bin.push_back(0);
        std::vector<uint8_t> out;
        // Shifts out the lowest byte first, giving little-endian output on any host.
        auto u32 = [&out](uint32_t v) {
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        out.insert(out.end(), {'g', 'l', 'T', 'F'});
        u32(2);
        // Total length: the 12-byte file header plus an 8-byte header for each chunk. 200 bytes of
        // JSON and 36 of binary give 264.
        u32(static_cast<uint32_t>(12 + 8 + text.size() + 8 + bin.size()));
        u32(static_cast<uint32_t>(text.size()));
        // Chunk type, stored as the bytes "JSON"; the binary chunk's below is "BIN" and a zero.
        u32(0x4E4F534A);
        out.insert(out.end(), text.begin(), text.end());
        u32(static_cast<uint32_t>(bin.size()));
        u32(0x004E4942);
        out.insert(out.end(), bin.begin(), bin.end());
        return out;
    }
    std::string writeGlb(const std::string& folder, const std::string& name) const {
        write_bytes(folder + "/" + name + ".glb", glbBytes());
        return folder + "/" + name + ".glb";
    }

private:
    static std::string join(const std::vector<std::string>& items) {
        std::string out;
        for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
        return out;
    }
    std::vector<uint8_t> bin_;
    std::vector<std::string> views_;
    std::vector<std::string> accessors_;
    // Written in the order of the set() calls. Setting a key twice would emit it twice, so use one
    // mesh helper once per writer.
    std::vector<std::string> sections_;
};

// A unit quad in the z = 0 plane facing +z (two triangles, indexed), texture coordinates 0..1.
inline void add_quad_mesh(GltfWriter& w, const std::string& material = "") {
    // Corners run counter-clockwise from the lower left as seen from +z.
    const std::vector<float> pos = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0};
    // v is 1 at the bottom edge because glTF puts the texture origin at the upper left.
    const std::vector<float> uv = {0, 1, 1, 1, 1, 0, 0, 0};
    const std::vector<uint16_t> idx = {0, 1, 2, 0, 2, 3};
    const int p = w.accessor(pos, GltfWriter::kFloat, "VEC3", 4, "\"min\":[-0.5,-0.5,0],\"max\":[0.5,0.5,0]");
    const int t = w.accessor(uv, GltfWriter::kFloat, "VEC2", 4);
    const int i = w.accessor(idx, GltfWriter::kUShort, "SCALAR", 6);
    w.set("meshes", "[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(p) + ",\"TEXCOORD_0\":" +
                        std::to_string(t) + "},\"indices\":" + std::to_string(i) +
                        (material.empty() ? "" : ",\"material\":0") + "}]}]");
    // Written only when the primitive refers to material 0, so the index always has an entry.
    if (!material.empty()) w.set("materials", "[" + material + "]");
}

// A cube of half size 0.5 with outward counter-clockwise faces and normals.
inline void add_cube_mesh(GltfWriter& w, const std::string& material) {
    std::vector<float> pos, nrm;
    std::vector<uint16_t> idx;
    const float faces[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const auto& n : faces) {
        const Vec3 normal{n[0], n[1], n[2]};
        // Two axes u, v with u x v = n.
        Vec3 u = std::fabs(n[1]) > 0.5f ? Vec3{0, 0, 1} : Vec3{0, 1, 0};
        // v = n x u, then u = v x n. The starting axis must not be parallel to n, or the cross
        // product would be zero, hence z for the ±y faces. For n = (1, 0, 0), u = (0, 1, 0) and v
        // = (0, 0, 1).
        Vec3 v{normal.y * u.z - normal.z * u.y, normal.z * u.x - normal.x * u.z, normal.x * u.y - normal.y * u.x};
        u = Vec3{v.y * normal.z - v.z * normal.y, v.z * normal.x - v.x * normal.z, v.x * normal.y - v.y * normal.x};
        // Read before this face's corners are added: at the third face 24 floats are stored, so
        // its vertices start at 8.
        const uint16_t base = static_cast<uint16_t>(pos.size() / 3);
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners) {
            // The first corner of the +x face comes out as (0.5, -0.5, -0.5).
            pos.push_back(0.5f * (normal.x + c[0] * u.x + c[1] * v.x));
            pos.push_back(0.5f * (normal.y + c[0] * u.y + c[1] * v.y));
            pos.push_back(0.5f * (normal.z + c[0] * u.z + c[1] * v.z));
            // Corners aren't shared between faces, as each needs its own face's normal: 24
            // vertices instead of 8.
            nrm.insert(nrm.end(), {normal.x, normal.y, normal.z});
        }
        idx.insert(idx.end(), {base, static_cast<uint16_t>(base + 1), static_cast<uint16_t>(base + 2), base,
                               static_cast<uint16_t>(base + 2), static_cast<uint16_t>(base + 3)});
    }
    const int p = w.accessor(pos, GltfWriter::kFloat, "VEC3", 24);
    const int n = w.accessor(nrm, GltfWriter::kFloat, "VEC3", 24);
    const int i = w.accessor(idx, GltfWriter::kUShort, "SCALAR", 36);
    w.set("meshes", "[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(p) + ",\"NORMAL\":" +
                        std::to_string(n) + "},\"indices\":" + std::to_string(i) + ",\"material\":0}]}]");
    // The primitive names material 0 unconditionally, so `material` must be a JSON object, not
    // empty as the quad allows.
    w.set("materials", "[" + material + "]");
}

}  // namespace Mirn::TestUtil
