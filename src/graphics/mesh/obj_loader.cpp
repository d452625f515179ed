#include "graphics/mesh/obj_loader.h"

#include <array>
#include <memory>

#include "math/vec.h"
#include "utils/file.h"
#include "utils/log.h"
#include "utils/str.h"

namespace Mirn {

namespace {

using Index3 = std::array<int32_t, 3>;

struct ObjState {
    std::vector<Vec3> positions;
    std::vector<Vec2> texCoords;
    std::vector<Index3> pendingPositions;
    std::vector<Index3> pendingTexCoords;
    std::vector<float> outPositions;
    std::vector<float> outTexCoords;
    bool textured = false;
};

bool starts_with_word(const std::string& line, const char* word) {
    const size_t n = std::char_traits<char>::length(word);
    return line.size() > n && line.compare(0, n, word) == 0 && line[n] == ' ';
}

std::vector<std::string> fields_after(const std::string& line, size_t prefix) {
    return split(trim(line.c_str() + prefix).c_str(), ' ');
}

void read_position(const std::string& line, ObjState& s) {
    const std::vector<std::string> f = fields_after(line, 2);
    Vec3 p;
    // A malformed line still adds one position, so later indices stay aligned.
    if (f.size() != 3 || !parse_r32(f[0], &p.x) || !parse_r32(f[1], &p.y) || !parse_r32(f[2], &p.z)) p = {};
    s.positions.push_back(p);
}

void read_tex_coord(const std::string& line, ObjState& s) {
    const std::vector<std::string> f = fields_after(line, 3);
    Vec2 t;
    if ((f.size() != 2 && f.size() != 3) || !parse_r32(f[0], &t.x) || !parse_r32(f[1], &t.y)) t = {};
    s.texCoords.push_back(t);
}

void read_face(const std::string& line, ObjState& s) {
    std::vector<int32_t> pos, tex;
    for (const std::string& piece : fields_after(line, 2)) {
        const std::vector<std::string> parts = split(piece.c_str(), '/');
        int32_t index = 0;
        if (!parts.empty() && !parts[0].empty() && parse_i32(parts[0], &index)) pos.push_back(index);
        if (parts.size() > 1 && !parts[1].empty() && parse_i32(parts[1], &index)) tex.push_back(index);
    }
    if (pos.size() == 3) {
        s.pendingPositions.push_back({pos[0], pos[1], pos[2]});
        s.pendingTexCoords.push_back(tex.size() == 3 ? Index3{tex[0], tex[1], tex[2]} : Index3{0, 0, 0});
    } else if (pos.size() == 4) {
        s.pendingPositions.push_back({pos[0], pos[1], pos[2]});
        s.pendingPositions.push_back({pos[2], pos[3], pos[0]});
        const bool t = tex.size() == 4;
        s.pendingTexCoords.push_back(t ? Index3{tex[0], tex[1], tex[2]} : Index3{0, 0, 0});
        s.pendingTexCoords.push_back(t ? Index3{tex[2], tex[3], tex[0]} : Index3{0, 0, 0});
    }
}

bool in_range(int32_t index, size_t count) { return index >= 1 && static_cast<size_t>(index) <= count; }

// Resolves the pending faces against what has been read so far.
bool flush(ObjState& s, std::vector<Triangle>* triangles) {
    for (const Index3& t : s.pendingPositions) {
        for (int32_t i : t) {
            if (!in_range(i, s.positions.size())) return false;
        }
        const Vec3 a = s.positions[static_cast<size_t>(t[0] - 1)], b = s.positions[static_cast<size_t>(t[1] - 1)],
                   c = s.positions[static_cast<size_t>(t[2] - 1)];
        for (const Vec3& p : {a, b, c}) s.outPositions.insert(s.outPositions.end(), {p.x, p.y, p.z});
        if (triangles) triangles->push_back({a, b, c});
    }
    for (const Index3& t : s.pendingTexCoords) {
        if (t[0] == 0 || t[1] == 0 || t[2] == 0) {
            s.outTexCoords.insert(s.outTexCoords.end(), {0, 0, 0, 0, 0, 0});
            continue;
        }
        s.textured = true;
        for (int32_t i : t) {
            if (!in_range(i, s.texCoords.size())) return false;
            const Vec2 uv = s.texCoords[static_cast<size_t>(i - 1)];
            s.outTexCoords.insert(s.outTexCoords.end(), {uv.x, uv.y});
        }
    }
    s.pendingPositions.clear();
    s.pendingTexCoords.clear();
    return true;
}


}  // namespace

bool instance_obj(const std::string& path, Mesh& mesh, std::vector<Triangle>* triangles) {
    const std::string text = read_entire_text_file(path);
    ObjState s;
    for (const std::string& line : split(text.c_str(), '\n')) {
        if (line.empty()) continue;
        if (starts_with_word(line, "v")) {
            read_position(line, s);
        } else if (starts_with_word(line, "vt")) {
            read_tex_coord(line, s);
        } else if (starts_with_word(line, "g") || line == "g") {
            if (!s.pendingPositions.empty() && !flush(s, triangles)) {
                MIRN_LOG_WARN("Error parsing obj file");
                return false;
            }
        } else if (starts_with_word(line, "f")) {
            read_face(line, s);
        }
    }
    if (!s.pendingPositions.empty() && !flush(s, triangles)) {
        MIRN_LOG_WARN("Error parsing obj file");
        return false;
    }
    if (s.textured) {
        mesh = Mesh(std::make_shared<MeshHandleVertTex>(slice_of(s.outPositions), slice_of(s.outTexCoords),
                                                        MeshPrimitive::Triangles));
    } else if (!s.outPositions.empty()) {
        mesh = Mesh(std::make_shared<MeshHandleVert>(slice_of(s.outPositions), MeshPrimitive::Triangles));
    }
    return true;
}

}  // namespace Mirn
