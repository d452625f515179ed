/*
 * Computes vertex positions for seven kinds of shape from a small descriptor. A descriptor from
 * one of the named constructors is meant to pass mesh_generator_error() first, then name its cache
 * entry through mesh_generator_key(), and last go to generate_mesh(), which picks the generator.
 * The generators append floats through Out; the equirectangular sphere yields a triangle strip
 * with texture coordinates, the others yield line lists in which each two consecutive points form
 * a segment. What i0, i1 and f0 to f2 mean depends on the kind, so constructors, key, checks,
 * vertex_total() and dispatch must agree.
 */
#include "graphics/mesh/mesh_generator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "utils/str.h"

namespace Mirn {

namespace {
constexpr float kTwoPi = 6.2831855f;

struct Out {
    std::vector<float>& v;
    void point(float x, float y, float z) {
        v.push_back(x);
        v.push_back(y);
        v.push_back(z);
    }
    void segment(float x0, float y0, float z0, float x1, float y1, float z1) {
        point(x0, y0, z0);
        point(x1, y1, z1);
    }
    void sphere(float t, float p) { point(std::sin(t) * std::cos(p), std::cos(t), std::sin(t) * std::sin(p)); }
};

bool positive_finite(float v) { return std::isfinite(v) && v > 0.0f; }

// Vertices the kind would make (64-bit, so absurd counts cannot wrap).
int64_t vertex_total(const MeshGeneratorDesc& d) {
    const int64_t a = d.i0, b = d.i1;
    switch (static_cast<MeshGeneratorKind>(d.kind)) {
    // Per ring, two vertices for each of segments + 1 columns plus one repeated at either end: 2
    // rings of 4 segments give 2 * 12 = 24.
    case MeshGeneratorKind::EquirectangularSphere: return a * (2 * b + 4);
    case MeshGeneratorKind::CalibrationSphere:
    // Exact for the sphere; for the cylinder an upper bound, since its last ring has no upright
    // lines: 3 rings of 8 segments count 108 but make 90.
    case MeshGeneratorKind::CalibrationCylinder: return 4 * a * (b + 1);
    case MeshGeneratorKind::CalibrationBoard: return 4 * a * b + 14;
    case MeshGeneratorKind::Grid: return 4 * (2 * static_cast<int64_t>(d.i0) + 1);
    // The orthographic camera's 14 segments; the perspective camera (20 vertices) and the focus
    // indicator (4) need fewer.
    default: return 28;
    }
}

}  // namespace

MeshGeneratorDesc MeshGeneratorDesc::equirectangularSphere(int32_t rings, int32_t segments) {
    return {0, rings, segments};
}
MeshGeneratorDesc MeshGeneratorDesc::calibrationSphere(int32_t rings, int32_t segments) {
    return {1, rings, segments};
}
MeshGeneratorDesc MeshGeneratorDesc::calibrationCylinder(int32_t rings, int32_t segments, float spacing) {
    // The fourth value fills i2, so that spacing lands in f0; the list follows the member order of
    // the struct.
    return {2, rings, segments, 0, spacing};
}
MeshGeneratorDesc MeshGeneratorDesc::camera(float fovDegrees, float aspectRatio, float orthoWidth, bool orthographic) {
    return {3, 0, 0, 0, fovDegrees, aspectRatio, orthoWidth, orthographic};
}
MeshGeneratorDesc MeshGeneratorDesc::calibrationBoard(int32_t columns, int32_t rows, float spacing) {
    return {4, columns, rows, 0, spacing};
}
MeshGeneratorDesc MeshGeneratorDesc::grid(float spacing, int32_t halfCount, int32_t skipInterval) {
    return {5, halfCount, skipInterval, 0, spacing};
}
MeshGeneratorDesc MeshGeneratorDesc::focusIndicator() { return {6}; }

std::string mesh_generator_key(const MeshGeneratorDesc& d) {
    switch (d.kind) {
    case 0: return format_string("equirectangular_sphere_generator_%d_%d", d.i0, d.i1);
    case 1: return format_string("calibration_sphere_generator_%d_%d", d.i0, d.i1);
    // The trailing spacing keeps this key apart from kind 1, which has the same prefix: 8, 16 and
    // 1.0 end in _8_16_1.000000.
    case 2: return format_string("calibration_sphere_generator_%d_%d_%f", d.i0, d.i1, static_cast<double>(d.f0));
    case 3:
        return format_string("camera_%f_%f_%f_%d", static_cast<double>(d.f0), static_cast<double>(d.f1),
                             static_cast<double>(d.f2), d.flag ? 1 : 0);
    // Rows come before columns here, the reverse of the descriptor.
    case 4: return format_string("calibration_board_%d_%d_%f", d.i1, d.i0, static_cast<double>(d.f0));
    case 5: return format_string("grid_%f_%d_%d", static_cast<double>(d.f0), d.i0, d.i1);
    case 6: return "focus_indicator";
    default: return {};
    }
}

std::string mesh_generator_error(const MeshGeneratorDesc& d) {
    if (d.kind < 0 || d.kind > 6) return format_string("unknown mesh generator kind %d", d.kind);
    const std::string key = mesh_generator_key(d);
    switch (static_cast<MeshGeneratorKind>(d.kind)) {
    case MeshGeneratorKind::CalibrationCylinder:
        if (!positive_finite(d.f0)) return "spacing must be finite and positive: " + key;
        [[fallthrough]];
    case MeshGeneratorKind::EquirectangularSphere:
    case MeshGeneratorKind::CalibrationSphere:
        if (d.i0 < 1 || d.i1 < 1) return "rings and segments must be at least 1: " + key;
        break;
    case MeshGeneratorKind::Camera:
        // Half the angle goes into tan(), which grows without bound towards 90 degrees. An
        // orthographic camera ignores the angle, a perspective one the width.
        if (!d.flag && !(std::isfinite(d.f0) && d.f0 > 0.0f && d.f0 < 180.0f))
            return "field of view must lie between 0 and 180 degrees: " + key;
        // A zero or negative aspect ratio passes, because generate_camera clamps it to a small
        // positive value.
        if (!std::isfinite(d.f1) || (d.flag && !(std::isfinite(d.f2) && d.f2 >= 0.0f)))
            return "camera sizes must be finite: " + key;
        break;
    case MeshGeneratorKind::CalibrationBoard:
        if (d.i0 < 1 || d.i1 < 1) return "columns and rows must be at least 1: " + key;
        if (!positive_finite(d.f0)) return "spacing must be finite and positive: " + key;
        break;
    case MeshGeneratorKind::Grid:
        if (d.i0 < 0 || d.i1 < 0) return "half count and skip interval must not be negative: " + key;
        if (!positive_finite(d.f0)) return "spacing must be finite and positive: " + key;
        break;
    case MeshGeneratorKind::FocusIndicator: break;
    }
    // Comes last, when the counts are known not to be negative. A grid with half count 524287
    // counts 4194300 vertices and passes; 524288 counts 4194308 and is refused.
    if (vertex_total(d) > kMaxGeneratedVertices)
        return format_string("more than %lld vertices: %s", static_cast<long long>(kMaxGeneratedVertices), key.c_str());
    return {};
}

GeneratedMesh generate_mesh(const MeshGeneratorDesc& d) {
    GeneratedMesh mesh;
    switch (static_cast<MeshGeneratorKind>(d.kind)) {
    case MeshGeneratorKind::EquirectangularSphere:
        mesh.positions = generate_equirectangular_sphere(d.i0, d.i1, mesh.texCoords);
        break;
    case MeshGeneratorKind::CalibrationSphere: mesh.positions = generate_calibration_sphere(d.i0, d.i1); break;
    case MeshGeneratorKind::CalibrationCylinder:
        mesh.positions = generate_calibration_cylinder(d.i0, d.i1, d.f0);
        break;
    case MeshGeneratorKind::Camera: mesh.positions = generate_camera(d.f0, d.f1, d.f2, d.flag); break;
    case MeshGeneratorKind::CalibrationBoard: mesh.positions = generate_calibration_board(d.i0, d.i1, d.f0); break;
    case MeshGeneratorKind::Grid: mesh.positions = generate_grid(d.f0, d.i0, d.i1); break;
    case MeshGeneratorKind::FocusIndicator: mesh.positions = generate_focus_indicator(); break;
    }
    return mesh;
}

std::vector<float> generate_equirectangular_sphere(int32_t rings, int32_t segments, std::vector<float>& texCoords) {
    std::vector<float> positions;
    Out out{positions};
    auto tex = [&](float u, float v) {
        texCoords.push_back(u);
        texCoords.push_back(v);
    };
    for (int32_t i = 0; i < rings; ++i) {
        // Both angles come from the ring number instead of a running sum, so t1 of one ring and t0
        // of the next are the same float and no gap opens between them.
        const float t0 = static_cast<float>(i) * std::numbers::pi_v<float> / static_cast<float>(rings);
        const float t1 = static_cast<float>(i + 1) * std::numbers::pi_v<float> / static_cast<float>(rings);
        // The first and last vertex of a ring repeat a neighbour: degenerate triangles join
        // all rings into one strip.
        out.sphere(t0, 0.0f);
        tex(1.0f, 1.0f - t0 / std::numbers::pi_v<float>);
        // Runs to segments inclusive: the last column lies on the first, but needs u = 0 where the
        // first has u = 1.
        for (int32_t j = 0; j <= segments; ++j) {
            const float p = kTwoPi * static_cast<float>(j) / static_cast<float>(segments);
            const float u = 1.0f - p / kTwoPi;
            out.sphere(t0, p);
            tex(u, 1.0f - t0 / std::numbers::pi_v<float>);
            out.sphere(t1, p);
            tex(u, 1.0f - t1 / std::numbers::pi_v<float>);
        }
        // Brings the ring to 2 * segments + 4 vertices, an even number, so each ring starts at the
        // same parity and the strip's alternating winding stays the same from ring to ring.
        out.sphere(t1, kTwoPi);
        tex(0.0f, 1.0f - t1 / std::numbers::pi_v<float>);
    }
    return positions;
}

std::vector<float> generate_calibration_sphere(int32_t rings, int32_t segments) {
    std::vector<float> positions;
    Out out{positions};
    for (int32_t i = 0; i < rings; ++i) {
        const float t0 = static_cast<float>(i) * std::numbers::pi_v<float> / static_cast<float>(rings);
        const float t1 = static_cast<float>(i + 1) * std::numbers::pi_v<float> / static_cast<float>(rings);
        for (int32_t j = 0; j <= segments; ++j) {
            const float p0 = kTwoPi * static_cast<float>(j) / static_cast<float>(segments);
            const float p1 = kTwoPi * static_cast<float>(j + 1) / static_cast<float>(segments);
            out.sphere(t0, p0);  // meridian piece
            out.sphere(t1, p0);
            // Only the upper circle of each ring is drawn; the one at t = pi would be a single
            // point.
            out.sphere(t0, p0);  // piece of the circle of latitude t0
            out.sphere(t0, p1);
        }
    }
    return positions;
}

std::vector<float> generate_calibration_cylinder(int32_t rings, int32_t segments, float spacing) {
    std::vector<float> positions;
    if (rings <= 0 || segments < 0) return positions;
    Out out{positions};
    // Arc length of one segment on the unit circle, times spacing: 8 segments at spacing 1 give
    // about 0.785.
    const float d = kTwoPi * spacing / static_cast<float>(segments);  // spacing 1: square cells
    // Centres the rows on y = 0: three rings lie at -d, 0 and d.
    float y = -d * static_cast<float>(rings - 1) / 2.0f;
    for (int32_t i = 0; i < rings; ++i, y += d) {
        for (int32_t j = 0; j <= segments; ++j) {
            const float a0 = kTwoPi * static_cast<float>(j) / static_cast<float>(segments);
            const float a1 = kTwoPi * static_cast<float>(j + 1) / static_cast<float>(segments);
            if (i + 1 < rings) out.segment(std::cos(a0), y, std::sin(a0), std::cos(a0), y + d, std::sin(a0));
            out.segment(std::cos(a0), y, std::sin(a0), std::cos(a1), y, std::sin(a1));
        }
    }
    return positions;
}

std::vector<float> generate_camera(float fovDegrees, float aspectRatio, float orthoWidth, bool orthographic) {
    std::vector<float> positions;
    Out out{positions};
    const float a = std::max(aspectRatio, 1.1920929e-7f);
    const float z = -0.2f;
    float w, h;
    if (!orthographic) {
        // Dividing by 360 converts to radians and halves the horizontal angle: 90 degrees gives
        // tan(45) = 1, so w = 0.2, and with aspect ratio 2, h = 0.1.
        w = 0.2f * std::tan(fovDegrees * std::numbers::pi_v<float> / 360.0f);
        h = w / a;
        out.segment(-w, -h, z, 0, 0, 0);
        out.segment(-w, h, z, 0, 0, 0);
        out.segment(w, -h, z, 0, 0, 0);
        out.segment(w, h, z, 0, 0, 0);
    } else {
        w = orthoWidth / 2.0f;
        h = w / a;
        // A box instead of a pyramid: the rectangle at z = 0, then four edges joining it to the
        // one at z = -0.2, which is drawn below for both kinds of camera.
        out.segment(w, -h, 0, w, h, 0);
        out.segment(w, h, 0, -w, h, 0);
        out.segment(-w, h, 0, -w, -h, 0);
        out.segment(-w, -h, 0, w, -h, 0);
        out.segment(-w, -h, z, -w, -h, 0);
        out.segment(-w, h, z, -w, h, 0);
        out.segment(w, -h, z, w, -h, 0);
        out.segment(w, h, z, w, h, 0);
    }
    out.segment(w, -h, z, w, h, z);
    out.segment(w, h, z, -w, h, z);
    out.segment(-w, h, z, -w, -h, z);
    out.segment(-w, -h, z, w, -h, z);
    const float y1 = 1.05f * h, y2 = 1.05f * h + 0.1f * h;  // the up mark above the far rectangle
    out.segment(-0.6f * w, y1, z, 0, y2, z);
    out.segment(0.6f * w, y1, z, 0, y2, z);
    return positions;
}

std::vector<float> generate_calibration_board(int32_t columns, int32_t rows, float spacing) {
    std::vector<float> positions;
    Out out{positions};
    const float s = spacing;
    // Offsets of the outermost crosses from the centre: 3 columns at spacing 1 give hx = 1 and x =
    // 1, 0, -1.
    const float hx = static_cast<float>(columns - 1) * s / 2.0f;
    const float hy = static_cast<float>(rows - 1) * s / 2.0f;
    // Arms of a quarter spacing leave half a spacing free between neighbouring crosses.
    const float b = s / 4.0f;
    for (int32_t i = 0; i < columns; ++i) {
        for (int32_t j = 0; j < rows; ++j) {
            const float x = hx - static_cast<float>(i) * s, y = hy - static_cast<float>(j) * s;
            out.segment(x - b, y, 0, x + b, y, 0);
            out.segment(x, y - b, 0, x, y + b, 0);
        }
    }
    const float X = hx + s, Y = hy + s;
    out.segment(X, Y, 0, X, -Y, 0);
    out.segment(X, -Y, 0, -X, -Y, 0);
    out.segment(-X, -Y, 0, -X, Y, 0);
    out.segment(X, Y, 0, -X, Y, 0);
    const float T = hy + 1.3f * s, B = hy + 1.1f * s;  // arrow on the +y side
    out.segment(0, T, 0, 0.2f * hx, B, 0);
    out.segment(0, T, 0, -0.2f * hx, B, 0);
    out.segment(0, T, 0, 0, T, 0.1f * hx);
    return positions;
}

std::vector<float> generate_grid(float spacing, int32_t halfCount, int32_t skipInterval) {
    std::vector<float> positions;
    Out out{positions};
    const float L = static_cast<float>(halfCount) * spacing;
    // Half count 50 gives 101 lines each way; skip interval 10 drops the 11 multiples of 10,
    // leaving 90 each way, or 360 vertices. Interval 0 is tested first, as i % 0 is undefined.
    // Half count 0 with a skip interval gives an empty vector.
    for (int32_t i = -halfCount; i <= halfCount; ++i) {
        // With a skip interval the centre lines and every k-th line are left to a coarser grid.
        if (skipInterval != 0 && (i == 0 || i % skipInterval == 0)) continue;
        const float c = static_cast<float>(i) * spacing;
        out.segment(c, 0, -L, c, 0, L);
        out.segment(-L, 0, c, L, 0, c);
    }
    return positions;
}

std::vector<float> generate_focus_indicator() {
    std::vector<float> positions;
    Out out{positions};
    // A cross in the y = 0 plane, 0.2 long each way.
    out.segment(0.1f, 0, 0, -0.1f, 0, 0);
    out.segment(0, 0, 0.1f, 0, 0, -0.1f);
    return positions;
}

}  // namespace Mirn
