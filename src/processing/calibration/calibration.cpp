/*
 * Coordinates the calibration of a camera rig: capture sets go to a background detection task, a
 * solver thread works on what was found, and update() carries published camera states into the rig
 * settings. Task and solver share data_ and liveState_ with this class through locks; where both
 * are held, data_ is locked first. At most one detection runs at a time, and capture sets, export
 * and import are refused while the solver runs. Without an engine the class falls back to its own
 * board and marker settings and creates no meshes or shaders.
 */
#include "processing/calibration/calibration.h"
#include "processing/calibration/marker_settings_gui.h"

#include <imgui.h>

#include <chrono>
#include <cmath>
#include <functional>

#include "config/entity_settings_helpers.h"
#include "config/panorama_video_settings_helpers.h"
#include "engine/engine.h"
#include "entity/update_context.h"
#include "graphics/shader/shader_factory.h"
#include "generated_settings/camera_rig_settings.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/project_settings.h"
#include "math/r32.h"
#include "math/rotation.h"
#include "processing/calibration/board_images.h"
#include "processing/calibration/virtual_camera_rig.h"
#include "services/remote_calibration.h"
#include "services/undo_history.h"
#include "utils/checked_cast.h"
#include "utils/log.h"

namespace Mirn {

namespace {

constexpr float kFillTolerance = 0.00011920929f;

// The scalar part goes first. applyLiveState reads the four values back in the same index order,
// so the two must change together.
void rotation_to_array(const Rotation& rotation, double out[4]) {
    const Quat q = rotation.toQuaternion(RotationOrder::z_y_x);
    out[0] = q.w;
    out[1] = q.x;
    out[2] = q.y;
    out[3] = q.z;
}

// Stands in for a stream that has no view in the rig yet: the first lens coefficient is 1 and the
// others are 0.
Config::CameraRigSettingsView default_view() {
    Config::CameraRigSettingsView view;
    view.k = {1, 0, 0, 0, 0};
    return view;
}

}  // namespace

void Calibration::create(std::unique_ptr<Calibration>& out, Engine* engine,
                         const Config::PanoramaVideoSettings& settings) {
    // The new object is complete before the one previously held by `out` is destroyed, and that
    // destruction blocks until its solver and detection have ended.
    out = std::make_unique<Calibration>(engine, settings);
}

Calibration::Calibration(Engine* engine, const Config::PanoramaVideoSettings& settings)
    : engine_(engine), remoteCalibration_(RemoteCalibration::create(engine)) {
    const Config::CameraRigSettings& rig = settings.typeData.panorama_video_config.camera_rig;
    {
        auto data = data_.lock();
        if (!rig.views.empty()) {
            // The first rig view starts out as the locked camera. The index counts from 1:
            // startCalibration subtracts 1 to find the view and treats 0 as no locked view.
            data->lockedCameraIndex = 1;
            data->lockedCameraNo = rig.views[0].no;
            const Quat q = rig.views[0].rotation.toQuaternion(RotationOrder::z_y_x);
            data->lockedCameraRotation[0] = q.w;
            data->lockedCameraRotation[1] = q.x;
            data->lockedCameraRotation[2] = q.y;
            data->lockedCameraRotation[3] = q.z;
        }
    }
    if (engine_ && engine_->meshFactory().valid()) {
        const Config::CalibrationBoard& board = engine_->settings().calibration_board;
        boardMesh_ = engine_->meshFactory().instanceGenerated(
            MeshGeneratorDesc::calibrationBoard(board.cols, board.rows, board.square_length));
        const float side = engine_->settings().marker_settings.marker_side_m;
        markerMesh_ = engine_->meshFactory().instanceGenerated(MeshGeneratorDesc::calibrationBoard(2, 2, side));
        cameraMesh_ = engine_->meshFactory().instanceGenerated(MeshGeneratorDesc::camera(90, 16.0f / 9.0f, 6, false));
    }
    if (engine_ && engine_->shaderFactory().valid()) {
        // Two programs, so that each keeps its own uniform values.
        boardShader_ = engine_->shaderFactory().instanceVertFrag("lines");
        cameraShader_ = engine_->shaderFactory().instanceVertFrag("lines");
    }
    updateCamerasFromSettings(settings);
    if (engine_) autoCalibration_ = AutoCalibration::New::create(*engine_);
}

Calibration::~Calibration() {
    // The flag is cleared before the join, so that the solver is asked to stop instead of being
    // waited for until it finishes by itself. Solver and detection both hold pointers to members,
    // so both must have ended before the members go away.
    keepCalibrating_.exchange(false);
    joinSolver();
    if (detectionFuture_.valid()) detectionFuture_.wait();
}

void Calibration::joinSolver() {
    // Does nothing when no solver was started or it was joined already. Assigning a new
    // std::thread over a joinable one terminates the program, which is why startCalibration comes
    // through here first. A thread that joined itself would never return, hence the assertion.
    if (solverThread_.joinable()) {
        MIRN_ASSERT(solverThread_.get_id() != std::this_thread::get_id());
        solverThread_.join();
    }
}

namespace {

// The uuid of the project's entity whose record is `settings`; nil when none is (a record that
// is not the project's).
Uuid owner_of(Config::ProjectSettings& project, const Config::PanoramaVideoSettings& settings) {
    // Searches depth first and matches by address, not by content, so an equal copy of the record
    // is not found. It is a std::function because the lambda has to call itself for the children.
    std::function<Uuid(Config::EntitySettings&)> find = [&](Config::EntitySettings& e) {
        if (e.type == Config::EntityType::panorama_video && &e.typeData.panorama_video().pv == &settings) return e.uuid;
        for (Config::EntitySettings& child : e.children) {
            const Uuid found = find(child);
            if (!found.isNil()) return found;
        }
        return Uuid();
    };
    for (Config::SceneSettings& scene : project.scene_manager.scenes) {
        const Uuid found = find(scene.root_entity);
        if (!found.isNil()) return found;
    }
    return Uuid();
}

}  // namespace

void Calibration::takeRemoteRig(Config::PanoramaVideoSettings& settings) {
    Config::PanoramaVideoPanoramaVideoConfig& stitched = settings.typeData.panorama_video_config;
    // Worked on as a copy, so that a streamer found by the call below shows up as a difference and
    // the settings stay untouched until it is known how to write them.
    Uuid streamer = stitched.remote_calibration_remote_streamer;
    Config::CameraRigSettings received;
    const bool copied = remoteCalibration_->update(&streamer, &stitched.remote_calibration_remote_stitched_video, &received);
    const bool streamerFound = streamer != stitched.remote_calibration_remote_streamer;
    if (!copied && !streamerFound) return;
    // The peer's rig and the streamer found for it are no edit of the operator's: made in every
    // state the undo history keeps, no undo takes them back. The streamer goes only into states
    // that have it (the one before it was added has not).
    const auto take = [&](Config::EntitySettings& entity, Config::ProjectSettings& project) {
        // The record handed in may differ from the current one, so both type tags are checked
        // before the matching typeData is read.
        if (entity.type != Config::EntityType::panorama_video) return;
        Config::PanoramaVideoSettings& pv = entity.typeData.panorama_video().pv;
        if (pv.type != Config::PanoramaVideoType::panorama_video_config) return;
        Config::PanoramaVideoPanoramaVideoConfig& copy = pv.typeData.panorama_video_config;
        // Only an unset streamer is filled in, so a choice already present in a state survives.
        // The rig below is copied whether or not the streamer was taken.
        if (streamerFound && copy.remote_calibration_remote_streamer.isNil() &&
            find_entity_settings(project, streamer) != nullptr) {
            copy.remote_calibration_remote_streamer = streamer;
        }
        if (copied) RemoteCalibration::copyRig(received, copy.camera_rig);
    };
    const Uuid owner = engine_ != nullptr ? owner_of(engine_->projectSettings(), settings) : Uuid();
    // A nil owner or a refused change falls through to the direct write below.
    if (engine_ != nullptr && change_entity_from_outside(*engine_, owner, take)) return;
    // A record outside the project: written as it stands.
    if (streamerFound) stitched.remote_calibration_remote_streamer = streamer;
    if (copied) RemoteCalibration::copyRig(received, stitched.camera_rig);
}

void Calibration::update(UpdateContext* context, const Mat4& world, Config::PanoramaVideoSettings& settings,
                         const std::vector<VideoCaptureBase*>& captures) {
    // 1. The rig of a remote stitched video, when one is chosen and arrives.
    if (remoteCalibration_) takeRemoteRig(settings);

    // 2. Capture of an image set: the panel's button or scene event 9 of the previous frame.
    if (context && context->events && context->events->has(static_cast<int32_t>(kCaptureEvent))) {
        captureRequested_ = true;
    }
    if (captureRequested_) {
        // Cleared before the capture starts, so a set that addCaptureSet refuses is dropped and
        // not tried again on the next frame.
        captureRequested_ = false;
        std::vector<DownloadedVideoFrame> frames =
            download_video_frames(collect_stream_pointers(settings.streams), captures);
        addCaptureSet(std::move(frames), settings);
    }

    // 3. A finished detection.
    if (detectionIdle_ == 0 && detectionFuture_.valid() &&
        detectionFuture_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        // The wait of zero seconds above only polls, so a running detection does not hold up the
        // frame. get() leaves the future without a result, so the idle flag is set along with it;
        // the next capture set may then start.
        lastDetection_ = detectionFuture_.get();
        detectionIdle_ = 1;
    }

    // 4. A published state into the rig views.
    applyLiveState(settings);

    // 5. The board image follows the board settings (never while the solver holds the data).
    if (!calibrating_.load()) refreshBoardTexture();

    // 6. A requested marker check, to completion.
    if (markerCheckRequested_) {
        markerCheckRequested_ = false;
        runMarkerCheck(settings, captures);
    }

    // 7, 8. The marker check's rays and marker images into the scene's draw list.
    if ((toggles_.showRays || toggles_.showMarkerImages) && context && context->imDraw) {
        drawMarkerCheckInScene(*context->imDraw, world, settings);
    }

    // 9. The continuous calibration.
    autoCalibration_.update(settings, captures);
}

void Calibration::runMarkerCheck(const Config::PanoramaVideoSettings& settings,
                                 const std::vector<VideoCaptureBase*>& captures) {
    // Loads the current rig settings into the live cameras first, so the check measures the rig as
    // it is set now and not an earlier state.
    updateCamerasFromSettings(settings);
    Config::MarkerSettings markers = ownMarkers_;
    if (engine_) markers = engine_->settings().marker_settings;
    {
        // This lock ends with the block, before the check is called, because the check receives
        // the guarded object itself and not the locked data.
        auto check = calibrationCheckData_.lock();
        check->steps.clear();
        check->markerSettings = markers;
    }
    // Held until the check returns, so no other holder of this lock can change the cameras while
    // it runs.
    auto live = liveState_.lock();
    calibration_marker_check(&calibrationCheckData_, settings, captures, live->cameras, markers.marker_side_m,
                             toggles_.forceNonLinear);
}

void Calibration::applyLiveState(Config::PanoramaVideoSettings& settings) {
    auto live = liveState_.lock();
    // Each published state is applied once: the flag is cleared under the same lock that covers
    // reading the cameras. Without the flag, every frame would overwrite the rig settings with the
    // last state.
    if (!live->applyPending) return;
    live->applyPending = false;
    for (const CalibrationCamera& camera : live->cameras) {
        // Cameras are matched to views by stream number, not by position in the list. A camera
        // without a view is skipped, and no view is added for it.
        Config::CameraRigSettingsView* view = find_stream_entry(&settings, camera.no);
        if (!view) continue;
        // A view may hold fewer coefficients than the five written next, so the list gets its full
        // length first.
        view->k.resize(5);
        for (int i = 0; i < 5; ++i) view->k[i] = MIRN_CAST(float, camera.k[i]);
        view->position = {MIRN_CAST(float, camera.position[0]), MIRN_CAST(float, camera.position[1]),
                          MIRN_CAST(float, camera.position[2])};
        view->offset = {MIRN_CAST(float, camera.offset[0]), MIRN_CAST(float, camera.offset[1])};
        view->rotation = Rotation::fromQuaternion({MIRN_CAST(float, camera.rotation[0]),
                                                   MIRN_CAST(float, camera.rotation[1]),
                                                   MIRN_CAST(float, camera.rotation[2]),
                                                   MIRN_CAST(float, camera.rotation[3])});
        // The angle limit follows from the lens coefficients, so it is computed again whenever
        // they are written.
        view->max_theta = max_theta_of_lens(camera.k);
    }
}

void Calibration::refreshBoardTexture() {
    if (!engine_) return;
    const Config::CalibrationBoard board = this->board();
    auto data = data_.lock();  // keeps the board image in step with the capture sets
    // The square length is not compared: it scales squares and markers alike, so the picture stays
    // the same. Only the corner counts, the dictionary and the fill ratio change what is drawn.
    if (boardTexture_.valid() && board.cols == boardTextureBoard_.cols && board.rows == boardTextureBoard_.rows &&
        board.dictionary == boardTextureBoard_.dictionary &&
        nearly_equal(board.marker_fill_ratio, boardTextureBoard_.marker_fill_ratio, kFillTolerance)) {
        return;
    }
    // Remembered even when it cannot be drawn, so a refused board is not redrawn every frame.
    boardTextureBoard_ = board;
    // 32 pixels a square: 5 rows and 8 columns ask for 192 x 288. That board has fewer rows than
    // columns and is turned, so the texture takes its size from the image, 288 x 192.
    int32_t width = (board.rows + 1) * 32;
    int32_t height = (board.cols + 1) * 32;
    const RgbImage image = draw_charuco_board_image(board, width, height);
    if (image.empty()) {
        boardTexture_ = Texture();
        return;
    }
    Texture texture = Texture::create({image.width, image.height}, TextureType::Tex2d, TextureFormat::RGB,
                                      TextureFilter::Mipmap, TextureWrap::ClampToEdge);
    if (!texture.valid()) return;
    texture.upload(Slice<const uint8_t>(image.pixels));
    texture.generateMipmaps();
    boardTexture_ = texture;
}

// Fills the live cameras from the settings, one for each stream and in stream order. When the
// number of streams differs from that of existing cameras, captures, history and live state are
// all discarded first; the first fill, from an empty list, is no such change.
void Calibration::updateCamerasFromSettings(const Config::PanoramaVideoSettings& settings) {
    const size_t streamCount = settings.streams.size();
    bool reset = false;
    {
        // The count is read under this lock alone, which is then released. Going on to lock data_
        // while holding it would reverse the lock order used elsewhere and could deadlock with a
        // thread that takes data_ first.
        auto live = liveState_.lock();
        reset = !live->cameras.empty() && live->cameras.size() != streamCount;
    }
    if (reset) {
        MIRN_LOG_ERROR("Number of cameras has changed. Resetting calibration data");
        auto data = data_.lock();
        auto live = liveState_.lock();
        *data = CalibrationData();
        *live = CalibrationState();
    }
    auto live = liveState_.lock();
    live->cameras.resize(streamCount);
    // The lookup helpers take a mutable record; here their results are only read.
    auto& mutableSettings = const_cast<Config::PanoramaVideoSettings&>(settings);
    for (size_t i = 0; i < streamCount; ++i) {
        CalibrationCamera& camera = live->cameras[i];
        const Config::PanoramaVideoStream& stream = settings.streams[i];
        camera.no = stream.id;
        const Config::CameraRigSettingsView* found = find_stream_entry(&mutableSettings, stream.id);
        const Config::CameraRigSettingsView view = found ? *found : default_view();
        // Missing coefficients count as zero: a view with three of them fills k[0] to k[2] and
        // leaves k[3] and k[4] at 0.
        for (int j = 0; j < 5; ++j) camera.k[j] = j < int(view.k.size()) ? view.k[j] : 0.0;
        camera.position[0] = view.position.x;
        camera.position[1] = view.position.y;
        camera.position[2] = view.position.z;
        rotation_to_array(view.rotation, camera.rotation);
        camera.offset[0] = view.offset.x;
        camera.offset[1] = view.offset.y;
        // An offset of practically zero on both axes is treated as not set, and the centre of the
        // stream's crop window is used as the starting value. If either axis is nonzero, the
        // offset is kept as it is.
        if (std::fabs(view.offset.x) < 1e-11f && std::fabs(view.offset.y) < 1e-11f) {
            const Config::PanoramaVideoStream* s = find_stream(
                Slice<Config::PanoramaVideoStream>(mutableSettings.streams), stream.id);
            if (s) {
                const Vec2 centre = crop_window_centre(s->typeData.video.width, s->typeData.video.height,
                                                       s->typeData.video.crop);
                // A stream of unknown size has no crop window to centre on.
                if (std::isfinite(centre.x) && std::isfinite(centre.y)) {
                    camera.offset[0] = centre.x;
                    camera.offset[1] = centre.y;
                }
            }
        }
    }
}

void Calibration::startCalibration(const Config::PanoramaVideoSettings& settings) {
    // A previous run is stopped and waited for first, since it works on the same data and the
    // thread object can hold only one run.
    keepCalibrating_.exchange(false);
    joinSolver();
    {
        auto data = data_.lock();
        auto live = liveState_.lock();
        // Going back to the first history entry keeps a new run from building on the result of the
        // last one. The settings are loaded afterwards and replace the camera values, while the
        // rest of that entry, such as the board poses, stays. In the opposite order the entry
        // would overwrite the settings' cameras.
        if (!data->history.empty()) *live = data->history.front();
    }
    updateCamerasFromSettings(settings);
    {
        auto data = data_.lock();
        const auto& views = settings.typeData.panorama_video_config.camera_rig.views;
        // The locked camera's rotation is read again because the settings may have changed since
        // it was stored. An index of 0 or beyond the views leaves the identity rotation.
        float q[4] = {1, 0, 0, 0};
        if (data->lockedCameraIndex > 0 && data->lockedCameraIndex <= int32_t(views.size())) {
            const Quat r = views[size_t(data->lockedCameraIndex - 1)].rotation.toQuaternion(RotationOrder::z_y_x);
            q[0] = r.w;
            q[1] = r.x;
            q[2] = r.y;
            q[3] = r.z;
        }
        std::copy_n(q, 4, data->lockedCameraRotation);
    }
    // Both flags are raised before the thread exists, so the solver cannot start with a stop
    // request still standing and isCalibrating() is true as soon as this call returns.
    keepCalibrating_.exchange(true);
    calibrating_.exchange(true);
    solverThread_ = std::thread(do_calibration, &data_, &liveState_, &keepCalibrating_, &calibrating_);
}

// Only asks the solver to stop and returns at once, so isCalibrating() may stay true for a while.
// Use waitForCalibration to block until the thread has ended; that call by itself does not ask it
// to stop.
void Calibration::cancelCalibration() { keepCalibrating_.exchange(false); }

bool Calibration::isCalibrating() const { return calibrating_.load(); }

void Calibration::waitForCalibration() { joinSolver(); }

Config::CalibrationBoard Calibration::board() const {
    return engine_ ? engine_->settings().calibration_board : ownBoard_;
}

// A refused board leaves the current one in place. Captures are not touched here; boardEdited is
// the path that drops them when the layout changes.
void Calibration::setBoard(const Config::CalibrationBoard& board) {
    std::string why;
    if (!board_is_usable(board, &why)) {
        MIRN_LOG_ERROR("Calibration board refused: %s", why.c_str());
        return;
    }
    if (!engine_) {
        ownBoard_ = board;
        return;
    }
    engine_->settings().calibration_board = board;
    // The mesh is generated from the corner counts and the square length, so it has to be made
    // again for the new board.
    if (engine_->meshFactory().valid()) {
        boardMesh_ = engine_->meshFactory().instanceGenerated(
            MeshGeneratorDesc::calibrationBoard(board.cols, board.rows, board.square_length));
    }
}

void Calibration::setBoardPreset(int32_t preset, float squareLength) {
    if (preset < 0 || preset >= kBoardPresetCount) {
        MIRN_LOG_ERROR("Calibration board preset %d refused: the presets are 0 to %d", preset, kBoardPresetCount - 1);
        return;
    }
    // Only the layout comes from the preset. The caller's square length replaces the preset's, and
    // setBoard still checks the combination.
    Config::CalibrationBoard board = board_preset(preset).board;
    board.square_length = squareLength;
    setBoard(board);
}

bool Calibration::addCaptureSet(std::vector<DownloadedVideoFrame>&& frames,
                                const Config::PanoramaVideoSettings& settings) {
    // There is one future for one detection. Assigning over a std::async future that is still
    // running would block until that task ended, so a second set is refused instead. update() or
    // addCaptureSetAndWait makes the state idle again.
    if (detectionIdle_ == 0) {
        MIRN_LOG_INFO("Wait for capture to complete");
        return false;
    }
    if (calibrating_.load()) {
        MIRN_LOG_ERROR("Cannot add capture set while calibrating");
        return false;
    }
    updateCamerasFromSettings(settings);
    {
        auto data = data_.lock();
        auto live = liveState_.lock();
        for (const DownloadedVideoFrame& frame : frames) {
            bool known = false;
            // A frame from an unknown camera is only logged; it still goes to the detection with
            // the others.
            for (const CalibrationCamera& camera : live->cameras) known = known || camera.no == frame.stream_id;
            if (!known) MIRN_LOG_ERROR("Did not find settings for camera %d", frame.stream_id);
        }
        // Raised under the lock before the task is launched, so the detection cannot see the old
        // count.
        ++data->captureSetCount;
    }
    DetectionSettings detection;
    detection.board = board();
    if (engine_) {
        const Config::MarkerSettings& markers = engine_->settings().marker_settings;
        detection.lookForMarkers = markers.look_for_markers_during_capture;
        detection.markerSide = markers.marker_side_m;
        detection.aprilTagRefinement = markers.use_april_tag_detection;
        detection.markers = markers;
    } else {
        // Without an engine there are no marker settings to read, so markers are looked for with a
        // side of 0.1.
        detection.lookForMarkers = true;
        detection.markerSide = 0.1f;
        detection.aprilTagRefinement = false;
    }
    // A board from a capture file or an old settings file may lie outside what OpenCV accepts.
    std::string why;
    if (!board_is_usable(detection.board, &why)) {
        MIRN_LOG_ERROR("Calibration board refused: %s", why.c_str());
        return false;
    }
    // The frames are moved into the task and the stream list is copied, so later edits of the
    // settings do not reach it. data_ and liveState_ go in as pointers, which is why the
    // destructor waits for the task.
    detectionFuture_ = std::async(std::launch::async, detect_boards_and_markers, std::move(frames), settings.streams,
                                  detection, &data_, &liveState_);
    // Set only after the launch: if std::async throws because no thread can be started, the state
    // stays idle and a later capture is still accepted.
    detectionIdle_ = 0;
    return true;
}

bool Calibration::addCaptureSetAndWait(std::vector<DownloadedVideoFrame> frames,
                                       const Config::PanoramaVideoSettings& settings) {
    if (!addCaptureSet(std::move(frames), settings)) return false;
    // Blocks until the detection ends. get() uses up the future, so the idle flag is set here and
    // update() has nothing left to collect. The return value concerns the board only: a set in
    // which just markers were found gives false.
    const DetectedBoardsAndMarkers result = detectionFuture_.get();
    detectionIdle_ = 1;
    return result.boardsSearched && result.boardFound;
}

std::string Calibration::exportCaptures(const std::string& folder) {
    if (calibrating_.load()) {
        MIRN_LOG_ERROR("Cannot export captures while calibrating");
        return "";
    }
    auto data = data_.lock();
    auto live = liveState_.lock();
    std::vector<CaptureFileImage> images;
    images.reserve(data->captures.size());
    for (const CapturedImage& image : data->captures) {
        // Each entry points at the pixels inside data->captures and owns no copy, so the lock must
        // stay held until save_captures has returned.
        images.push_back({image.camera, image.width, image.height, image.captureSet, image.pixels.data(),
                          image.pixels.size()});
    }
    std::vector<int32_t> sets;
    for (const CalibrationBoardPose& board : live->boards) sets.push_back(board.captureSet);
    return save_captures(images, sets, board(), folder);
}

void Calibration::importCaptures(const std::string& path, const Config::PanoramaVideoSettings& settings) {
    if (calibrating_.load()) {
        MIRN_LOG_ERROR("Cannot import captures while calibrating");
        return;
    }
    // A detection still running would write its results into the data cleared below. wait() leaves
    // the result in the future, so update() can still collect it.
    if (detectionFuture_.valid()) detectionFuture_.wait();
    {
        auto data = data_.lock();
        auto live = liveState_.lock();
        *data = CalibrationData();
        *live = CalibrationState();
    }
    // Called after both locks are released: the loader gets this object, and methods such as
    // addCaptureSet take the same locks.
    load_calibration_from_file(*this, settings, path, false);
}

void Calibration::drawRemoteCalibration(Config::PanoramaVideoSettings& settings) {
    // Returning for a closed node is also what keeps TreePop paired, since ImGui expects it only
    // after a TreeNode that returned true.
    if (!remoteCalibration_ || !ImGui::TreeNode("Remote Calibration##_calibration")) return;
    Config::PanoramaVideoPanoramaVideoConfig& stitched = settings.typeData.panorama_video_config;
    remoteCalibration_->drawGui(&stitched.remote_calibration_remote_streamer,
                                &stitched.remote_calibration_remote_stitched_video);
    ImGui::TreePop();
}

void Calibration::drawBoardAndMarkerSettings() {
    if (ImGui::TreeNode("Calibration Board")) {
        // Without an engine the panel edits this copy. It is not written back here; boardEdited
        // stores the new board in ownBoard_.
        Config::CalibrationBoard ownBoard = ownBoard_;
        Config::CalibrationBoard& board = engine_ ? engine_->settings().calibration_board : ownBoard;
        draw_calibration_board_settings(engine_, board, *this, boardPngDialog_);
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("Single Marker")) {
        Config::MarkerSettings ownMarkers = ownMarkers_;
        Config::MarkerSettings& markers = engine_ ? engine_->settings().marker_settings : ownMarkers;
        // New marker settings: the overlay's marker pictures are drawn again with them.
        if (draw_marker_settings(engine_, markers, markerMesh_, markerTexture_, markerPngDialog_)) {
            markerImageTextures_.clear();
        }
        // Takes over the edits made without an engine. With one, the copy was never edited and the
        // assignment changes nothing.
        ownMarkers_ = ownMarkers;
        ImGui::TreePop();
    }
}

void Calibration::boardEdited(const Config::CalibrationBoard& board, bool layoutChanged) {
    if (!engine_) ownBoard_ = board;
    // Detected corners belong to the layout they were found with, so a new layout drops captures,
    // residuals and board poses but keeps the live cameras. Other edits keep the captures.
    if (layoutChanged) {
        auto data = data_.lock();
        auto live = liveState_.lock();
        data->captures.clear();
        live->residuals.clear();
        live->boards.clear();
        lastDetection_.boardsSearched = false;
        lastDetection_.boardFound = false;
        lastDetection_.boardCorners.clear();
        // Copied after the live state has been cleared, so the history restarts with one entry
        // that has cameras but no boards. startCalibration goes back to that entry, and an older
        // one would bring poses of the previous layout back.
        data->history = {*live};
        data->reviewStep = 0;
        data->calibrated = false;
    }
    if (engine_ && engine_->meshFactory().valid()) {
        boardMesh_ = engine_->meshFactory().instanceGenerated(
            MeshGeneratorDesc::calibrationBoard(board.cols, board.rows, board.square_length));
    }
}

std::string calibration_status_text(const CalibrationState& state) {
    // A negative mean error means there is no error to judge, so the description stands alone. The
    // limits are exclusive: an error equal to kGoodReprojectionError already reads "Check" and one
    // equal to kSuspectReprojectionError reads "Bad", as does NaN, for which each comparison is
    // false.
    if (state.meanError < 0) return state.description;
    const char* verdict = state.meanError < kGoodReprojectionError      ? "Ok"
                          : state.meanError < kSuspectReprojectionError ? "Check"
                                                                        : "Bad";
    return state.description + " " + verdict;
}

}  // namespace Mirn
