/*
 * Finds a direction for the pixels of the box around all monitors by showing marker boards,
 * photographing them with a calibrated camera and solving on a worker thread. createFor loads a
 * stored grid or starts with zeros; startCalibration queues the boards, and repeated update calls
 * draw a board, wait, photograph it, start the worker after the last one and take over its result.
 * drawPatterns has to run between updates, or the camera has no board to see. Render thread and
 * worker share data_ under dataMutex_ and signal each other through running_ and status_.
 */
#include "processing/dome_calibration.h"

#include <glad/gl.h>
#include <sys/stat.h>
#include <imgui.h>
#include <stb_image_write.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <utility>

#include "engine/engine.h"
#include "config/panorama_video_settings_helpers.h"
#include "entity/panorama_video_api.h"
#include "generated_settings/panorama_video_settings.h"
#include "graphics/im_draw/im_draw.h"
#include "graphics/texture/image_filter.h"
#include "gui/imgui_user.h"
#include "math/color.h"
#include "modules/video_capture/stream_selector.h"
#include "modules/video_capture/video_capture.h"
#include "services/plugin_manager/plugin_manager.h"
#include "utils/thread.h"
#include "generated_settings/camera_rig_settings.h"
#include "generated_settings/mirn_settings.h"
#include "math/ray.h"
#include "math/view_projection.h"
#include "platform/platform.h"
#include "math/rotation.h"
#include "utils/file.h"
#include "utils/log.h"
#include "utils/path.h"
#include "utils/str.h"
#include "utils/checked_cast.h"
#include "window/window.h"

namespace Mirn {

namespace {


// limit keeps its 0 if the query fails to set it, so the floor makes the result at least 1.
int32_t max_texture_size() {
    GLint limit = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limit);
    return std::max<int32_t>(limit, 1);
}

// A PNG of rows given bottom first (a texture's read-back), written top first.
void write_png_rows_flipped(const std::string& path, int32_t width, int32_t height, int32_t channels,
                            const std::vector<uint8_t>& bytes) {
    const size_t row = size_t(width) * size_t(channels);
    std::vector<uint8_t> flipped(bytes.size());
    for (int32_t y = 0; y < height; ++y) {
        // With a height of 4, output row 0 is read from input row 3 and output row 3 from input
        // row 0. bytes must hold height rows of exactly this length, without padding.
        std::memcpy(flipped.data() + size_t(y) * row, bytes.data() + size_t(height - 1 - y) * row, row);
    }
    if (stbi_write_png(path.c_str(), width, height, channels, flipped.data(), int(row)) == 0) {
        MIRN_LOG_ERROR("Could not write the calibration image %s", path.c_str());
    }
}

constexpr int32_t kKeyRight = 262;   // GLFW_KEY_RIGHT
constexpr int32_t kKeyLeft = 263;    // GLFW_KEY_LEFT

// The index in this list is the number stored in settings.dictionary, so the order has to follow
// the DomeCalibrationDictionary values. An entry added here also needs the count of 5 and the
// clamp to 4 in drawGui changed.
const char* const kDictionaryNames[] = {"4x4", "5x5", "6x6", "7x7", "36h10 (Apriltag)"};

ImTextureID imgui_texture(const Texture& texture) {
    return reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(texture.id()));
}

// A thumbnail that opens a larger view when clicked (textures hold their rows bottom first).
void draw_zoomable_image(const Texture& texture, float framebufferHeight, const char* popup) {
    if (!texture.valid() || texture.height() <= 0) return;
    const float aspect = float(texture.width()) / float(texture.height());
    const float h = framebufferHeight * 0.42f;
    // ImGui puts the first UV corner at the top left, so running from (0, 1) to (1, 0) turns the
    // bottom-first rows upright.
    ImGui::Image(imgui_texture(texture), ImVec2(h * aspect, h), ImVec2(0, 1), ImVec2(1, 0));
    tooltip_if_last_item_hovered("Click to zoom");
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) ImGui::OpenPopup(popup);
    // This runs every frame, not only on the click: it returns false until OpenPopup was called
    // with the same name. Two pictures drawn side by side therefore need different popup names.
    if (ImGui::BeginPopupModal(popup, nullptr,
                               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize)) {
        const float big = std::max(framebufferHeight - 50.0f, 1.0f);
        ImGui::Image(imgui_texture(texture), ImVec2(big * aspect, big), ImVec2(0, 1), ImVec2(1, 0));
        if (ImGui::IsItemClicked(ImGuiMouseButton_Right) || ImGui::Button("Close")) ImGui::CloseCurrentPopup();
        ImGui::SameLine();
        ImGui::TextUnformatted("?");
        tooltip_if_last_item_hovered("Right click to close");
        ImGui::EndPopup();
    }
}

}  // namespace

// The offset is the negated minimum corner, so adding it turns a desktop coordinate into a span
// coordinate. Two 1920 x 1080 monitors at x = -1920 and x = 0 give minX = -1920 and maxX = 1920,
// so the size is 3840 x 1080 and the offset (1920, 0). An empty list returns the default DomeSpan.
DomeSpan dome_span(const std::vector<MonitorRect>& monitors) {
    DomeSpan span;
    if (monitors.empty()) return span;
    int64_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
    for (const MonitorRect& m : monitors) {
        minX = std::min<int64_t>(minX, m.x);
        minY = std::min<int64_t>(minY, m.y);
        // The sum is formed in 64 bits because x plus width can exceed an int32_t. A negative
        // width counts as 0, so the right edge never falls left of x.
        maxX = std::max<int64_t>(maxX, int64_t(m.x) + std::max(m.width, 0));
        maxY = std::max<int64_t>(maxY, int64_t(m.y) + std::max(m.height, 0));
    }
    // Desktop coordinates are far inside 32 bits; a list that is not stays at the clamp.
    span.size = Vec2i{static_cast<int32_t>(std::clamp<int64_t>(maxX - minX, 1, INT32_MAX)),
                      static_cast<int32_t>(std::clamp<int64_t>(maxY - minY, 1, INT32_MAX))};
    span.offset = Vec2i{static_cast<int32_t>(std::clamp<int64_t>(-minX, INT32_MIN, INT32_MAX)),
                        static_cast<int32_t>(std::clamp<int64_t>(-minY, INT32_MIN, INT32_MAX))};
    return span;
}

