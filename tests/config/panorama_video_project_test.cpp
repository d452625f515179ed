// A project as an operator station keeps it: two scenes with stitched, equirectangular and flat
// panorama videos whose streams use all 25 capture kinds, with calibration, adjustments, keys
// and raw-recording replacements. Saved, loaded and compared, it comes back without a change.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "generated_settings/project_settings.h"
#include "log_capture.h"
#include "settings_test_support.h"
#include "support/test_support.h"

namespace Mirn::Config {
namespace {

using Kind = PanoramaVideoStreamCaptureVideoType;
using TestUtil::LogCapture;

// Builds the part common to the streams of the project. The id goes into name, alignment id, width
// and crop, so two streams that change places on the way through the file differ in more than
// their id. Callers then fill the implData member that belongs to the given kind.
PanoramaVideoStream stream(int32_t id, Kind kind) {
    PanoramaVideoStream s;
    s.id = id;
    s.name = "camera " + std::to_string(id);
    s.output_alignment_id = id % 3;
    PanoramaVideoStreamVideo& v = s.typeData.video;
    v.width = 1920 + id;
    v.height = 1080;
    v.fps = 30.0f;
    // Ids 0 and 4 give 0, the default, and id 3 gives about 0.15, so the project holds crops that
    // are written and crops that the changed-fields save may leave out.
    v.crop.circular = 0.05f * static_cast<float>(id % 4);
    // Selects which record of implData counts. Filling another one leaves no trace in the file or
    // the diff.
    v.capture.impl = kind;
    return s;
}

// Wraps streams into an entity. The two type fields select the union members that are stored, so
// the callers afterwards fill the config of pv.typeData that matches the type passed in.
EntitySettings video_entity(const std::string& name, PanoramaVideoType type, std::vector<PanoramaVideoStream> streams) {
    EntitySettings e;
    e.id = name;
    e.type = EntityType::panorama_video;
    PanoramaVideoSettings& pv = e.typeData.panorama_video().pv;
    pv.type = type;
    pv.streams = std::move(streams);
    return e;
}

EntitySettings stitched_video() {
    std::vector<PanoramaVideoStream> streams = {stream(0, Kind::gstreamer), stream(1, Kind::gig_e),
                                                stream(2, Kind::ids), stream(3, Kind::spinnaker)};
    // This and the other references point into streams, so all elements are in place before they
    // are taken, and their last use comes before the vector is moved into the entity.
    PanoramaVideoStreamCaptureVideoGstreamer& g = streams[0].typeData.video.capture.implData.gstreamer();
    g.gui_settings.type = GstreamerType::rtsp;
    g.gui_settings.typeData.rtsp.url = "rtsp://10.0.0.5:554/stream1";
    g.gui_settings.typeData.rtsp.username = "operator";
    g.gui_settings.typeData.rtsp.password = "pw";
    // Above 2147483647, the largest signed 32-bit number, so the value survives as a 64-bit
    // integer or not at all.
    g.latency = 2500000000LL;
    g.camera_control_settings.type = GstreamerCameraControlType::the_imaging_source;
    g.camera_control_settings.typeData.the_imaging_source.int_props = {{"Exposure", 1, 100000, 1, 8000, 10000}};
    PanoramaVideoStreamCaptureVideoGigE& gige = streams[1].typeData.video.capture.implData.gig_e();
    gige.serial = "22334455";
    gige.genicam_config.integer_configs = {{"Width", 1920, 0, GenicamSyncMethod::none},
                                           {"BrightnessAutoTarget", -1, -1, GenicamSyncMethod::poll_from_device}};
    gige.genicam_config.float_configs = {{"ExposureTime", 8000.0f, GenicamSyncMethod::get_from_master}};
    gige.genicam_config.command_configs = {{"AcquisitionStart", true, 30}};
    // Links the second camera to the first by identifier. The identifier is random, so it has to
    // be read from the stream itself, and before streams is moved away.
    gige.master_camera = streams[0].uuid;
    streams[2].typeData.video.capture.implData.ids().capture_rate = 25.0f;
    streams[3].typeData.video.capture.implData.spinnaker().pixel_format = VideoCaptureFormat::raw10;
    streams[3].typeData.video.image_transfer.raw10_color_mode = Raw10ColorMode::histogram;
    streams[3].typeData.video.exposure_algo.mode = ExposureAlgoMode::average;
    // The list starts with one default region, so it holds two from here on.
    streams[3].typeData.video.exposure_algo.regions.push_back({{0.5f, 1.0f}, {0.1f, 0.0f}, {0.1f, 1.0f}});

    EntitySettings e = video_entity("front rig", PanoramaVideoType::panorama_video_config, std::move(streams));
    PanoramaVideoSettings& pv = e.typeData.panorama_video().pv;
    PanoramaVideoPanoramaVideoConfig& view = pv.typeData.panorama_video_config;
    view.camera_rig.views.resize(4);
    for (int32_t i = 0; i < 4; ++i) {
        view.camera_rig.views[i].no = i;
        view.camera_rig.views[i].rotation = Rotation::fromEulerDegrees({0.0f, 90.0f * static_cast<float>(i), 0.0f});
    }
    view.geometry = GeometryType::gpu_auto;
    view.gpu_auto_settings.quality = GpuAutoQuality::high;
    // The first entry keeps its default cam_id_1 of 0 and joins cameras 0 and 1; the second joins
    // 1 and 2.
    view.stitch_adjustments.resize(2);
    view.stitch_adjustments[0].cam_id_2 = 1;
    view.stitch_adjustments[0].adjustment = 0.4f;
    view.stitch_adjustments[1].cam_id_1 = 1;
    view.stitch_adjustments[1].cam_id_2 = 2;
    // These elements stay at their defaults. A save of changed fields still has to store how many
    // there are, or the loaded lists would come back empty and show in the diff.
    view.manual_adjustment.regions.resize(1);
    view.manual_adjustment.slices.resize(2);
    view.model_geometry_settings.models.resize(1);
    view.horizon_marker.selected_marker_id = 7;
    pv.use_chroma_key = true;
    pv.chroma_key.threshold_cut = 0.05f;
    pv.matte_key.matte_type = MatteKeyType::image;
    pv.matte_key.matte_image_path = "matte.png";
    pv.raw_recorder_settings.use_ring_buffer = true;
    pv.auto_calibration.active = true;
    pv.auto_calibration.key_camera_number = 1;
    return e;
}

EntitySettings equirectangular_video() {
    std::vector<PanoramaVideoStream> streams = {stream(0, Kind::ffmpeg), stream(1, Kind::v4l2),
                                                stream(2, Kind::usb3)};
    PanoramaVideoStreamCaptureVideoFfmpeg& f = streams[0].typeData.video.capture.implData.ffmpeg();
    f.file = "videos/360 ride.mp4";
    f.live = false;
    f.options = {{"rtsp_transport", "tcp"}, {"probesize", ""}};
    f.pixel_format = VideoCaptureFormat::invalid;
    streams[1].typeData.video.capture.implData.v4l2().ctrls.menu_configs = {{"Power Line", 9, 0, 2, 1, 1, {{"50 Hz", 1}}}};
    streams[2].typeData.video.capture.implData.usb3().genicam_config.boolean_configs = {{"ReverseX", true}};
    EntitySettings e = video_entity("sky", PanoramaVideoType::equirectangular_video_config, std::move(streams));
    e.typeData.panorama_video().pv.typeData.equirectangular_video_config.projection = EquirectangularVideoProjection::cubemap3x2;
    return e;
}

EntitySettings flat_video(const Uuid& cloned) {
    std::vector<PanoramaVideoStream> streams = {stream(0, Kind::clone), stream(1, Kind::encoder_test),
                                                stream(2, Kind::image), stream(3, Kind::ndi),
                                                stream(4, Kind::raw_recording)};
    PanoramaVideoStreamCaptureVideoClone& clone = streams[0].typeData.video.capture.implData.clone();
    clone.clone_stream = cloned.toString();
    clone.focus_region.enable = true;
    clone.hard_crop = {0.1f, 0.0f, 0.0f, 0.2f};
    streams[1].typeData.video.capture.implData.encoder_test().generator_type = GeneratorType::shadertoy;
    streams[2].typeData.video.capture.implData.image().image_path = "still.png";
    streams[3].typeData.video.capture.implData.ndi().quality = NdiQuality::lowest;
    PanoramaVideoStreamVideo& recorded = streams[4].typeData.video;
    recorded.capture.implData.raw_recording().recoring_path = "s0_e2.traw";
    // capture_src is a second selection with its own kind and record next to capture, so this
    // stream stores both a raw_recording and an rtp record.
    recorded.capture_src.impl = Kind::rtp;
    recorded.capture_src.implData.rtp().port = 5006;
    EntitySettings e = video_entity("mirror", PanoramaVideoType::flat_video_config, std::move(streams));
    PanoramaVideoFlatVideoConfig& flat = e.typeData.panorama_video().pv.typeData.flat_video_config;
    flat.view_fixed = true;
    flat.view_fixed_data.mode = ViewFixedMode::percent;
    flat.border.active = true;
    flat.flexbox_data.rot = RotationSetting::ninety;
    // 12.5 has an exact binary form, so the file holds it as 12.5, which the project test searches
    // for under the field's name as spelled here.
    flat.output_alignment_data.alignmentFromLeftPrecent = 12.5f;
    return e;
}

EntitySettings remaining_kinds() {
    // These 13, with the 4, 3 and 5 of the three functions above, make the 25 kinds. The order
    // matters: the indexes 1, 6, 9, 10 and 12 below are positions in this list.
    const Kind kinds[] = {Kind::unspecified, Kind::dshow, Kind::nvdec, Kind::virtual_camera, Kind::video_composition,
                          Kind::spout, Kind::argus, Kind::open_vr, Kind::lltp, Kind::plugin, Kind::rtsp, Kind::rtp,
                          Kind::lucid};
    std::vector<PanoramaVideoStream> streams;
    // The size is read before the element is added, so ids run from 0 and equal the position.
    for (Kind kind : kinds) streams.push_back(stream(static_cast<int32_t>(streams.size()), kind));
    PanoramaVideoStreamCaptureVideoUnion& dshow = streams[1].typeData.video.capture.implData;
    dshow.dshow().device_name = "USB Capture HDMI";
    dshow.dshow().pixel_format.data1 = 844715353;  // YUY2
    dshow.dshow().min_interval = 166666;
    PanoramaVideoStreamCaptureVideoUnion& argus = streams[6].typeData.video.capture.implData;
    argus.argus().ae_antibanding_mode = ArgusAeAntibandingMode::manual50_hz;
    argus.argus().crop.left = 0.1f;
    PanoramaVideoStreamCaptureVideoPlugin& plugin = streams[9].typeData.video.capture.implData.plugin();
    plugin.type_id = "thermal";
    PluginEntitySettingsEntry gain;
    gain.key = "gain";
    gain.type = PluginEntitySettingsValueType::float32;
    gain.typeData.float32.data = 1.5f;
    plugin.options = {gain};
    streams[10].typeData.video.capture.implData.rtsp().password = "pw";
    streams[12].typeData.video.capture.implData.lucid().pixel_format = VideoCaptureFormat::uyyvyy;
    return video_entity("wall", PanoramaVideoType::flat_video_config, std::move(streams));
}

ProjectSettings project() {
    ProjectSettings p;
    SceneSettings first;
    first.scene_id = 0;
    first.root_entity.id = "operator view";
    // Built once and then copied into the scene. A second call would draw new stream identifiers,
    // and the clone in flat_video would name a stream that is not in the project.
    const EntitySettings rig = stitched_video();
    const Uuid cloned = rig.typeData.panorama_video().pv.streams[0].uuid;
    first.root_entity.children = {rig, equirectangular_video(), flat_video(cloned)};
    SceneSettings second;
    second.scene_id = 1;
    second.root_entity.children = {remaining_kinds()};
    p.scene_manager.scenes = {first, second};
    p.scene_manager.next_scene_id = 2;
    return p;
}

// Every capture kind of the project's streams.
std::set<Kind> kinds_of(const ProjectSettings& p) {
    std::set<Kind> kinds;
    for (const SceneSettings& scene : p.scene_manager.scenes) {
        for (const EntitySettings& e : scene.root_entity.children) {
            for (const PanoramaVideoStream& s : e.typeData.panorama_video().pv.streams) {
                kinds.insert(s.typeData.video.capture.impl);
                kinds.insert(s.typeData.video.capture_src.impl);
            }
        }
    }
    return kinds;
}

TEST(PanoramaVideoProject, SavedLoadedAndComparedWithoutAChange) {
    // One object serves both rounds, as a second project() would hold other random identifiers.
    const ProjectSettings original = project();
    // Equals the number of texts in the capture kind's enumeration, so a new kind also needs a
    // stream in one of the builders.
    ASSERT_EQ(kinds_of(original).size(), 25u);
    const std::string dir = TestUtil::make_temp_dir("panorama_video_project");
    for (bool all : {false, true}) {
        SCOPED_TRACE(all ? "every field" : "changed fields");
        // Opened before the first save, so the check at the end of the round covers saving,
        // loading and saving again without a message.
        LogCapture log;
        const std::string path = dir + (all ? "/full.tproj" : "/changes.tproj");
        ASSERT_TRUE(original.save(path.c_str(), all));
        const Option<ProjectSettings> loaded = ProjectSettings::New::load(path.c_str());
        ASSERT_TRUE(loaded.hasValue());
        std::vector<reflection::FieldChange> changes;
        loaded.value.diff(original, &changes);
        for (const reflection::FieldChange& c : changes) ADD_FAILURE() << "changed: " << c.field->name;
        // (Entity records are compared by their diff only: the kinds an entity does not select
        // hold records with identifiers of their own, drawn afresh at every construction.)
        // Saved again, the file is the same text.
        const std::string again = dir + "/again.tproj";
        // Uses the same all as the first save, or the two texts would differ in the fields at
        // their defaults. Both rounds write to this one path.
        ASSERT_TRUE(loaded.value.save(again.c_str(), all));
        EXPECT_EQ(TestUtil::read_text(again), TestUtil::read_text(path));
        EXPECT_EQ(log.count(""), 0) << log.dump();
    }
    // The file names what was set, and a stream's capture kind by its text.
    const std::string text = TestUtil::read_text(dir + "/changes.tproj");
    for (const char* expected : {"impl : \"gig_e\";", "impl : \"raw_recording\";", "recoring_path : \"s0_e2.traw\";",
                                 "type : \"flat_video_config\";", "latency : 2500000000L;", "pixel_format : \"invalid\";",
                                 "alignmentFromLeftPrecent : 12.5;"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    }
}

TEST(PanoramaVideoProject, AnEditShowsAsExactlyThatChange) {
    const ProjectSettings original = project();
    // A copy keeps the random identifiers, so nothing but the edits below can differ.
    ProjectSettings edited = original;
    PanoramaVideoSettings& pv = edited.scene_manager.scenes[1].root_entity.children[0].typeData.panorama_video().pv;
    pv.streams[12].typeData.video.capture.implData.lucid().frame_rate = 60.0f;
    // Fills a record of the same union that impl does not select. It has to stay out of the diff,
    // which therefore has one entry and not two.
    pv.streams[12].typeData.video.capture.implData.rtsp().url = "not compared: another kind";
    std::vector<reflection::FieldChange> changes;
    edited.diff(original, &changes);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_STREQ(changes[0].field->name, "frame_rate");
    // The object diff is called on gives the new value and its argument the old one, so the
    // default of 30 is old and the edit of 60 new.
    EXPECT_EQ(changes[0].old_value.as<float>(), 30.0f);
    EXPECT_EQ(changes[0].new_value.as<float>(), 60.0f);
}

TEST(PanoramaVideoProject, ADefaultVideoInAProjectStoresNoSettingsGroup) {
    EntitySettings e;
    e.type = EntityType::panorama_video;
    const std::string text = TestUtil::to_text(e, false);
    // Searches the whole text for the letters, not for a group, so no other name in it may contain
    // them; panorama_video does not.
    EXPECT_EQ(text.find("pv"), std::string::npos) << text;
    EXPECT_TRUE(TestUtil::changed_fields(TestUtil::from_text<EntitySettings>(text), e).empty());
}

}  // namespace
}  // namespace Mirn::Config
