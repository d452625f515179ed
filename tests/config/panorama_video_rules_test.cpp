// The panorama video records where they go beyond the common pattern: the root record with its
// view union and required fields, views, stitching and geometry records, keys, streams and the
// image pipeline, change detection with its tolerances, and credentials kept out of the log.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "generated_settings/panorama_video_settings.h"
#include "log_capture.h"
#include "settings_test_support.h"
#include "settings_tree_compare.h"
#include "support/test_support.h"

namespace Mirn::Config {
namespace {

using reflection::FieldChange;
using reflection::FieldType;
using TestUtil::ConfigDoc;
using TestUtil::changed_fields;
using TestUtil::expect_same_settings;
using TestUtil::from_text;
using TestUtil::LogCapture;
using TestUtil::to_text;

// Full change records, for tests that look past the field names. The receiver of `diff` is the new
// side and its argument the old one: with `b.name = "front"` on a copy of `a`, `changes_of(b, a)`
// carries "" as the old value and "front" as the new.
template <typename T>
std::vector<FieldChange> changes_of(const T& current, const T& reference) {
    // Starts empty because `diff` appends to the list it is given and does not clear it.
    std::vector<FieldChange> changes;
    current.diff(reference, &changes);
    return changes;
}

// ---- root record and entry points ----------------------------------------------------------

TEST(PanoramaVideoRoot, ADefaultDocumentHoldsTheRequiredFieldsOnly) {
    const PanoramaVideoSettings defaults;
    // The selector, the stitched view's marker group and the stream list: required, so written.
    expect_same_settings("config = { type = \"panorama_video_config\"; horizon_marker = {}; streams = (); };",
                         to_text(defaults, false));
    // A round trip on top of the text comparison: leaving default fields out is only lossless as
    // long as reading fills in the same defaults that writing skipped.
    EXPECT_EQ(from_text<PanoramaVideoSettings>(to_text(defaults, false)), defaults);
    // Inside entity settings (bit 0 set) a default record leaves no group at all.
    ConfigDoc doc;
    // The save reports success although it leaves nothing behind, so a true result does not mean
    // that the group exists. A caller that looks the group up afterwards has to be ready for null,
    // as the next check shows.
    ASSERT_TRUE(save_struct_panorama_video_settings(doc.root(), "pv", &defaults, PanoramaVideoSettings(), 1));
    EXPECT_EQ(doc.at("pv"), nullptr);
    // An empty "config" loads the defaults; a document without one gives nothing, silently.
    LogCapture log;
    EXPECT_EQ(from_text<PanoramaVideoSettings>("config : { };"), defaults);
    EXPECT_FALSE(PanoramaVideoSettings::New::loadFromMemory("other : { };").hasValue());
    EXPECT_EQ(log.count(""), 0) << log.dump();
}

TEST(PanoramaVideoRoot, TheTypeSelectsTheViewWhoseKeysStandInTheRootGroup) {
    // One row per document: `text` is the body of the `config` group alone, and `check` looks at
    // the fields that matter for that row. The text also serves as the trace label, so a failure
    // names its row.
    struct Case {
        const char* text;
        PanoramaVideoType type;
        std::function<bool(const PanoramaVideoSettings&)> check;
    };
    const Case cases[] = {
        // Without `type` the stitched view is read; the flat keys in the group are ignored.
        {"contrast : 0.5; alpha : 0.25; curvature : 0.3;", PanoramaVideoType::panorama_video_config,
         [](const PanoramaVideoSettings& v) {
             // `alpha` is a key of both views, which makes it the telling one: 0.25 lands in the
             // stitched view while the flat view keeps its 1.0. The 0.3 for `curvature` has no
             // reader here and leaves the flat view at 0.0.
             return v.contrast == 0.5f && v.typeData.panorama_video_config.alpha == 0.25f &&
                    v.typeData.flat_video_config.curvature == 0.0f && v.typeData.flat_video_config.alpha == 1.0f;
         }},
        {"type : \"flat_video_config\"; alpha : 0.25; curvature : 0.3; view_fixed_data : { mode : \"percent\"; "
         "percent_size_mode : \"stretch\"; };",
         PanoramaVideoType::flat_video_config,
         [](const PanoramaVideoSettings& v) {
             // The mirror of the row before: `alpha` now reaches the flat view and the stitched
             // one keeps 1.0. The nested group names just two of its keys, so the 640 by 480 size
             // and the locked aspect must come from the defaults.
             const PanoramaVideoFlatVideoConfig& f = v.typeData.flat_video_config;
             return f.alpha == 0.25f && f.curvature == 0.3f && v.typeData.panorama_video_config.alpha == 1.0f &&
                    f.view_fixed_data.mode == ViewFixedMode::percent &&
                    f.view_fixed_data.percent_size_mode == ViewFixedPercentSizeMode::stretch &&
                    f.view_fixed_data.size == Vec2i{640, 480} && f.view_fixed_data.lock_aspect;
         }},
        {"type : \"equirectangular_video_config\"; projection : \"cubemap\"; video_stereo_mode : \"last\";",
         PanoramaVideoType::equirectangular_video_config,
         [](const PanoramaVideoSettings& v) {
             // Neither word is the name of the value that is expected: "cubemap" has to come out
             // as `equirect360` and "last" as `right_left`, both without a message.
             const PanoramaVideoEquirectangularVideoConfig& e = v.typeData.equirectangular_video_config;
             return e.projection == EquirectangularVideoProjection::equirect360 &&
                    e.video_stereo_mode == VideoStereoMode::right_left;
         }},
        // An unknown or misspelt selector is not an error of an optional read: the type stays.
        {"type : \"cube\"; blend_distance : 0.75;", PanoramaVideoType::panorama_video_config,
         [](const PanoramaVideoSettings& v) { return v.typeData.panorama_video_config.blend_distance == 0.75f; }},
        {"type : \"Flat_video_config\";", PanoramaVideoType::panorama_video_config,
         [](const PanoramaVideoSettings&) { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log;
        // `from_text` goes through the optional kind of read, which is why rows with an unknown
        // selector still produce a record whose other keys are filled in.
        const PanoramaVideoSettings v = from_text<PanoramaVideoSettings>(std::string("config : { ") + c.text + " };");
        EXPECT_EQ(v.type, c.type);
        EXPECT_TRUE(c.check(v));
        EXPECT_EQ(log.count(""), 0) << log.dump();
        // What is read is written back and read again the same.
        EXPECT_EQ(from_text<PanoramaVideoSettings>(to_text(v, false)), v);
    }
}

TEST(PanoramaVideoRoot, OnlyTheSelectedViewIsWritten) {
    // Each of the three views gets a value of its own, so a writer that let an unselected view
    // through would show it as an extra key in the text below.
    PanoramaVideoSettings v;
    v.type = PanoramaVideoType::flat_video_config;
    v.typeData.flat_video_config.curvature = 0.5f;
    v.typeData.panorama_video_config.stitch_distance = 3.0f;
    v.typeData.equirectangular_video_config.cubemap_face_extra_angle = 10.0f;
    // The lens coefficients are a list that is never empty, and so always written.
    expect_same_settings("config = { type = \"flat_video_config\"; curvature = 0.5; "
                         "dewarping_view = { k = [1.0, 0.0, 0.0, 0.0, 0.0]; }; streams = (); };",
                         to_text(v, false));
    const PanoramaVideoSettings back = from_text<PanoramaVideoSettings>(to_text(v, false));
    EXPECT_EQ(back.typeData.flat_video_config, v.typeData.flat_video_config);
    // The 3.0 set above was never written, as the flat view was selected, so the loaded record has
    // the default of 7.5 here. That difference is what the comparisons further down rely on.
    EXPECT_EQ(back.typeData.panorama_video_config.stitch_distance, 7.5f);
    // The other views stay in memory: switching back loses nothing.
    PanoramaVideoSettings switched = v;
    // Only the selector changes. The view data is held side by side for all types, so nothing has
    // to be copied or reset when the type is switched.
    switched.type = PanoramaVideoType::panorama_video_config;
    EXPECT_EQ(switched.typeData.panorama_video_config.stitch_distance, 3.0f);
    // Now both views differ between the two records: `stitch_distance` is 3.0 against 7.5 and
    // `curvature` 0.25 against 0.5. Only one of them may be reported in each direction.
    switched.typeData.flat_video_config.curvature = 0.25f;
    // Compared: the type, then the view that the first record names.
    EXPECT_EQ(changed_fields(switched, back), (std::vector<std::string>{"type", "stitch_distance"}));
    // The comparison is not symmetric. `back` is of the flat type, so with it as the receiver the
    // curvature is reported and the stitch distance is passed over; code that swaps the two sides
    // gets another list of fields, not just swapped values.
    EXPECT_EQ(changed_fields(back, switched), (std::vector<std::string>{"type", "curvature"}));
}

// A required read goes through the fields in the record's order and stops at the first one that
// fails. Each row gets a little further than the one before: to the selector, into the selected
// view, to the stream list, into a stream.
TEST(PanoramaVideoRoot, RequiredReadsReportTheirFields) {
    struct Case {
        const char* text;
        const char* message;
        const char* kind;
    };
    // A missing selector is logged as a warning and an unknown one as an error, yet both make the
    // read fail. The flat rows have no `horizon_marker` and get past the view all the same, since
    // only the stitched view asks for it.
    const Case cases[] = {
        {"pv : { contrast : 0.5; streams : (); };", "Failed to find field type of type Mirn::Config::PanoramaVideoType",
         "warn"},
        {"pv : { contrast : 0.5; type : \"cube\"; streams : (); };",
         "cube did not match any value in enum Mirn::Config::PanoramaVideoType possible values are "
         "panorama_video_config, equirectangular_video_config, flat_video_config",
         "error"},
        {"pv : { contrast : 0.5; type : \"panorama_video_config\"; streams : (); };",
         "Failed to find field horizon_marker of type Mirn::Config::MarkerSettings", "error"},
        {"pv : { contrast : 0.5; type : \"flat_video_config\"; };",
         "Failed to find field streams of type std::vector<Mirn::Config::PanoramaVideoStream>", "error"},
        {"pv : { contrast : 0.5; type : \"flat_video_config\"; streams : ( { type : \"video\"; } ); };",
         "Failed to find field id of type int", "error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ConfigDoc doc(c.text);
        LogCapture log;
        PanoramaVideoSettings v;
        // The last argument is what turns missing fields into failures; the same document is read
        // again with false below and must succeed.
        EXPECT_FALSE(lookup_struct_panorama_video_settings(doc.root(), "pv", &v, true));
        EXPECT_TRUE(log.has(c.message, c.kind)) << log.dump();
        // The fields before the failure keep what was read.
        EXPECT_EQ(v.contrast, 0.5f);
        // This holds for the last row too, where the list has one element: a stream whose `id` is
        // missing fails the read and is not left half filled in the list.
        EXPECT_TRUE(v.streams.empty());
        // Read as every holder reads it: no message, and the record is read.
        log.clear();
        // A fresh record, so that the 0.5 checked below can only come from this read and not from
        // the failed one before it.
        PanoramaVideoSettings optional;
        EXPECT_TRUE(lookup_struct_panorama_video_settings(doc.root(), "pv", &optional, false));
        EXPECT_EQ(optional.contrast, 0.5f);
        EXPECT_EQ(log.count(""), 0) << log.dump();
    }
    // The remaining case: the record's own group is absent. The message then names the group and
    // the record type instead of one of its fields.
    ConfigDoc doc;
    LogCapture log;
    PanoramaVideoSettings v;
    EXPECT_FALSE(lookup_struct_panorama_video_settings(doc.root(), "pv", &v, true));
    EXPECT_TRUE(log.has("Failed to find field pv of type Mirn::Config::PanoramaVideoSettings", "error"));
}

TEST(PanoramaVideoRoot, DocumentsAndFiles) {
    const std::string dir = TestUtil::make_temp_dir("panorama_video_documents");
    PanoramaVideoSettings v;
    v.lut = "looks/warm.cube";
    // Resizing adds two default streams. Each draws its own uuid, and since uuids are written with
    // the streams, the loaded record can equal this one.
    v.streams.resize(2);
    v.streams[1].id = 1;
    const std::string path = dir + "/pv.conf";
    ASSERT_TRUE(v.save(path.c_str(), false));
    const Option<PanoramaVideoSettings> loaded = PanoramaVideoSettings::New::load(path.c_str());
    ASSERT_TRUE(loaded.hasValue());
    EXPECT_EQ(loaded.value, v);
    // Saving to a file and writing to text with the same flag must give the same characters, so
    // what the other tests show about the text holds for files as well.
    EXPECT_EQ(TestUtil::read_text(path), to_text(v, false));

    LogCapture log;
    const std::string missing = dir + "/missing.conf";
    // A missing file is an error in the log, unlike a readable document without a `config` group,
    // which also gives no value but is not reported.
    EXPECT_FALSE(PanoramaVideoSettings::New::load(missing.c_str()).hasValue());
    EXPECT_TRUE(log.has("Failed to load config file: " + missing, "error")) << log.dump();
    log.clear();
    // The bracket of `gain` is never closed, which is a syntax error on the third line of the
    // text. Parsing fails as a whole, so this is no case of one bad field being skipped.
    const Option<PanoramaVideoSettings> broken =
        PanoramaVideoSettings::New::loadFromMemory("config : {\n  contrast : 0.5;\n  gain : [1.0, 1.0 ;\n};\n");
    EXPECT_FALSE(broken.hasValue());
    // The value of an empty result can still be read and is a default record; nothing from the
    // broken text shows in it. A caller that skips `hasValue` would therefore go on with defaults
    // without noticing.
    EXPECT_EQ(broken.value, PanoramaVideoSettings::New::loadFromMemory("config : {};").value);  // the default
    // Exactly two entries: the general failure and one with the position. The second must carry
    // ":3 ", the line of the unclosed bracket.
    ASSERT_EQ(log.entries().size(), 2u) << log.dump();
    EXPECT_TRUE(log.has("Failed to load config from memory", "error"));
    EXPECT_NE(log.entries()[1].line.find(":3 "), std::string::npos) << log.dump();
    // A null target is answered with false; the return value is the only sign of the failure.
    EXPECT_FALSE(v.saveToMemory(nullptr, true));
}

// ---- views, stitching, geometry, keys --------------------------------------------------------

TEST(PanoramaVideoViews, PlacementRecords) {
    // The stored keys and the members are spelt with "Precent", and documents depend on it. The
    // text uses the other spelling for the left value, which is ignored, and the stored one for
    // the top value, which is read as 0.25.
    const PanoramaVideoFlatVideoConfig flat = from_text<PanoramaVideoFlatVideoConfig>(
        "config : { output_alignment_data : { rot : \"last\"; alignmentFromLeftPercent : 0.5; "
        "alignmentFromTopPrecent : 0.25; }; };");
    EXPECT_EQ(flat.output_alignment_data.rot, RotationSetting::two_hundred_seventy);
    EXPECT_EQ(flat.output_alignment_data.alignmentFromLeftPrecent, 0.0f);  // only the stored spelling
    EXPECT_EQ(flat.output_alignment_data.alignmentFromTopPrecent, 0.25f);
    // "last" is accepted when reading but not kept: the record holds the actual enumerator and a
    // save writes that one's name.
    EXPECT_NE(to_text(flat, false).find("rot : \"two_hundred_seventy\";"), std::string::npos);
    // The two placement records share their mode enumeration with different defaults.
    EXPECT_EQ(ViewFixedData().mode, ViewFixedMode::pixels);
    EXPECT_EQ(OutputAlignmentData().mode, ViewFixedMode::percent);
    // A default placement written with defaults skipped leaves no group; with all, eleven keys.
    ConfigDoc doc;
    const ViewFixedData placement;
    // The two saves differ in the flags alone. With 1 the values equal to the defaults are
    // skipped, and with them the group that would be empty; with 3, bit 1 set as well, every key
    // is written even though it holds a default.
    ASSERT_TRUE(save_struct_view_fixed_data(doc.root(), "skipped", &placement, ViewFixedData(), 1));
    ASSERT_TRUE(save_struct_view_fixed_data(doc.root(), "all", &placement, ViewFixedData(), 3));
    EXPECT_EQ(doc.at("skipped"), nullptr);
    EXPECT_EQ(config_setting_length(doc.at("all")), 11);
    // The stitched view as a document of its own keeps its marker group.
    expect_same_settings("config = { horizon_marker = {}; };", to_text(PanoramaVideoPanoramaVideoConfig(), false));
}

TEST(PanoramaVideoViews, AStitchedViewReadAsRequiredNeedsItsMarkerGroup) {
    // `alpha` comes before the marker in the record's field order and `use_space_sharing` after
    // it. What counts is that order and not the order of keys in the text, so these two show on
    // which side of the missing marker a read has stopped.
    ConfigDoc doc("v : { alpha : 0.5; use_space_sharing : true; };");
    LogCapture log;
    PanoramaVideoPanoramaVideoConfig view;
    EXPECT_FALSE(lookup_struct_panorama_video_panorama_video_config(doc.root(), "v", &view, true));
    EXPECT_EQ(view.alpha, 0.5f);
    EXPECT_FALSE(view.use_space_sharing);  // after the marker: not read
    EXPECT_TRUE(log.has("Failed to find field horizon_marker of type Mirn::Config::MarkerSettings", "error"));
    // The same object is read a second time. Without the requirement the missing marker is passed
    // over, and the read reaches the field that stayed false before.
    EXPECT_TRUE(lookup_struct_panorama_video_panorama_video_config(doc.root(), "v", &view, false));
    EXPECT_TRUE(view.use_space_sharing);
}

TEST(PanoramaVideoStitching, AdjustmentsAndSeams) {
    // Two empty groups are two elements, not nothing: an element without keys becomes a slice with
    // all its defaults, such as the size of 25 degrees.
    const ManualAdjustmentSettings manual =
        from_text<ManualAdjustmentSettings>("config : { slices : ( { }, { } ); };");
    ASSERT_EQ(manual.slices.size(), 2u);
    EXPECT_EQ(manual.slices[1], AdjustmentSliceConfig());
    EXPECT_EQ(manual.slices[1].size_deg, 25.0f);
    // A default manual adjustment inside its view is left out; a default seam keeps its ids.
    PanoramaVideoPanoramaVideoConfig view;
    // A single default seam makes the list non-empty, so it has to be written, while the manual
    // adjustment next to it still equals its default and must not show up.
    view.stitch_adjustments.resize(1);
    expect_same_settings("config = { stitch_adjustments = ( { cam_id_1 = 0; cam_id_2 = 0; } ); horizon_marker = {}; };",
                         to_text(view, false));
    // Two region lists of different lengths: one change; of equal length, the element's field.
    ManualAdjustmentSettings a, b;
    // Two regions against one cannot be paired up, so the list itself is the change. Once both
    // have two, the elements are compared in pairs and the report goes down to `radius`, the one
    // field that differs.
    a.regions.resize(2);
    b.regions.resize(1);
    EXPECT_EQ(changed_fields(a, b), (std::vector<std::string>{"regions"}));
    b.regions.resize(2);
    b.regions[1].radius = 0.3f;
    EXPECT_EQ(changed_fields(a, b), (std::vector<std::string>{"radius"}));
    // A seam's ids are required only when the seam itself is.
    ConfigDoc doc("s : { cam_id_1 : 4; adjustment : 0.25; };");
    LogCapture log;
    StitchAdjustment seam;
    // The read takes `cam_id_1`, then fails on the missing `cam_id_2`. The adjustment of 0.25
    // comes later in the field order and is not reached, so the default of 0.5 stays until the
    // optional read below picks it up.
    EXPECT_FALSE(lookup_struct_stitch_adjustment(doc.root(), "s", &seam, true));
    EXPECT_EQ(seam.cam_id_1, 4);
    EXPECT_EQ(seam.adjustment, 0.5f);
    EXPECT_TRUE(log.has("Failed to find field cam_id_2 of type int", "error")) << log.dump();
    EXPECT_TRUE(lookup_struct_stitch_adjustment(doc.root(), "s", &seam, false));
    EXPECT_EQ(seam.adjustment, 0.25f);
    // As a document of its own a seam always carries its ids.
    expect_same_settings("config = { cam_id_1 = 0; cam_id_2 = 0; };", to_text(StitchAdjustment(), false));
    // A distance that is not a number is never written as one; it differs from every number
    // but not from its own copy (else a record would never equal itself).
    AdjustmentSliceConfig slice;
    // NaN compares unequal to everything, itself included, so a plain comparison would report this
    // slice as changed against its own copy and would also treat it as a value worth saving.
    slice.distance = std::numeric_limits<float>::quiet_NaN();
    expect_same_settings("config = { };", to_text(slice, false));
    // With defaults written as well, the key must appear, and it carries the default of 3.5 in
    // place of the NaN. A NaN therefore does not survive a save: it is loaded back as the default.
    EXPECT_NE(to_text(slice, true).find("distance : 3.5;"), std::string::npos);
    EXPECT_TRUE(changes_of(slice, slice).empty());
    EXPECT_EQ(changed_fields(slice, AdjustmentSliceConfig()), (std::vector<std::string>{"distance"}));
}

TEST(PanoramaVideoStitching, Geometries) {
    struct Case {
        const char* text;
        std::function<bool(const GpuAutoSettings&)> check;
    };
    // Value names are matched with their case: "High" is not taken for `high` and leaves `low`.
    // The word "last" is expected to give `low` here too.
    const Case quality[] = {
        {"quality : \"ultra_high\";", [](const GpuAutoSettings& g) { return g.quality == GpuAutoQuality::ultra_high; }},
        {"quality : \"last\";", [](const GpuAutoSettings& g) { return g.quality == GpuAutoQuality::low; }},
        {"quality : \"High\";", [](const GpuAutoSettings& g) { return g.quality == GpuAutoQuality::low; }},
    };
    for (const Case& c : quality) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(c.check(from_text<GpuAutoSettings>(std::string("config : { ") + c.text + " };")));
    }
    LogCapture log;
    // One model for each form a rotation can take: none at all, three numbers as Euler angles in
    // degrees, four numbers as a quaternion with the scalar part first, and two numbers, which fit
    // neither form.
    const ModelGeometrySettings models = from_text<ModelGeometrySettings>(
        "config : { models : ( { type : \"model\"; model_path : \"a.obj\"; }, { type : \"Box\"; "
        "rotation : [0.0, 90.0, 0.0]; }, { rotation : [1.0, 0.0, 0.0, 0.0]; }, { rotation : [1.0, 2.0]; } ); };");
    ASSERT_EQ(models.models.size(), 4u);
    EXPECT_EQ(models.models[0].type, ModelGeometryType::model);
    EXPECT_EQ(models.models[0].scale, (Vec3{1.0f, 1.0f, 1.0f}));
    EXPECT_TRUE(models.models[0].lock_scale);
    EXPECT_EQ(models.models[0].rotation, Rotation::identity());
    EXPECT_EQ(models.models[1].type, ModelGeometryType::box);
    EXPECT_EQ(models.models[1].rotation, Rotation::fromEulerDegrees({0.0f, 90.0f, 0.0f}));
    // [1, 0, 0, 0] is the identity only if the first number is the scalar part; read with the
    // scalar last it would be a half turn about x.
    EXPECT_EQ(models.models[2].rotation, Rotation::identity());
    EXPECT_EQ(models.models[3].rotation, Rotation::identity());
    // Only the model with two numbers causes the warning. It keeps the identity rotation and its
    // place in the list, so one bad rotation costs neither the model nor the ones around it.
    EXPECT_EQ(log.count("A rotation must contain either 3 or 4 elements", "warn"), 1) << log.dump();
    // Rotations compare by turn, not by form.
    ModelGeometryModelSettings euler, quat;
    // Three zero angles on one side and the untouched default on the other: built in different
    // ways, but the same turn, so no change is reported.
    euler.rotation = Rotation::fromEulerDegrees({0.0f, 0.0f, 0.0f});
    EXPECT_TRUE(changes_of(euler, quat).empty());
    // A scalar part of 0.9998 with a zero vector part misses the identity by 0.0002, and that is
    // already past the tolerance.
    quat.rotation = Rotation::fromQuaternion(Quat{0.9998f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(changed_fields(euler, quat), (std::vector<std::string>{"rotation"}));
    // A default model in its list is an empty group; an empty list is no group.
    ModelGeometrySettings one;
    one.models.resize(1);
    expect_same_settings("config = { models = ( { } ); };", to_text(one, false));
    PanoramaVideoPanoramaVideoConfig view;
    EXPECT_EQ(to_text(view, false).find("model_geometry_settings"), std::string::npos);
}

TEST(PanoramaVideoKeys, MatteAndChromaKeys) {
    LogCapture log;
    // "last" gives the image matte, while "Video" with its capital letter matches no name and
    // leaves `none`. Neither is worth a message in an optional read.
    EXPECT_EQ(from_text<MatteKeySettings>("config : { matte_type : \"last\"; };").matte_type, MatteKeyType::image);
    EXPECT_EQ(from_text<MatteKeySettings>("config : { matte_type : \"Video\"; };").matte_type, MatteKeyType::none);
    EXPECT_EQ(log.count(""), 0) << log.dump();
    MatteKeySettings image;
    image.matte_type = MatteKeyType::image;
    expect_same_settings("config = { matte_type = \"image\"; };", to_text(image, false));
    // Two mattes that differ only in the second half of their source.
    MatteKeySettings a, b;
    // Only the very last hex digit is set. A comparison that stopped after the first 64 bits would
    // find the two equal and miss the change.
    ASSERT_TRUE(Uuid::parse("00000000-0000-0000-0000-000000000001", &a.matte_video_uuid));
    EXPECT_EQ(changed_fields(a, b), (std::vector<std::string>{"matte_video_uuid"}));
    // The change carries the whole uuid of the left record as its new value, not just the half in
    // which the two differ.
    EXPECT_EQ(changes_of(a, b)[0].new_value.as<Uuid>(), a.matte_video_uuid);
    // A default chroma key inside the root leaves no group.
    EXPECT_EQ(to_text(PanoramaVideoSettings(), false).find("chroma_key"), std::string::npos);
}

// ---- streams and image pipeline ---------------------------------------------------------

TEST(PanoramaVideoStreams, IdentityTypeAndVideoKeys) {
    LogCapture log;
    // Without a uuid every load draws a new one.
    const std::string text = "config : { id : 2; width : 640; };";
    // The same text is read twice, so the uuid is the only thing that can differ. A document that
    // is to keep a stream's identity over several loads has to store the uuid.
    const PanoramaVideoStream a = from_text<PanoramaVideoStream>(text);
    const PanoramaVideoStream b = from_text<PanoramaVideoStream>(text);
    EXPECT_NE(a.uuid, b.uuid);
    EXPECT_FALSE(a.uuid.isNil());
    const PanoramaVideoStreamVideo& video = a.typeData.video;
    EXPECT_EQ(video.width, 640);
    EXPECT_EQ(video.height, 0);
    EXPECT_EQ(video.fps, -1.0f);
    EXPECT_EQ(video.exposure_algo, ExposureAlgoSettings());
    // A type other than "video", or none, still gives a video stream when loaded on its own.
    for (const char* type : {"type : \"audio\";", "type : \"Video\";", ""}) {
        SCOPED_TRACE(type);
        const PanoramaVideoStream s =
            from_text<PanoramaVideoStream>(std::string("config : { id : 1; ") + type + " height : 480; };");
        EXPECT_EQ(s.type, PanoramaVideoStreamType::video);
        EXPECT_EQ(s.typeData.video.height, 480);
    }
    // These two documents have no `id` either, which an optional read lets pass without a message.
    EXPECT_EQ(from_text<PanoramaVideoStream>("config : { visible_in_eye : \"last\"; };").typeData.video.visible_in_eye,
              StereoEye::none);
    EXPECT_EQ(from_text<PanoramaVideoStream>("config : { visible_in_eye : \"Both\"; };").typeData.video.visible_in_eye,
              StereoEye::both);
    EXPECT_EQ(log.count(""), 0) << log.dump();

    // Required: the messages of the id and of the selector.
    struct Case {
        const char* text;
        const char* message;
        const char* kind;
    };
    // None of the three documents has a uuid, and still the complaint is about the id or the type:
    // a uuid is not among the things a required stream must bring, since it can be drawn anew.
    const Case cases[] = {
        {"s : { type : \"video\"; };", "Failed to find field id of type int", "error"},
        {"s : { id : 1; };", "Failed to find field type of type Mirn::Config::PanoramaVideoStreamType", "warn"},
        {"s : { id : 1; type : \"audio\"; };",
         "audio did not match any value in enum Mirn::Config::PanoramaVideoStreamType possible values are video",
         "error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ConfigDoc doc(c.text);
        log.clear();
        PanoramaVideoStream s;
        EXPECT_FALSE(lookup_struct_panorama_video_stream(doc.root(), "s", &s, true));
        EXPECT_TRUE(log.has(c.message, c.kind)) << log.dump();
        EXPECT_TRUE(lookup_struct_panorama_video_stream(doc.root(), "s", &s, false));
    }
}

TEST(PanoramaVideoStreams, WrittenStreamsCarryIdUuidTypeAndTheirRegions) {
    const PanoramaVideoStream stream;
    // The uuid is drawn when the stream is made, so the expected text has to be put together from
    // this very object. The region list is written although it is a default, because a list that
    // is not empty is always written.
    expect_same_settings("config = { id = 0; uuid = \"" + stream.uuid.toString() +
                             "\"; type = \"video\"; exposure_algo = { regions = ( { left = [0.0, 0.0]; "
                             "right = [0.0, 1.0]; } ); }; };",
                         to_text(stream, false));
    // In a list (bit 0 cleared) the same holds for every element.
    PanoramaVideoSettings v;
    // Two separately made streams, so they have different uuids to begin with. Both must come back
    // unchanged and still distinct, which would fail if a save left the uuid out.
    v.streams = {PanoramaVideoStream(), PanoramaVideoStream()};
    v.streams[1].id = 1;
    const PanoramaVideoSettings back = from_text<PanoramaVideoSettings>(to_text(v, false));
    EXPECT_EQ(back, v);
    EXPECT_NE(back.streams[0].uuid, back.streams[1].uuid);
    // A raw recording's project: the playback and the capture it replaced, both kept.
    PanoramaVideoStream recorded;
    // Two capture records of the same kind stand side by side in a stream, here with different
    // implementations. The final comparison shows that each keeps its own implementation and data
    // and that neither overwrites the other.
    recorded.typeData.video.capture_src.impl = PanoramaVideoStreamCaptureVideoType::rtsp;
    recorded.typeData.video.capture_src.implData.rtsp().url = "rtsp://camera/main";
    recorded.typeData.video.capture.impl = PanoramaVideoStreamCaptureVideoType::raw_recording;
    recorded.typeData.video.capture.implData.raw_recording().recoring_path = "s0_e2.traw";
    const std::string text = to_text(recorded, false);
    // The key is stored as "recoring_path", the same spelling as the member; existing documents
    // are only read as long as both keep it.
    EXPECT_NE(text.find("recoring_path : \"s0_e2.traw\";"), std::string::npos) << text;
    EXPECT_EQ(from_text<PanoramaVideoStream>(text), recorded);
}

TEST(PanoramaVideoStreams, ChangesComeInFieldOrder) {
    PanoramaVideoStream a;
    // A copy and not a second new stream, which would have drawn a uuid of its own and so differed
    // from the start.
    PanoramaVideoStream b = a;
    b.typeData.video.fps = 30.0f;
    b.typeData.video.crop.up = 0.1f;
    b.typeData.video.crop.vignetting_linearity = 0.25f;
    b.typeData.video.visible_in_eye = StereoEye::left;
    b.name = "front";
    b.output_alignment_id = 3;
    // The assignments above run in another order on purpose: `fps` is set first and
    // `output_alignment_id` last, yet the alignment id leads the list. The order comes from the
    // record's fields, not from the history of the edits.
    const std::vector<FieldChange> changes = changes_of(b, a);
    EXPECT_EQ(changed_fields(b, a), (std::vector<std::string>{"output_alignment_id", "name", "fps", "up",
                                                                "vignetting_linearity", "visible_in_eye"}));
    // A change points to the description of its field, so code that receives it can read flags
    // such as `skip_undo` and `merge_changes` without knowing the record.
    EXPECT_TRUE(changes[0].field->skip_undo);
    EXPECT_TRUE(changes[1].field->merge_changes);
    EXPECT_EQ(*changes[1].old_value.string(), "");
    EXPECT_EQ(*changes[1].new_value.string(), "front");
    EXPECT_EQ(changes[2].old_value.as<float>(), -1.0f);
    EXPECT_EQ(changes[2].new_value.as<float>(), 30.0f);
}

TEST(PanoramaVideoImagePipeline, TransferKeysAndEnumerations) {
    struct Case {
        const char* text;
        std::function<bool(const ImageTransferSettings&)> check;
    };
    // Most rows hold either a value that must be taken or one that must leave the default. The
    // pair around "einhart" does both: the stored key gives 2.5, the other spelling is ignored and
    // leaves 1.0. In the same way the integer 3 is not converted for `gamma`, which stays 2.0.
    const Case cases[] = {
        {"raw10_color_mode : \"last\";",
         [](const ImageTransferSettings& t) { return t.raw10_color_mode == Raw10ColorMode::histogram; }},
        {"raw10_color_mode : \"Reinhart\";",
         [](const ImageTransferSettings& t) { return t.raw10_color_mode == Raw10ColorMode::curve; }},
        {"raw10_einhart_max_l : 2.5;", [](const ImageTransferSettings& t) { return t.raw10_einhart_max_l == 2.5f; }},
        {"raw10_reinhart_max_l : 2.5;", [](const ImageTransferSettings& t) { return t.raw10_einhart_max_l == 1.0f; }},
        {"bayer_pattern : \"last\";", [](const ImageTransferSettings& t) { return t.bayer_pattern == BayerPattern::type3; }},
        {"color_format : \"bt709\";",
         [](const ImageTransferSettings& t) { return t.color_format == ColorFormat::y_cb_cr_hd_reduced; }},
        {"nvdec_codec : \"last\";", [](const ImageTransferSettings& t) { return t.nvdec_codec == NvdecCodec::m_j_p_e_g; }},
        {"black_frame_timeout_ms : -1.0;", [](const ImageTransferSettings& t) { return t.black_frame_timeout_ms == -1.0f; }},
        {"gamma : 3;", [](const ImageTransferSettings& t) { return t.gamma == 2.0f; }},  // an integer is no float
        {"filter : { filter_type : \"last\"; blur_kernel : \"last\"; passes : 25; };",
         [](const ImageTransferSettings& t) {
             return t.filter.filter_type == FilterType::motion_blur && t.filter.blur_kernel == BlurKernel::gaussian15 &&
                    t.filter.passes == 25;
         }},
        {"raw10_curve : 5; raw10_range_repeat : 4096;",
         [](const ImageTransferSettings& t) { return t.raw10_curve == CurveData() && t.raw10_range_repeat == 4096; }},
        {"frame_group_coherence_master_uuid : \"0123456789abcdef0123456789ABCDEF\";",
         [](const ImageTransferSettings& t) {
             // The stored form has no dashes and mixes upper and lower case. Both spellings are
             // accepted, and the text form that comes out is lower case with dashes.
             return t.frame_group_coherence_master_uuid.toString() == "01234567-89ab-cdef-0123-456789abcdef";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ImageTransferSettings t = from_text<ImageTransferSettings>(std::string("config : { ") + c.text + " };");
        EXPECT_TRUE(c.check(t));
        // The same check runs on the record after a save and a load, so every value accepted above
        // must also have a written form that reads back to the same thing.
        EXPECT_TRUE(c.check(from_text<ImageTransferSettings>(to_text(t, false))));
    }
    ImageTransferSettings t;
    ASSERT_TRUE(Uuid::parse("0123456789abcdef0123456789abcdef", &t.frame_group_coherence_master_uuid));
    EXPECT_NE(to_text(t, false).find("\"01234567-89ab-cdef-0123-456789abcdef\""), std::string::npos);
    // The filter's change comes after the switch that turns it on.
    ImageTransferSettings filtered = t;
    // Both the switch and a setting of the filter are changed. Whoever applies the changes one
    // after the other meets the switch first and the number of passes second.
    filtered.apply_filter = true;
    filtered.filter.passes = 3;
    EXPECT_EQ(changed_fields(filtered, t), (std::vector<std::string>{"apply_filter", "passes"}));
}

TEST(PanoramaVideoImagePipeline, ExposureRegionsAndController) {
    // A default exposure record writes its region list, each region with both of its edges.
    expect_same_settings("config = { regions = ( { left = [0.0, 0.0]; right = [0.0, 1.0]; } ); };",
                         to_text(ExposureAlgoSettings(), false));
    // Controller values equal to the controller's own defaults differ from this record's.
    ExposureAlgoSettings e;
    // Whether a field is left out is decided against the defaults of the record around it, not
    // those of the controller type. Measured against the latter these values would all be skipped,
    // and a load would then bring back the exposure record's own numbers.
    e.pid_settings = PidSettings();
    expect_same_settings("config = { pid_settings = { target = 100.0; pid_p = 0.0001; pid_i = 0.001; pid_d = 1e-06; "
                         "pid_state_clamp_high = 500.0; }; regions = ( { left = [0.0, 0.0]; right = [0.0, 1.0]; } ); };",
                         to_text(e, false));
    EXPECT_EQ(from_text<ExposureAlgoSettings>(to_text(e, false)), e);

    LogCapture log;
    struct Case {
        const char* text;
        size_t regions;
        const char* warning;
    };
    // An absent list and an empty one are different things: without the key the single default
    // region stays, with `( )` there are no regions. A value of the wrong kind counts as absent,
    // with a warning, and keeps the one region.
    const Case cases[] = {
        {"mode : \"average\";", 1, nullptr},
        {"regions : ( );", 0, nullptr},
        {"regions : ( { y : [0.0, 0.5]; }, { left : [0.1, 0.0]; } );", 2, nullptr},
        {"regions : [ 1.0, 2.0 ];", 1, "Setting regions is not a vector"},
        {"regions : ( { y : [0.0, 0.5]; }, 3 );", 2, "Setting  is not a group"},
        // (the log folds a message repeated at once into the one before: not right after the array)
        {"regions : { left : [0.1, 0.0]; };", 1, "Setting regions is not a vector"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Cleared for every row, as a warning left over from an earlier one would satisfy the
        // check of a later one. A row with a null warning makes no statement about the log.
        log.clear();
        const ExposureAlgoSettings read = from_text<ExposureAlgoSettings>(std::string("config : { ") + c.text + " };");
        // The row with the number 3 in its list still expects two regions: an element that is not
        // a group is reported, but it keeps its place. The message has two spaces because a list
        // element has no name to put between them.
        EXPECT_EQ(read.regions.size(), c.regions);
        if (c.warning) {
            EXPECT_TRUE(log.has(c.warning, "warn")) << log.dump();
        }
        // An empty list stays empty through a save: the default single region does not come back.
        EXPECT_EQ(from_text<ExposureAlgoSettings>(to_text(read, false)), read);
    }
    // A region read as required needs both edges.
    ConfigDoc doc("r : { y : [0.0, 0.5]; right : [0.0, 0.5]; };");
    log.clear();
    ExposureAlgoRegion region;
    // `left` is asked for before `right`, so the read ends there and the [0.0, 0.5] in the text
    // never replaces the default right edge of [0.0, 1.0].
    EXPECT_FALSE(lookup_struct_exposure_algo_region(doc.root(), "r", &region, true));
    EXPECT_TRUE(log.has("Failed to find field left of type Vec2", "error")) << log.dump();
    EXPECT_EQ(region.right, (Vec2{0.0f, 1.0f}));  // not reached
    // One region against two: one change for the list.
    ExposureAlgoSettings two;
    two.regions.resize(2);
    EXPECT_EQ(changed_fields(two, ExposureAlgoSettings()), (std::vector<std::string>{"regions"}));
}

// ---- change detection ------------------------------------------------------------------

TEST(PanoramaVideoChanges, TolerancesByFieldType) {
    enum View { kRoot, kStitched, kFlat };  // where the field lives: compared only while its view is selected
    // Each row changes one field by a given amount. `small` and `large` enclose the tolerance;
    // they do not state it. For the colours with 1e-7 and 0.001 it can lie anywhere between the
    // two.
    struct Case {
        const char* what;
        View view;
        std::function<void(PanoramaVideoSettings&, float)> change;
        float small, large;    // below and above the tolerance
        size_t small_changes;  // 1 for exact fields
    };
    // Returns a reference, which the spelled-out return type is there for; a copy would take the
    // change and leave the record as it was.
    auto flat = [](PanoramaVideoSettings& v) -> PanoramaVideoFlatVideoConfig& { return v.typeData.flat_video_config; };
    // A float near 1.0 moves in steps of about 1.19e-7, so adding 1e-7 still rounds to the next
    // value and an exact field sees a change. From 2.0 upwards the step is about 2.4e-7 and the
    // addition would be lost, so the rows for exact fields need a starting value below that.
    const Case cases[] = {
        {"gain (Vec3)", kRoot, [](PanoramaVideoSettings& v, float d) { v.gain.x += d; }, 1e-7f, 1e-6f, 0},
        {"contrast (Float)", kRoot, [](PanoramaVideoSettings& v, float d) { v.contrast += d; }, 1e-7f, 1e-6f, 1},
        {"curve p2 (Vec2)", kRoot, [](PanoramaVideoSettings& v, float d) { v.curve.p2.y += d; }, 1e-7f, 1e-6f, 0},
        {"chroma colour (Vec3)", kRoot, [](PanoramaVideoSettings& v, float d) { v.chroma_key.color.x += d; }, 1e-7f,
         1e-6f, 0},
        {"chroma threshold (Float)", kRoot, [](PanoramaVideoSettings& v, float d) { v.chroma_key.threshold_cut += d; },
         1e-7f, 1e-6f, 1},
        {"stream colour (Vec4)", kRoot,
         [](PanoramaVideoSettings& v, float d) {
             // Keeps the one stream it finds when called again on a copy, along with its uuid, and
             // sets the colour outright so that the start is 0.5 whatever the default is.
             v.streams.resize(1);
             v.streams[0].color = {0.5f + d, 0.5f, 0.5f, 1.0f};
         },
         1e-7f, 0.001f, 0},
        {"optical_black (Vec4)", kRoot,
         [](PanoramaVideoSettings& v, float d) {
             v.streams.resize(1);
             v.streams[0].typeData.video.capture.impl = PanoramaVideoStreamCaptureVideoType::argus;
             v.streams[0].typeData.video.capture.implData.argus().optical_black.w += d;
         },
         1e-7f, 1e-6f, 0},
        {"plane_adjustment (Vec3)", kStitched,
         [](PanoramaVideoSettings& v, float d) {
             v.typeData.panorama_video_config.stitch_adjustments.resize(1);
             v.typeData.panorama_video_config.stitch_adjustments[0].plane_adjustment.y += d;
         },
         1e-7f, 1e-6f, 0},
        {"percent_pos (Vec2)", kFlat,
         [&](PanoramaVideoSettings& v, float d) { flat(v).view_fixed_data.percent_pos = {0.25f + d, 0.25f}; }, 1e-7f,
         1e-6f, 0},
        {"rotation_deg (Float)", kFlat,
         [&](PanoramaVideoSettings& v, float d) { flat(v).view_fixed_data.rotation_deg += d; }, 1e-7f, 1e-6f, 1},
        {"border colour (Vec4)", kFlat, [&](PanoramaVideoSettings& v, float d) { flat(v).border.color.y += d; }, 1e-7f,
         0.001f, 0},
    };
    // Every row runs under both views. A root field must give the same result in each, and a
    // view's field must give nothing as soon as the other view is selected.
    for (View selected : {kStitched, kFlat}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (selected == kFlat ? " (flat view)" : " (stitched view)"));
            PanoramaVideoSettings base;
            if (selected == kFlat) base.type = PanoramaVideoType::flat_video_config;
            // A change by zero prepares the base: it adds the stream or seam the row needs and
            // picks the capture kind. Without it the base would have an empty list, and every
            // delta would show up as one change of the list's length.
            c.change(base, 0.0f);
            const bool compared = c.view == kRoot || c.view == selected;
            for (float delta : {c.small, c.large}) {
                PanoramaVideoSettings changed = base;
                c.change(changed, delta);
                // Above the tolerance each row expects exactly one change. Below it the row
                // decides: 0 for the vectors, 1 for plain floats, which are compared exactly.
                const size_t expected = delta == c.small ? c.small_changes : 1;
                // For a field in the unselected view the expected number is zero even for the
                // large delta, so its value can change without any listener of the diff being
                // told.
                EXPECT_EQ(changes_of(changed, base).size(), compared ? expected : 0u) << delta;
            }
        }
    }
}

TEST(PanoramaVideoChanges, ListsNaNsAndAppending) {
    PanoramaVideoSettings a;
    a.contrast = std::numeric_limits<float>::quiet_NaN();
    a.gain.y = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(changes_of(a, a).empty());
    // Against real numbers both NaNs count as changes. For the vector one bad component is enough,
    // and the change is reported once, for `gain` as a whole.
    EXPECT_EQ(changed_fields(a, PanoramaVideoSettings()), (std::vector<std::string>{"contrast", "gain"}));
    // A list with one more element gives one change without values, even when others differ too.
    PanoramaVideoStreamCaptureVideoFfmpeg x, y;
    // The lists differ in two ways, in length and in the first value. The length decides: the
    // elements are not compared at all and "tcp" against "udp" is not mentioned.
    x.options = {{"rtsp_transport", "tcp"}, {"timeout", "5"}};
    y.options = {{"rtsp_transport", "udp"}};
    std::vector<FieldChange> changes = changes_of(x, y);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_STREQ(changes[0].field->name, "options");
    // The value is a mere marker of the type `Vector` with a zero in it. Who needs the contents of
    // the list has to take them from the records.
    EXPECT_EQ(changes[0].old_value.type, FieldType::Vector);
    EXPECT_EQ(changes[0].old_value.as<uint64_t>(), 0u);
    // Lists of equal length: the element's field, once per differing element field.
    y.options.push_back({"timeout", "5"});
    changes = changes_of(x, y);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_STREQ(changes[0].field->name, "value");
    EXPECT_EQ(*changes[0].old_value.string(), "udp");
    EXPECT_EQ(*changes[0].new_value.string(), "tcp");
    // A diff appends; equal records append nothing.
    x.diff(x, &changes);
    EXPECT_EQ(changes.size(), 1u);
}

// ---- secrets ---------------------------------------------------------------------------

TEST(PanoramaVideoSecrets, CredentialsNeverReachTheLog) {
    // Credentials in every place they are kept, beside faults that make the readers speak.
    const std::string secret = "s3cr3t-passphrase";
    // The secret stands next to values of the wrong kind, and in places it is such a value itself:
    // as `listen_port` and inside a list for `username`. A message that quoted what it could not
    // read would give it away there.
    const std::string text =
        "config : { type : \"nope\"; streams : ( { id : 1; type : \"video\"; capture : { impl : \"rtsp\"; "
        "url : \"rtsp://user:" + secret + "@cam\"; username : \"user\"; password : \"" + secret + "\"; port : \"x\"; }; "
        "capture_src : { impl : \"gstreamer\"; gui_settings : { type : \"srt\"; key_length : \"length32\"; key : \"" +
        secret + "\"; listen_port : \"" + secret + "\"; connection_mode : 7; }; }; }, "
        "{ id : 2; capture : { impl : \"gstreamer\"; gui_settings : { type : \"rtsp\"; password : 5; "
        "username : [\"" + secret + "\"]; }; }; color : [1, 2]; } ); };";
    LogCapture log;
    PanoramaVideoSettings v = from_text<PanoramaVideoSettings>(text);
    ConfigDoc doc(text);
    PanoramaVideoSettings required;
    // This read stops at the unknown selector, before the streams. It supplies the message checked
    // next, while the optional read above is the one that goes through all the streams.
    EXPECT_FALSE(lookup_struct_panorama_video_settings(doc.root(), "config", &required, true));
    EXPECT_TRUE(log.has("did not match any value in enum", "error"));  // the readers did speak
    ASSERT_EQ(v.streams.size(), 2u);
    // The secrets must really have arrived in the record. Had the readers skipped them, their
    // absence from the log would prove nothing.
    EXPECT_EQ(v.streams[0].typeData.video.capture.implData.rtsp().password, secret);
    EXPECT_EQ(v.streams[0].typeData.video.capture_src.implData.gstreamer().gui_settings.typeData.srt.key, secret);
    PanoramaVideoSettings other = v;
    other.streams[0].typeData.video.capture.implData.rtsp().password = "other";
    // Comparing and writing also run while the log is being captured, so the search below covers
    // them as well as the reading. The comparison names the field that changed.
    EXPECT_EQ(changed_fields(other, v), (std::vector<std::string>{"password"}));
    EXPECT_FALSE(to_text(v, true).empty());
    for (const TestUtil::LogCapture::Entry& e : log.entries()) {
        EXPECT_EQ(e.line.find(secret), std::string::npos) << e.line;
    }
    // Guards the loop above, which would pass without checking anything if the log were empty.
    EXPECT_GE(log.entries().size(), 2u) << log.dump();
}

}  // namespace
}  // namespace Mirn::Config
