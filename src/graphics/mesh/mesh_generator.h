#pragma once
// Generated meshes: geometry computed from a few parameters instead of stored. A caller
// describes one with a MeshGeneratorDesc and asks MeshFactory::instanceGenerated, which caches
// it under mesh_generator_key(). All geometry is computed in 32-bit floats.
//
// Points on the unit sphere: P(t, p) = (sin t cos p, cos t, sin t sin p), t from +y (t = 0 the
// top), p around y from +x towards +z.
//
// Pure functions; any thread.

#include <cstdint>
#include <string>
#include <vector>

namespace Mirn {

enum class MeshGeneratorKind : int32_t {
    EquirectangularSphere = 0,  // textured triangle strip
    CalibrationSphere = 1,      // the rest: lines
    CalibrationCylinder = 2,
    Camera = 3,
    CalibrationBoard = 4,
    Grid = 5,
    FocusIndicator = 6,
};

struct MeshGeneratorDesc {
    int32_t kind = -1;
    // Parameters in the order of the named constructor; unused ones stay zero.
    int32_t i0 = 0, i1 = 0, i2 = 0;
    float f0 = 0, f1 = 0, f2 = 0;
    bool flag = false;

    static MeshGeneratorDesc equirectangularSphere(int32_t rings, int32_t segments);
    static MeshGeneratorDesc calibrationSphere(int32_t rings, int32_t segments);
    static MeshGeneratorDesc calibrationCylinder(int32_t rings, int32_t segments, float spacing);
    static MeshGeneratorDesc camera(float fovDegrees, float aspectRatio, float orthoWidth, bool orthographic);
    static MeshGeneratorDesc calibrationBoard(int32_t columns, int32_t rows, float spacing);
    static MeshGeneratorDesc grid(float spacing, int32_t halfCount, int32_t skipInterval);
    static MeshGeneratorDesc focusIndicator();
};

// The cache key, e.g. "grid_0.100000_50_10"; empty for an unknown kind.
std::string mesh_generator_key(const MeshGeneratorDesc& desc);

// Empty when the parameters give a sound mesh; otherwise why they are refused: counts of zero
// or less, counts whose vertex total passes kMaxGeneratedVertices, spacings that are not
// finite and positive, a camera angle outside (0, 180) degrees, non-finite sizes.
std::string mesh_generator_error(const MeshGeneratorDesc& desc);
inline constexpr int64_t kMaxGeneratedVertices = 1 << 22;

// Vertex positions (x, y, z each) and, for the equirectangular sphere, texture coordinates.
struct GeneratedMesh {
    std::vector<float> positions;
    std::vector<float> texCoords;
};

// Runs the kind's generator; the parameters must have passed mesh_generator_error.
GeneratedMesh generate_mesh(const MeshGeneratorDesc& desc);

std::vector<float> generate_equirectangular_sphere(int32_t rings, int32_t segments, std::vector<float>& texCoords);
std::vector<float> generate_calibration_sphere(int32_t rings, int32_t segments);
std::vector<float> generate_calibration_cylinder(int32_t rings, int32_t segments, float spacing);
std::vector<float> generate_camera(float fovDegrees, float aspectRatio, float orthoWidth, bool orthographic);
std::vector<float> generate_calibration_board(int32_t columns, int32_t rows, float spacing);
std::vector<float> generate_grid(float spacing, int32_t halfCount, int32_t skipInterval);
std::vector<float> generate_focus_indicator();

}  // namespace Mirn