// Spaces become underscores: an application called "My App" uses My_App/dome_calibration.bin under
// the program data directory.
std::string dome_calibration_path(const std::string& applicationName) {
    return program_data_dir() + replace_all(applicationName, " ", "_") + "/dome_calibration.bin";
}

// The entries are the file's little-endian floats as they lie in memory.
static_assert(std::endian::native == std::endian::little, "the grid file is little-endian");

// On failure data keeps its old contents: the entries go into a local vector that is moved out
// only after a complete read. span is the size the caller works with, and it decides how many
// entries are read.
bool load_calibration_data_from_disk(const std::string& path, std::vector<Vec3>& data, Vec2i span) {
    // The header is checked against the file's size, then the entries are read straight into
    // place (a grid of several outputs is tens of megabytes).
    FileHandle file(open_file(path, "rb"));
    if (file.file == nullptr) return false;
    struct stat info {};
    uint8_t header[12] = {};
    // A file of 12 bytes or fewer can hold no entries after its header, so it is turned down here
    // and the header check below sees larger sizes only.
    if (::fstat(::fileno(file.file), &info) != 0 || info.st_size <= 12 ||
        std::fread(header, 1, sizeof header, file.file) != sizeof header) {
        return false;
    }
    if (!check_calibration_header(header, uint64_t(info.st_size), path, span)) return false;
    std::vector<Vec3> read(span_entries(span));
    if (std::fread(read.data(), sizeof(Vec3), read.size(), file.file) != read.size()) {
        MIRN_LOG_ERROR("Dome Calibration Load: Data size mismatch");
        return false;
    }
    data = std::move(read);
    return true;
}

// The number of entries has to match the span exactly. An empty or mismatched grid is refused
// before the disk is touched, so the existing file and its backup stay as they were.
bool save_calibration_data_to_disk(const std::string& path, const std::vector<Vec3>& data, Vec2i span) {
    if (span_entries(span) == 0 || data.size() != span_entries(span)) {
        MIRN_LOG_ERROR("Dome calibration of %zu entries does not fit a %d x %d span", data.size(), span.x, span.y);
        return false;
    }
    create_directories(path_directory(path));
    // The last good calibration survives a write that goes wrong, and one overwrite. A copy, not
    // a second link: the write below keeps a file's other links by writing it in place, which
    // would change such a backup with it.
    if (file_exists(path)) {
        const std::string backup = path + ".bak";
        std::error_code error;
        // The overload with an error code does not throw when the old backup cannot be removed. A
        // failed copy is only logged, and the save goes on without a backup.
        std::filesystem::remove(backup, error);
        if (!copy_file(path, backup)) MIRN_LOG_WARN("Could not keep the previous dome calibration as %s", backup.c_str());
    }
    uint8_t header[12];
    calibration_file_header(header, span);
    Platform::ReplacingFile file;
    int error = file.open(path);
    // Each step runs only while error is still 0, so commit is reached only after both writes
    // succeeded, and the code reported below is that of the first step that failed.
    if (error == 0) error = file.write(header, sizeof header);
    if (error == 0) error = file.write(data.data(), data.size() * sizeof(Vec3));
    if (error == 0) error = file.commit();
    if (error != 0) {
        MIRN_LOG_ERROR("Could not write the dome calibration %s: %s", path.c_str(),
                       Platform::system_error_message(error).c_str());
        return false;
    }
    return true;
}

CameraRay DomeCalibration::project_point(const Config::CameraRigSettingsView& view, int32_t width, int32_t height,
                                         Vec3 translation, const Quat& rotation, Vec2 point) {
    // The rig lens model's picture-point-to-ray step, with the view's rotation, then the rig's.
    LensModel lens;
    lens_coefficients(view, lens.k);
    lens.offset = view.offset;
    lens.max_theta = view.max_theta;
    const Quat orientation = quat_multiply(rotation, view.rotation.toQuaternion(RotationOrder::z_y_x));
    // point.y is mirrored for the lens model, so 0.25 goes in as 0.75. The origin passed is zero
    // because only theta and direction are taken from this ray; the start point is worked out
    // separately below.
    const LensRay ray = lens_unproject(lens, width, std::max(height, 1), Vec3{}, orientation,
                                       Vec2{point.x, 1.0f - point.y});
    // The view position lies in the rig's frame, so it is turned by the rig's rotation alone and
    // not by orientation, which also contains the view's own rotation. With an identity rig
    // rotation and no translation the ray starts at view.position.
    const Vec3 o = quat_rotate(rotation, view.position);
    return CameraRay{ray.theta, Vec3{o.x + translation.x, o.y + translation.y, o.z + translation.z}, ray.direction};
}

