#pragma once
// Mirn::DomeCalibration: which direction every output pixel of a dome shows. The outputs (one per
// projector) lie side by side in the span, the bounding box of the monitors; for each span pixel
// the calibration holds the viewing direction in the camera frame (x right, y up, -z forward),
// or (0, 0, 0) for none. The dome renderer samples it as a float texture, row 0 at the top of
// the span. The grid is kept in "dome_calibration.bin" (little-endian: u32 magic 0x1234BEEF, i32
// span width, i32 span height, then width x height entries of three f32, row by row from the
// top) in the program's data folder, and a file is taken only when its size fits the span.
//
// This part holds the grid, its texture and its file. Measuring the grid (projected boards
// photographed through a calibrated camera) has no run here yet: the panel says so.
//
// Render thread only (the texture), with the GL context current.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/texture/texture.h"
#include "math/vec.h"
#include "window/window.h"

namespace Mirn {

class Engine;
namespace Config {
struct DomeOutputSettings;
}

inline constexpr uint32_t kDomeCalibrationMagic = 0x1234BEEF;

// The bounding box of the monitors: its size, and the offset that takes a desktop pixel to a
// span pixel. Empty list: a 1 x 1 span.
struct DomeSpan {
    Vec2i size{1, 1};
    Vec2i offset;
};
DomeSpan dome_span(const std::vector<MonitorRect>& monitors);

// Reads a calibration file made for `span`; false, with the data untouched, for a missing or
// header-only file (silently), a wrong magic, another span size or a size that is not exactly
// 12 + 12 x width x height bytes (each logged).
bool load_calibration_data_from_disk(const std::string& path, std::vector<Vec3>& data, Vec2i span);
// Writes the grid (width x height entries) atomically; false when the size does not match or the
// write failed (logged).
bool save_calibration_data_to_disk(const std::string& path, const std::vector<Vec3>& data, Vec2i span);

class DomeCalibration {
public:
    enum class State : int32_t { NotCalibrated = 0, Calibrating = 1, Calibrated = 2, Failed = 3 };

    // The engine's window's monitors and the file in the program's data folder.
    static std::unique_ptr<DomeCalibration> create(Engine& engine);
    // Given monitors and file (tests, tools). A span larger than the GL allows for a texture is
    // refused (logged) with null.
    static std::unique_ptr<DomeCalibration> createFor(const std::vector<MonitorRect>& monitors, std::string filePath);
    ~DomeCalibration();
    DomeCalibration(const DomeCalibration&) = delete;
    DomeCalibration& operator=(const DomeCalibration&) = delete;

    // One step per frame with the dome settings.
    void update(const Config::DomeOutputSettings& settings);
    // Over the outputs after the projector pass (calibration patterns while a run shows them).
    void drawPatterns();
    // The calibration's part of the dome panel.
    void drawGui(Config::DomeOutputSettings& settings);

    // The direction grid as an RGB float texture of the span's size, nearest filtering.
    const Texture& calibrationTexture() const { return texture_; }
    State state() const { return state_; }
    const DomeSpan& span() const { return span_; }
    const std::vector<MonitorRect>& monitors() const { return monitors_; }
    const std::string& filePath() const { return filePath_; }

private:
    DomeCalibration() = default;

    std::vector<MonitorRect> monitors_;
    DomeSpan span_;
    std::string filePath_;
    std::vector<Vec3> data_;
    Texture texture_;
    State state_ = State::NotCalibrated;
};

// "<program data>/<application name, spaces as '_'>/dome_calibration.bin".
std::string dome_calibration_path(const std::string& applicationName);

}  // namespace Mirn
