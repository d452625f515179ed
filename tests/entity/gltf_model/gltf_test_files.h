#pragma once
// Writes small glTF 2.0 files for the tests: binary data is appended to one buffer, each array
// gets its own buffer view and accessor, and the other top-level sections come as JSON text.
// The same document can be saved as .gltf with a .bin file, as .gltf with a base64 buffer, or
// as a .glb container.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace Mirn::TestUtil {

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
        const int view = this->view(values.data(), values.size() * sizeof(T));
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
        const size_t offset = bin_.size();
        bin_.insert(bin_.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        views_.push_back("{\"buffer\":0,\"byteOffset\":" + std::to_string(offset) + ",\"byteLength\":" +
                         std::to_string(size) + "}");
        return static_cast<int>(views_.size() - 1);
    }
    // Raw accessor JSON (for sparse or broken accessors).
    int rawAccessor(const std::string& json) {
        accessors_.push_back(json);
        return static_cast<int>(accessors_.size() - 1);
    }
    void rawView(const std::string& json) { views_.push_back(json); }

    // Other top-level sections, e.g. set("nodes", "[...]").
    void set(const std::string& key, const std::string& json) { sections_.push_back("\"" + key + "\":" + json); }

    const std::vector<uint8_t>& bin() const { return bin_; }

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
        const std::string text = json(name + ".bin");
        write_bytes(folder + "/" + name + ".gltf", std::vector<uint8_t>(text.begin(), text.end()));
        return folder + "/" + name + ".gltf";
    }
    std::string writeBase64(const std::string& folder, const std::string& name) const {
        const std::string text = json("data:application/octet-stream;base64," + base64_standard(bin_));
        write_bytes(folder + "/" + name + ".gltf", std::vector<uint8_t>(text.begin(), text.end()));
        return folder + "/" + name + ".gltf";
    }
    std::vector<uint8_t> glbBytes() const {
        std::string text = json("");
        while (text.size() % 4) text += ' ';
        std::vector<uint8_t> bin = bin_;
        while (bin.size() % 4) bin.push_back(0);
        std::vector<uint8_t> out;
        auto u32 = [&out](uint32_t v) {
            for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        out.insert(out.end(), {'g', 'l', 'T', 'F'});
        u32(2);
        u32(static_cast<uint32_t>(12 + 8 + text.size() + 8 + bin.size()));
        u32(static_cast<uint32_t>(text.size()));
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
    std::vector<std::string> sections_;
};

// A unit quad in the z = 0 plane facing +z (two triangles, indexed), texture coordinates 0..1.
inline void add_quad_mesh(GltfWriter& w, const std::string& material = "") {
    const std::vector<float> pos = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0.5f, 0.5f, 0, -0.5f, 0.5f, 0};
    const std::vector<float> uv = {0, 1, 1, 1, 1, 0, 0, 0};
    const std::vector<uint16_t> idx = {0, 1, 2, 0, 2, 3};
    const int p = w.accessor(pos, GltfWriter::kFloat, "VEC3", 4, "\"min\":[-0.5,-0.5,0],\"max\":[0.5,0.5,0]");
    const int t = w.accessor(uv, GltfWriter::kFloat, "VEC2", 4);
    const int i = w.accessor(idx, GltfWriter::kUShort, "SCALAR", 6);
    w.set("meshes", "[{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(p) + ",\"TEXCOORD_0\":" +
                        std::to_string(t) + "},\"indices\":" + std::to_string(i) +
                        (material.empty() ? "" : ",\"material\":0") + "}]}]");
    if (!material.empty()) w.set("materials", "[" + material + "]");
}

}  // namespace Mirn::TestUtil