std::unique_ptr<DomeCalibration> DomeCalibration::create(Engine& engine) {
    std::vector<MonitorRect> monitors;
    if (engine.window().valid()) monitors = engine.window().connectedMonitors();
    // In fullscreen a Mosaic display is the projectors' tiles; the span stays the monitors' box.
    if (engine.settings().window.window_mode == Config::WindowMode::fullscreen) {
        const std::vector<MonitorRect> tiles = applyMosaic(monitors, dome_span(monitors).size);
        if (tiles != monitors) {
            // The original monitors go in, so the span, the textures and the expected file size
            // come from the desktop box and not from the tiles.
            std::unique_ptr<DomeCalibration> c = createFor(monitors, dome_calibration_path(engine.applicationName()),
                                                           &engine);
            if (c) {
                // createFor made one board choice per original monitor. The list is replaced by
                // the tiles here, so the choices must be built again to match it index for index.
                c->monitors_ = tiles;
                c->rebuildChoices(int32_t(engine.settings().window.dome.dictionary));
            }
            return c;
        }
    }
    return createFor(monitors, dome_calibration_path(engine.applicationName()), &engine);
}

std::unique_ptr<DomeCalibration> DomeCalibration::createFor(const std::vector<MonitorRect>& monitors,
                                                            std::string filePath, Engine* engine) {
    const DomeSpan span = dome_span(monitors);
    const int32_t limit = max_texture_size();
    // The upload takes its length as an int32_t, so the float count is limited as well as each
    // side: 30000 x 30000 pixels would be 2.7 billion floats, above the limit of 2147483647. The
    // caller gets null in that case.
    if (span.size.x > limit || span.size.y > limit || span_entries(span.size) * 3 > size_t(INT32_MAX)) {
        MIRN_LOG_ERROR("The monitors span %d x %d pixels, more than a texture holds (%d)", span.size.x, span.size.y,
                       limit);
        return nullptr;
    }
    std::unique_ptr<DomeCalibration> c(new DomeCalibration());
    c->engine_ = engine;
    // Patterns and texts only: no latches to blur, no pointer.
    c->imDraw_ = ImDrawContext::createWithFontSize(ImageFilter{}, nullptr, 64.0f);
    c->monitors_ = monitors;
    c->span_ = span;
    c->filePath_ = std::move(filePath);
    // Nearest filtering returns a stored vector unblended, so a zero entry never mixes with a
    // valid neighbour. The pattern texture below has mipmaps instead, as drawPatterns may show the
    // whole span in a smaller viewport.
    c->texture_ = Texture::create(span.size, TextureType::Tex2d, TextureFormat::RGB32, TextureFilter::Nearest,
                                  TextureWrap::ClampToEdge);
    c->patternTexture_ = Texture::create(span.size, TextureType::Tex2d, TextureFormat::RGB, TextureFilter::Mipmap,
                                         TextureWrap::ClampToEdge);
    c->timer_ = std::chrono::steady_clock::now();
    // choosePatternSizes is handed state_ and error_, and state_ is assigned after this call, so
    // whether the file loads decides the state the object starts in.
    c->rebuildChoices(engine ? int32_t(engine->settings().window.dome.dictionary) : 4);
    // No file: every pixel without a direction (the renderer shows those black).
    if (load_calibration_data_from_disk(c->filePath_, c->data_, span.size)) {
        c->state_ = State::Calibrated;
        c->hasInspectionImages_ = c->loadInspectionImages(c->filePath_);
    } else {
        c->data_.assign(span_entries(span.size), Vec3{});
        c->state_ = State::NotCalibrated;
    }
    // The grid is passed as one flat float list, which needs Vec3 to be three packed floats and
    // data_ to have at least one entry. A 2 x 2 span gives 4 entries and a length of 12.
    c->texture_.uploadFloat(Slice<const float>(&c->data_[0].x, MIRN_CAST(int32_t, c->data_.size() * 3)));
    return c;
}

// The worker uses data_, dataMutex_, running_ and status_ of this object, so it has to end before
// they are destroyed. Destroying a std::thread that is still joinable would also terminate the
// program.
DomeCalibration::~DomeCalibration() {
    joinWorker();
    imDraw_.destroy();
}

// Clearing running_ tells the worker to stop early, and the join waits until it has. Without a
// worker only the flag is cleared. status_ is left alone, so callers that start or finish a run
// set it themselves.
void DomeCalibration::joinWorker() {
    running_.store(false);
    if (worker_.joinable()) worker_.join();
}

// Returns a copy taken under the lock, because the worker may write to data_ during a run. The
// copy is not cheap: a 3840 x 1080 span is about 50 MB, so this is no call for every frame.
std::vector<Vec3> DomeCalibration::calibrationData() const {
    std::lock_guard<std::mutex> lock(dataMutex_);
    return data_;
}

// Keeps choices_ parallel to monitors_, which startCalibration and drawGui index together. Boards
// picked by hand are lost, since each choice is worked out anew from the marker limits.
void DomeCalibration::rebuildChoices(int32_t dictionary) {
    choices_.clear();
    for (const MonitorRect& m : monitors_) {
        choices_.push_back(choosePatternSizes(m, state_, error_, maxMarkerFraction_, minMarkerFraction_));
    }
    choicesDictionary_ = dictionary;
}

// The hook is optional: without an engine, a plugin manager or a hook that is set, the call does
// nothing. No state is kept here, so repeated calls with the same value reach the hook each time.
void DomeCalibration::setGuiHidden(bool hidden) {
    if (engine_ == nullptr || !engine_->pluginManager()) return;
    if (const auto& hook = engine_->pluginManager().hostHooks().setGuiHidden) hook(hidden);
}

bool DomeCalibration::startCalibration(Config::DomeOutputSettings& settings) {
    // An earlier worker has to be gone before status_ is reset and the grid cleared, or it could
    // still store its result into the new run.
    joinWorker();
    status_.store(int32_t(ProcessStatus::Idle));
    settings.draw_to_gui_monitor = false;
    timer_ = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        std::fill(data_.begin(), data_.end(), Vec3{});
    }
    captured_.clear();
    requests_.clear();
    waitingForCapture_ = false;
    // The loop below indexes choices_ by monitor, so the two lists must have the same length.
    if (choices_.size() != monitors_.size()) rebuildChoices(int32_t(settings.dictionary));
    for (int32_t j = 0; j < int32_t(monitors_.size()); ++j) {
        // The monitor that shows the GUI gets no board. An index outside the list, such as -1,
        // matches nothing, and then every monitor is used.
        if (j == settings.gui_monitor_index) continue;
        const BoardChoice& choice = choices_[size_t(j)];
        const int32_t s = choice.selected;
        // Queues the selected board and its two neighbours, with slots 0, 1 and 2 for the one
        // before, the selected one and the one after. With 5 layouts and s = 2, layouts 1, 2 and 3
        // get slots 0, 1 and 2. With s = 0, k = -1 is skipped and only slots 1 and 2 are queued.
        for (int32_t k = s - 1; k <= s + 1; ++k) {
            if (k < 0 || k >= int32_t(choice.layouts.size())) continue;
            requests_.push_back(CaptureRequest{j, k - s + 1, choice.layouts[size_t(k)]});
        }
    }
    // A run without photographs could never end: refused, and the GUI stays.
    if (requests_.empty()) {
        error_ = "No monitor to calibrate (every monitor is the GUI monitor or has no board)";
        MIRN_LOG_ERROR("Dome calibration: %s", error_.c_str());
        state_ = State::Failed;
        return false;
    }
    // The GUI is hidden only once there is something to photograph. capture shows it again after
    // the last photograph or when the camera is gone.
    setGuiHidden(true);
    state_ = State::Calibrating;
    return true;
}

void DomeCalibration::drawPatternTexture(const CaptureRequest& request, int32_t dictionary) {
    const MonitorRect& m = monitors_[size_t(request.monitor)];
    const int32_t w = span_.size.x, h = span_.size.y;
    std::vector<uint8_t> image(size_t(w) * size_t(h) * 3, 0);
    const std::vector<uint8_t> board = boardImageBytes({m.width, m.height}, request.layout, dictionary);
    // Moves the monitor from desktop to span coordinates: one at x = -1920 with a span offset of
    // 1920 starts at column 0.
    const int32_t x0 = m.x + span_.offset.x, y0 = m.y + span_.offset.y;
    // White markers on black, the span's rows bottom first as the texture wants them.
    for (int32_t y = 0; y < m.height; ++y) {
        const int32_t sy = y0 + y;
        // Rows and columns outside the span are left out, which keeps the writes inside image if a
        // monitor does not lie fully within the span.
        if (sy < 0 || sy >= h) continue;
        // Span row 0, the top, goes to the last row of image, h - 1. The board itself is read top
        // first, three bytes per pixel, and inverted, so a 0 becomes 255.
        uint8_t* row = image.data() + size_t(h - 1 - sy) * size_t(w) * 3;
        for (int32_t x = 0; x < m.width; ++x) {
            const int32_t sx = x0 + x;
            if (sx < 0 || sx >= w) continue;
            for (int c = 0; c < 3; ++c) {
                row[size_t(sx) * 3 + size_t(c)] = uint8_t(255 - board[(size_t(y) * size_t(m.width) + size_t(x)) * 3 + size_t(c)]);
            }
        }
    }
    patternTexture_.upload(Slice<const uint8_t>(image.data(), MIRN_CAST(int32_t, image.size())));
    // The smaller levels are derived from the full picture, so they are rebuilt after each upload;
    // otherwise a scaled-down view would still show the previous board.
    patternTexture_.generateMipmaps();
}

std::optional<DomeCalibration::CameraShot> DomeCalibration::engineCamera(const Config::DomeOutputSettings& settings,
                                                                          bool grab) const {
    if (engine_ == nullptr) return std::nullopt;
    const char* reference = settings.calibration_camera_id.c_str();
    // The same reference is resolved twice because both results are needed: the entity gives the
    // rig settings and the streams, the capture gives the stream id and is the one whose frame is
    // downloaded.
    HasVideoCaptures* entity =
        StreamSelector::findEntity(&engine_->entityRegister(), &engine_->sceneManager(), nullptr, reference);
    VideoCaptureBase* capture =
        StreamSelector::findCapture(&engine_->entityRegister(), &engine_->sceneManager(), nullptr, reference);
    auto* video = dynamic_cast<PanoramaVideoApi*>(entity);
    if (video == nullptr || capture == nullptr) return std::nullopt;
    Config::PanoramaVideoSettings* videoSettings = video->getPanoramaVideoSettings();
    // panorama_video_config is read further down, so settings of any other type than 0 are turned
    // down first.
    if (videoSettings == nullptr || int32_t(videoSettings->type) != 0) return std::nullopt;
    const Config::CameraRigSettingsView* view = find_stream_entry(videoSettings, capture->streamId());
    if (view == nullptr) return std::nullopt;
    CameraShot shot;
    shot.view = *view;
    shot.rigRotation = videoSettings->typeData.panorama_video_config.camera_rig.global_rotation.toQuaternion(RotationOrder::z_y_x);
    // drawGui calls with grab off on each frame just to learn whether the camera can be used, and
    // the download from the video stream is spared then.
    if (grab) {
        std::vector<DownloadedVideoFrame> frames = download_video_frames(entity->getStreams(), {capture});
        if (!frames.empty()) shot.frame = std::move(frames[0]);
    }
    return shot;
}

void DomeCalibration::capture(const Config::DomeOutputSettings& settings) {
    std::optional<CameraShot> shot =
        cameraSource_ ? cameraSource_(settings, true) : engineCamera(settings, true);
    // A camera that can no longer be resolved ends the whole run. Photographs already taken stay
    // in captured_ until the next startCalibration clears them.
    if (!shot) {
        state_ = State::Failed;
        error_ = "Calibration camera is invalid.";
        waitingForCapture_ = false;
        setGuiHidden(false);
        return;
    }
    CapturedImage image;
    // requests_ works as a stack: update drew requests_.back(), so the photograph belongs to that
    // same entry, which is removed only after its fields are copied. The boards of the last
    // monitor are therefore shown first.
    image.monitor = requests_.back().monitor;
    image.slot = requests_.back().slot;
    image.layout = requests_.back().layout;
    image.frame = std::move(shot->frame);
    captured_.push_back(std::move(image));
    requests_.pop_back();
    // The wait for the next board is counted from this photograph, not from the moment the next
    // pattern is drawn.
    timer_ = std::chrono::steady_clock::now();
    waitingForCapture_ = false;
    if (!requests_.empty()) return;

    // Reached only after the last photograph. Assigning to a std::thread that is still joinable
    // would terminate the program, so an old worker is joined first. joinWorker clears running_,
    // which is why the flag is set after it.
    joinWorker();
    running_.store(true);
    // Set before the thread starts. Set afterwards, it could overwrite the result of a worker that
    // finished at once, and update would wait forever.
    status_.store(int32_t(ProcessStatus::Running));
    const int32_t dictionary = int32_t(settings.dictionary);
    arucoDictionaryId(dictionary);  // an unknown value ends the program here, not on the worker
    // The inputs are copied or moved into the lambda, so later changes to the settings do not
    // reach the worker; the grid, its mutex and the two flags are what it shares with this object.
    // View and rig rotation are those of the last photograph and serve for all of them. The lambda
    // is mutable because it moves captures on.
    worker_ = std::thread([this, monitors = monitors_, span = span_, view = shot->view, q = shot->rigRotation,
                           path = filePath_, dictionary, captures = std::move(captured_)]() mutable {
        set_thread_info("Dome Calibration Processing", 2);
        const ProcessStatus result =
            processCaptures(monitors, span, view, q, path, dictionary, std::move(captures), data_, dataMutex_, running_);
        status_.store(int32_t(result));
    });
    // A moved-from vector has no guaranteed contents, so it is emptied explicitly for the next
    // run.
    captured_.clear();
    setGuiHidden(false);
}

// The lock is held for the whole write, so the file shows the grid at one moment. Callers must not
// hold dataMutex_ already, since a std::mutex cannot be locked twice by one thread.
bool DomeCalibration::saveData(const std::string& path) {
    std::lock_guard<std::mutex> lock(dataMutex_);
    return save_calibration_data_to_disk(path, data_, span_.size);
}

void DomeCalibration::takeOverResult() {
    // update calls this only for Finished or Aborted, which the worker stores as its last step, so
    // the join below returns almost at once. The value is read first because status_ is reset
    // further down.
    const ProcessStatus result = processStatus();
    joinWorker();
    if (result == ProcessStatus::Finished) {
        state_ = State::Calibrated;
    } else {
        state_ = State::Failed;
        error_ = "Calibration Aborted";
    }
    // Back to Idle, so this result is not taken for that of a later run.
    status_.store(int32_t(ProcessStatus::Idle));
    {
        // The block ends the lock before saveData, which takes the same mutex.
        std::lock_guard<std::mutex> lock(dataMutex_);
        texture_.uploadFloat(Slice<const float>(&data_[0].x, MIRN_CAST(int32_t, data_.size() * 3)));
    }
    if (!saveData(filePath_)) {
        state_ = State::Failed;
        error_ = "Could not write " + filePath_;
    }
    hasInspectionImages_ = loadInspectionImages(filePath_);
    setGuiHidden(false);
}

void DomeCalibration::update(const Config::DomeOutputSettings& settings) {
    if (state_ == State::Calibrating) {
        // The dwell time lets the new board get on screen and into the camera's picture before it
        // is photographed. A call takes at most one of the branches below, so two requests need
        // four working calls: draw, capture, draw, capture. Calls in between change nothing.
        const bool dwelt = std::chrono::steady_clock::now() - timer_ > dwell_;
        if (waitingForCapture_ && dwelt) {
            capture(settings);
            // File requests are not handled in the call that fails; they stay stored until the
            // next update.
            if (state_ == State::Failed) return;
        } else if (!waitingForCapture_ && !requests_.empty()) {
            drawPatternTexture(requests_.back(), int32_t(settings.dictionary));
            waitingForCapture_ = true;
        } else if (requests_.empty()) {
            // With no requests left, only the worker's result is outstanding. While the status is
            // Running this does nothing, so the render thread polls and does not block.
            const ProcessStatus status = processStatus();
            if (status == ProcessStatus::Finished || status == ProcessStatus::Aborted) takeOverResult();
        }
    } else if (state_ == State::Failed) {
        setGuiHidden(false);
    }
    handleFileRequests();
}

void DomeCalibration::handleFileRequests() {
    if (!importPath_.empty()) {
        // The path is taken out of the member before the work starts, so a request is tried once
        // and a bad file is not read again on each update. An import comes before an export, so
        // with both pending the export writes the imported grid.
        const std::string path = std::exchange(importPath_, std::string());
        std::vector<Vec3> imported;
        if (load_calibration_data_from_disk(path, imported, span_.size)) {
            {
                // The lock covers only the exchange and the upload; saveData below takes it again.
                std::lock_guard<std::mutex> lock(dataMutex_);
                data_ = std::move(imported);
                texture_.uploadFloat(Slice<const float>(&data_[0].x, MIRN_CAST(int32_t, data_.size() * 3)));
            }
            state_ = State::Calibrated;
            hasInspectionImages_ = loadInspectionImages(path);
            // Removes the pictures of the previous calibration, since the import may bring fewer
            // and a leftover one would later be loaded as part of the new grid. This comes after
            // loadInspectionImages, so the imported pictures are already in textures even if path
            // is filePath_ itself.
            for (int32_t m = 0; m < int32_t(monitors_.size()); ++m) {
                for (int32_t k = 0; k < 3; ++k) {
                    for (bool board : {false, true}) {
                        const std::string old = debugImagePath(filePath_, m, k, board);
                        if (file_exists(old)) delete_file(old);
                    }
                }
            }
            if (!saveData(filePath_)) {
                state_ = State::Failed;
                error_ = "Could not write " + filePath_;
            }
            saveInspectionImages(filePath_);
        } else {
            state_ = State::NotCalibrated;
        }
    }
    if (!exportPath_.empty()) {
        const std::string path = std::exchange(exportPath_, std::string());
        // In any other state the export request is dropped without writing a file.
        if (state_ == State::Calibrated) {
            if (!saveData(path)) error_ = "Could not write " + path;
            saveInspectionImages(path);
        }
    }
}

// Drops the old textures and makes three slots per monitor. Camera and board picture count only as
// a pair: if either file is missing the slot stays empty, and drawInspection steps over it. A file
// that exists but does not load ends the search with false.
bool DomeCalibration::loadInspectionImages(const std::string& path) {
    cameraImages_.assign(monitors_.size(), {});
    boardImages_.assign(monitors_.size(), {});
    bool any = false;
    for (size_t m = 0; m < monitors_.size(); ++m) {
        for (size_t k = 0; k < 3; ++k) {
            const std::string cam = debugImagePath(path, int32_t(m), int32_t(k), false);
            const std::string board = debugImagePath(path, int32_t(m), int32_t(k), true);
            if (!file_exists(cam) || !file_exists(board)) continue;
            Texture c = Texture::loadFromFile(cam.c_str(), TextureFilter::Mipmap, TextureWrap::ClampToEdge);
            Texture b = Texture::loadFromFile(board.c_str(), TextureFilter::Mipmap, TextureWrap::ClampToEdge);
            if (!c.valid() || !b.valid()) return false;
            cameraImages_[m][k] = std::move(c);
            boardImages_[m][k] = std::move(b);
            any = true;
        }
    }
    return any;
}

void DomeCalibration::saveInspectionImages(const std::string& path) {
    for (size_t m = 0; m < cameraImages_.size() && m < boardImages_.size(); ++m) {
        for (size_t k = 0; k < 3; ++k) {
            Texture& c = cameraImages_[m][k];
            Texture& b = boardImages_[m][k];
            if (!c.valid() || !b.valid()) continue;
            for (const auto& [texture, board] : {std::pair<Texture*, bool>{&c, false}, {&b, true}}) {
                // The buffer follows the texture's own format, as a picture read from a file need
                // not have three channels. 640 x 480 with 3 bytes per pixel needs 921600 bytes.
                const int32_t bpp = bytes_per_pixel(texture->format());
                std::vector<uint8_t> bytes(size_t(texture->width()) * size_t(texture->height()) * size_t(bpp));
                texture->download(Slice<uint8_t>(bytes.data(), MIRN_CAST(int32_t, bytes.size())));
                // The textures hold their rows bottom first; the file wants the top first.
                write_png_rows_flipped(debugImagePath(path, int32_t(m), int32_t(k), board), texture->width(),
                                       texture->height(), bpp, bytes);
            }
        }
    }
}

void DomeCalibration::drawPatterns() {
    if (state_ != State::Calibrating || !imDraw_.valid()) return;
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    ImDraw list = ImDraw::create(imDraw_, Ray{});
    if (processStatus() == ProcessStatus::Running) {
        // With the identity matrix, coordinates are clip space, so a 2 x 2 rectangle around the
        // centre fills the viewport. It writes no depth, so it cannot hide the text that follows.
        list.setWriteZBuffer(false);
        list.addRectangle(Vec3{0, 0, -1}, Vec2{2, 2}, Vec4{0, 0, 0, 1});
        for (const MonitorRect& m : monitors_) {
            const float ndcX = (float(m.x + m.width / 2) / float(span_.size.x)) * 2.0f - 1.0f;
            list.addText("Processing...", Vec3{ndcX, 0, 0}, Vec3{0, 0.08f, 0}, Vec3{0.08f, 0, 0}, color_white());
        }
        list.setWriteZBuffer(true);
    } else {
        // The whole span is stretched over the viewport, so a board lands on its own monitor only
        // when the viewport covers the full span. The UV corners flip the bottom-first rows.
        list.addImage(Vec3{0, 0, -1}, Vec2{2, 2}, patternTexture_, Vec2{0, 1}, Vec2{1, 0});
    }
    list.draw(imDraw_, mat4_identity(), ImDrawViewport{0, viewport[0], viewport[1], viewport[2], viewport[3]});
    list.destroy();
}

void DomeCalibration::drawMissingNotice() {
    if (state_ != State::NotCalibrated || !imDraw_.valid()) return;
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    if (viewport[2] <= 0 || viewport[3] <= 0) return;
    // Drawn in a space one unit high per half viewport and as wide as the viewport's aspect, so
    // the glyphs keep their shape: x in [-aspect, aspect], y in [-1, 1].
    const float aspect = float(viewport[2]) / float(viewport[3]);
    Mat4 squeeze = mat4_identity();
    // Divides x by the aspect: at 1920 x 1080 a point at x = 1.78 ends at 1, the right edge.
    squeeze.at(0, 0) = 1.0f / aspect;
    // lines keeps only a pointer to this text, so the string must outlive the drawing loop.
    const std::string where = "It is read from " + filePath_;
    const struct {
        const char* text;
        float y, height;
        Vec4 color;
    } lines[] = {
        {"No dome calibration", 0.12f, 0.09f, color_orange()},
        {where.c_str(), -0.02f, 0.04f, color_white()},
        {"Calibrate the projectors in the Dome Renderer panel, or import a calibration file (File menu).", -0.1f, 0.04f,
         color_white()},
    };
    ImDraw list = ImDraw::create(imDraw_, Ray{});
    // Over whatever depth the outputs left behind.
    list.setDepthTest(false);
    list.setWriteZBuffer(false);
    // One notice per monitor of the span, as the patterns are placed; one in the middle without.
    std::vector<float> centres;
    for (const MonitorRect& m : monitors_) {
        centres.push_back((float(m.x + m.width / 2) / float(std::max(span_.size.x, 1)) * 2.0f - 1.0f) * aspect);
    }
    if (centres.empty()) centres.push_back(0.0f);
    for (const float centre : centres) {
        for (const auto& line : lines) {
            // Text starts at its left end, so half the measured width is subtracted to centre each
            // line on its monitor.
            const Vec2 size = list.calcTextSize(line.text, line.height, 0.0f);
            list.addText(line.text, Vec3{centre - size.x / 2, line.y, 0}, Vec3{0, line.height, 0}, Vec3{1, 0, 0},
                         line.color);
        }
    }
    list.setWriteZBuffer(true);
    list.setDepthTest(true);
    list.draw(imDraw_, squeeze, ImDrawViewport{0, viewport[0], viewport[1], viewport[2], viewport[3]});
    list.destroy();
}

void DomeCalibration::drawInspection() {
    const size_t monitors = cameraImages_.size();
    if (monitors == 0) {
        ImGui::CloseCurrentPopup();
        return;
    }
    const auto valid = [&](size_t m, size_t k) { return m < monitors && k < 3 && cameraImages_[m][k].valid(); };
    // The cursor moves on to the next photograph there is.
    for (size_t step = 0; step < monitors * 3 && !valid(cursorMonitor_, cursorSlot_); ++step) {
        if (cursorSlot_ < 2) {
            ++cursorSlot_;
        } else {
            cursorSlot_ = 0;
            cursorMonitor_ = cursorMonitor_ + 1 < monitors ? cursorMonitor_ + 1 : 0;
        }
    }
    if (!valid(cursorMonitor_, cursorSlot_)) {
        ImGui::TextUnformatted("No valid calibration images to inspect");
    } else {
        const float fbHeight =
            engine_ && engine_->window().valid() ? float(engine_->window().framebufferSize().y) : 720.0f;
        draw_zoomable_image(cameraImages_[cursorMonitor_][cursorSlot_], fbHeight, "Inspect Captured Image");
        ImGui::SameLine();
        draw_zoomable_image(boardImages_[cursorMonitor_][cursorSlot_], fbHeight, "Inspect Board Image");
        ImGui::SameLine();
    }
    int monitor = MIRN_CAST(int32_t, cursorMonitor_);
    if (MirnDragInt("Monitor Index", &monitor, 0.005f, 0, MIRN_CAST(int32_t, monitors) - 1, "%d",
                    ImGuiSliderFlags_AlwaysClamp) &&
        monitor >= 0) {
        cursorMonitor_ = size_t(monitor);
    }
    ImGui::TextUnformatted("Monitor    Board");
    const bool keys = engine_ != nullptr && engine_->window().valid();
    // Ctrl has to be either held or not held, never ignored. Otherwise Ctrl+Left, which changes
    // the board, would also trigger the plain Left arrow that changes the monitor.
    const auto pressed = [&](int32_t key, bool ctrl) {
        return keys && engine_->window().isKeyPressed(key, ctrl ? kModifierHeld : kModifierNotHeld, kModifierNotHeld,
                                                      kModifierNotHeld, kModifierNotHeld);
    };
    // A button and its key share one condition, so when the neighbouring picture does not exist
    // neither of them can move the cursor there.
    const auto arrow = [&](const char* label, bool enabled, int32_t key, bool ctrl, const char* tip, auto act) {
        if (enabled) {
            if (ImGui::Button(label) || pressed(key, ctrl)) act();
        } else {
            MirnInactiveButton(label);
        }
        tooltip_if_last_item_hovered("%s", tip);
    };
    const size_t m = cursorMonitor_, k = cursorSlot_;
    // The test m > 0 has to come first: m is unsigned, so 0 - 1 would wrap to a huge index.
    arrow("<##monitor", m > 0 && valid(m - 1, k), kKeyLeft, false, "Use Left arrow to change image",
          [&] { --cursorMonitor_; });
    ImGui::SameLine();
    arrow(">##monitor", m + 1 < monitors && valid(m + 1, k), kKeyRight, false,
          "Use the Right arrow to change image", [&] { ++cursorMonitor_; });
    ImGui::SameLine();
    arrow("<##board", k > 0 && valid(m, k - 1), kKeyLeft, true, "Use CTRL+Left arrow to change image",
          [&] { --cursorSlot_; });
    ImGui::SameLine();
    arrow(">##board", k != 2 && valid(m, k + 1), kKeyRight, true, "Use CTRL+Right arrow to change image",
          [&] { ++cursorSlot_; });
    if (ImGui::Button("Close") || pressed(kKeyEscape, false)) ImGui::CloseCurrentPopup();
}

void DomeCalibration::drawGui(Config::DomeOutputSettings& settings) {
    // A closed node returns without TreePop, which ImGui expects only for a node that is open.
    if (!ImGui::TreeNode("Calibration")) return;
    switch (state_) {
        case State::NotCalibrated:
            ImGui::TextColored(im_color(color_orange()), "Please calibrate the dome renderer");
            break;
        case State::Calibrating:
            if (running_.load()) {
                ImGui::TextColored(im_color(color_white()), "Calibration running. Please wait%s", loading_dots());
                if (ImGui::Button("Cancel")) cancel();
            } else {
                ImGui::TextColored(im_color(color_white()), "Cancelling calibration%s", loading_dots());
            }
            break;
        case State::Calibrated:
            ImGui::TextColored(im_color(color_green()), "Dome renderer is calibrated");
            if (hasInspectionImages_) {
                if (ImGui::Button("Inspect Calibration Images")) {
                    // The cursor restarts at the first slot, and drawInspection moves it on if
                    // there is no picture. The popup is opened and begun inside the same tree node
                    // because ImGui derives its id from the name and the enclosing scope.
                    cursorMonitor_ = 0;
                    cursorSlot_ = 0;
                    ImGui::OpenPopup("Inspect Calibration Images");
                }
            } else {
                ImGui::TextColored(im_color(color_white()), "No valid calibration images to inspect");
            }
            if (ImGui::BeginPopupModal("Inspect Calibration Images", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
                drawInspection();
                ImGui::EndPopup();
            }
            break;
        case State::Failed:
            ImGui::TextColored(im_color(color_red()), "Error in calibraton: %s", error_.c_str());
            break;
    }
    if (state_ != State::Calibrating) {
        const std::optional<CameraShot> camera =
            cameraSource_ ? cameraSource_(settings, false) : engineCamera(settings, false);
        if (camera) {
            if (ImGui::Button("Start Calibration")) startCalibration(settings);
        } else {
            ImGui::TextColored(im_color(color_white()), "Please select a calibrated stitched video camera");
        }
        if (engine_ != nullptr) {
            StreamSelector::draw(&StreamSelector::scenesOf(engine_->sceneManager()), &settings.calibration_camera_id,
                                 false, false);
            tooltip_if_last_item_hovered("A calibrated camera that can see the entire dome surface");
        }
        if (ImGui::TreeNode("Calibration Pattern Options")) {
            // The old values are compared after all widgets have run, so the boards are rebuilt at
            // most once for an edit and choices_ is not cleared while the loop below walks through
            // it.
            const float maxBefore = maxMarkerFraction_, minBefore = minMarkerFraction_;
            const Config::DomeCalibrationDictionary dictionaryBefore = settings.dictionary;
            if (choices_.size() == monitors_.size()) {
                MirnDragPercent("Max Marker Size", &maxMarkerFraction_, 0.0f, 1.0f, "%.01f %%");
                MirnDragPercent("Min Marker Size", &minMarkerFraction_, 0.0f, 1.0f, "%.01f %%");
                int dictionary = int(settings.dictionary);
                if (MirnComboCStrings("Marker Dictionary", &dictionary, kDictionaryNames, 5)) {
                    settings.dictionary = Config::DomeCalibrationDictionary(std::clamp(dictionary, 0, 4));
                }
                for (size_t i = 0; i < choices_.size(); ++i) {
                    BoardChoice& choice = choices_[i];
                    std::vector<std::string> labels;
                    for (const BoardLayout& l : choice.layouts) labels.push_back(l.label);
                    int selected = choice.selected;
                    const std::string label = "Monitor " + std::to_string(i + 1);
                    // A monitor without layouts has no labels, so the range test fails and its
                    // selection stays as it is.
                    if (MirnComboStrings(label.c_str(), &selected, labels) && selected >= 0 &&
                        selected < int(labels.size())) {
                        choice.selected = selected;
                    }
                }
            } else {
                MIRN_LOG_WARN("Number of monitors changed, recalculating calibration boards to each monitor");
                rebuildChoices(int32_t(settings.dictionary));
            }
            ImGui::TextColored(im_color(color_grey()),
                               "Three different pattern sizes are used during calibration. \n(1 before selected and 1 "
                               "after)");
            if (maxBefore != maxMarkerFraction_ || minBefore != minMarkerFraction_ ||
                dictionaryBefore != settings.dictionary) {
                // Marker limits and dictionary decide which boards there are, so a change replaces
                // the selections made by hand above.
                rebuildChoices(int32_t(settings.dictionary));
            }
            ImGui::TreePop();
        }
    }
    ImGui::TreePop();
}

}  // namespace Mirn
