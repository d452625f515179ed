// Undo and redo in the real mirn_ui on an X server of the test's own, driven as an operator drives
// it (xdotool drags and keys) and read back from the project file that Ctrl+S writes, its log and
// its window. The project is a stitched video of three image cameras whose pictures lie beside
// the project file, named relative to it:
// - a dragged Position, undone and redone again and again, is each time the value before or after
//   the drag, and the station lives (the undo once left the stitched video on freed settings);
// - a dragged seam slider ("Cam 1 <-> 2"), undone, is the value before the drag, and a seam
//   control added (a list of the stitched video grows), saved and undone is gone again; both redo;
// - a pasted copy, undone and redone, is back as it was pasted: the saved project is the one
//   saved after the paste (the redo was lost once the undo's rebuild counted as an edit);
// - Save As into another folder, then opened: every picture loads (the relative paths were
//   written unchanged once, naming files that are not there);
// - an entity added with Add Child, undone, leaves the project byte for byte as before, for kinds
//   whose records the station fills in during the frames after the addition (the stitched video
//   fills in a new streamer's id: its step once took the state after the addition as "before");
// - two pastes, then a double Ctrl+Z (both taps within one frame, or the second while the first
//   restore is handed to the engine): both pastes are gone;
// - on a station slowed to a few frames a second: values typed into three fields in a row land
//   in their own fields, clicks without a hold followed at once by a move are all taken, a paste
//   after six quick Ctrl+Z stays, a dragged Vec4 padding is one step, a Ctrl+Z right after a
//   click takes back the click alone, the wheel right after a click on the sidebar zooms the
//   view the pointer went to, a double-click on a drag field opens it for typing, a held arrow
//   moves the caret as far as the window repeats it, a held Ctrl+Z takes back a step for each
//   repeat, and the first Ctrl+Z after an Encoder Test added while Shift was tapped takes it back;
// - two stations, the operator's slowed, its Rig taking its rig from the peer's through Remote
//   Calibration: the operator's Ctrl+Z after a click takes back the click, never the rig that the
//   peer's technician changed since, with or without a key between the two.
// Generous waits: CI may have two loaded cores.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "generated_settings/camera_rig_settings.h"
#include "generated_settings/entity_settings.h"
#include "generated_settings/flexbox_settings.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/network_manager_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/project_settings.h"
#include "mirn_ui_process.h"
#include "entity/remote_streamer/support/peer_support.h"
#include "services/plugin_manager/plugin_options.h"
#include "services/plugin_manager/plugins/test_plugin.h"
#include "support/media_tools.h"
#include "tests/transport/raw_udp.h"
#include "utils/file.h"
#include "utils/path.h"
#include "utils/timer.h"
#include "window_text.h"

namespace Mirn {
namespace {

using namespace std::chrono_literals;
using TestUtil::log_text;
using TestUtil::wait_for;

// The sidebar at scale 1: a property's label left of 130, its field from 140 (a Vec3's X first) to
// 375; a header's or tree node's title from 36 (after its arrow) to 330.
constexpr int32_t kLabelX1 = 130, kFieldX = 165, kFieldX0 = 140, kFieldX1 = 375, kTitleX0 = 36, kTitleX1 = 330;
// A checkbox right of the label column (Show Camera IDs).
constexpr int32_t kBoxX = 151;
// The words of the Add Child button, right of its icon (columns 14 to 40), left of Delete's icon.
constexpr int32_t kAddChildTextX = 42, kAddChildTextX1 = 140;

// A stitched video ("Rig") of three cameras, each showing a red picture named `cam<i>.png`, all
// looking ahead from the rig's centre, seen from there; a seam between the first two unless not
// `withSeam`.
Config::ProjectSettings three_camera_rig(bool withSeam = true) {
    Config::EntitySettings rig;
    rig.id = "Rig";
    rig.type = Config::EntityType::panorama_video;
    Config::PanoramaVideoSettings& pv = rig.typeData.panorama_video().pv;
    pv.type = Config::PanoramaVideoType::panorama_video_config;
    Config::PanoramaVideoPanoramaVideoConfig& stitched = pv.typeData.panorama_video_config;
    stitched.use_gamma_correction = false;
    for (int32_t i = 1; i <= 3; ++i) {
        pv.streams.push_back(TestUtil::picture_stream(i, "cam" + std::to_string(i) + ".png"));
        Config::CameraRigSettingsView view;
        view.no = i;
        view.k = {0.5f, 0, 0, 0, 0};
        view.max_theta = 0.6f;
        stitched.camera_rig.views.push_back(view);
    }
    Config::StitchAdjustment seam;
    seam.cam_id_1 = 1;
    seam.cam_id_2 = 2;
    stitched.stitch_adjustments.push_back(seam);
    if (!withSeam) stitched.stitch_adjustments.clear();
    Config::ProjectSettings project = TestUtil::project_of_entities({rig});
    project.background_color = Vec3{0.5f, 0.5f, 0.5f};
    project.background_behaviour = Config::CameraBackgroundBehaviour::hide;
    project.default_camera_state.state.fov = 100.0f;
    return project;
}

class MirnUiUndo : public TestUtil::MirnUi {
protected:
    void SetUp() override {
        TestUtil::MirnUi::SetUp();
        if (IsSkipped()) return;
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
        site_ = root_ + "/a/site.tproj";
        ASSERT_TRUE(create_directories(root_ + "/a"));
        ASSERT_TRUE(create_directories(root_ + "/b"));
        for (int i = 1; i <= 3; ++i) {
            ASSERT_TRUE(TestUtil::ffmpeg_make({"-f", "lavfi", "-i", "color=c=red:s=64x64", "-frames:v", "1"},
                                              root_ + "/a/cam" + std::to_string(i) + ".png"));
        }
    }
    // Keys to the program's window with the pointer over its output (the keyboard is the
    // shortcuts', not a text field's), held for a few frames.
    bool keys(const std::string& chord) const {
        return pointAt(900, 500) && xdotool("sleep 0.3 keydown " + chord + " sleep 0.3 keyup " + chord);
    }
    // Ctrl+S, then the project file once `ready` holds for it; false when it never did. At a
    // frame or two a second a key can come before the step it is to save (a restore through the
    // engine takes a frame more), so Ctrl+S is pressed again every 3 s while `ready` fails. With
    // `fresh` only a file written after this call counts: a state the file held before (a save
    // from before an edit that the awaited undo takes back) is not taken for the new one.
    template <typename Ready>
    bool savedWhen(Ready ready, Config::ProjectSettings* out = nullptr, double seconds = 45, bool fresh = false) {
        Timer sinceSave;
        bool saved = false;
        const auto writtenAt = [&] {
            std::error_code error;
            return std::filesystem::last_write_time(site_, error);
        };
        const auto before = writtenAt();
        return wait_for([&] {
            if (!saved || sinceSave.elapsed() > 3) {
                if (!keys("ctrl+s")) return false;
                saved = true;
                sinceSave.reset();
            }
            if (fresh && writtenAt() == before) return false;
            Option<Config::ProjectSettings> saved = Config::ProjectSettings::New::load(site_.c_str());
            if (!saved || saved.value.scene_manager.scenes.empty() ||
                saved.value.scene_manager.scenes[0].root_entity.children.empty() || !ready(saved.value)) {
                return false;
            }
            if (out != nullptr) *out = std::move(saved.value);
            return true;
        }, seconds);
    }
    // Drags from the pointer's place by `dx` in two moves, then the saved project once `moved`
    // holds for it. Each move is held longer at each of three tries: a loaded machine draws a
    // frame a second or less, and a press and its moves in one frame drag nothing.
    template <typename Moved>
    bool dragUntil(int32_t x, int32_t y, int32_t dx, Moved moved, Config::ProjectSettings* out) {
        for (const char* hold : {"0.3", "1", "2"}) {
            const std::string pause = std::string(" sleep ") + hold + " ";
            const std::string step = "mousemove_relative -- " + std::to_string(dx) + " 0";
            if (!pointAt(x, y) ||
                !xdotool("mousedown 1" + pause + step + pause + step + pause + "mouseup 1")) {
                return false;
            }
            if (savedWhen(moved, out, 15)) return true;
        }
        return false;
    }
    // Drags the selected Rig's Position X to the right, then `out` the saved project in which it moved.
    bool dragPositionX(Config::ProjectSettings* out) {
        const std::optional<int32_t> position = lineOf("Position", 0, kLabelX1, 60);
        return position &&
               dragUntil(kFieldX, *position, 40, [](const Config::ProjectSettings& p) { return rig(p).position.x != 0.0f; }, out);
    }
    // Opens the Rig's "Stitching" header and in it "Stitch Zone Position Control": false when
    // either is not shown. The header's title goes on after "Stitching" (the geometry), so only
    // that word's columns are read.
    bool openSeamControls() {
        const int32_t word = TestUtil::font_text(MIRN_GUI_TEXT_TTF, "Stitching", 16.0f).width;
        const std::optional<int32_t> header = lineOf("Stitching", kTitleX0, kTitleX0 + word + 3, 60);
        if (!header || !click(kTitleX0 + 10, *header)) return false;
        const std::optional<int32_t> node = lineOf("Stitch Zone Position Control", kTitleX0, kTitleX1, 30);
        return node && click(kTitleX0 + 10, *node);
    }
    static const std::vector<Config::StitchAdjustment>& seams(const Config::ProjectSettings& p) {
        return rig(p).typeData.panorama_video().pv.typeData.panorama_video_config.stitch_adjustments;
    }
    static const Config::EntitySettings& rig(const Config::ProjectSettings& p) {
        return p.scene_manager.scenes[0].root_entity.children[0];
    }
    static bool cameraIdsShown(const Config::ProjectSettings& p) {
        return rig(p).typeData.panorama_video().pv.typeData.panorama_video_config.show_camera_ids;
    }
    bool running() const { return TestUtil::wait_exit(proc_.pid, 0) < 0; }
    // The saved project once two saves half a second apart agree: what the entities fill in after
    // an edit is in it. Only a file the station wrote since counts: on a loaded machine the first
    // presses may not be taken yet, and the file as the test wrote it (without what the station
    // fills in) reads the same twice as well.
    std::string steadySave() {
        const auto written = [this] {
            struct stat st {};
            return ::stat(site_.c_str(), &st) == 0 ? st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec : -1LL;
        };
        const long long before = written();
        std::string last, now;
        const bool steady = wait_for([&] {
            std::this_thread::sleep_for(500ms);
            if (!keys("ctrl+s")) return false;
            std::this_thread::sleep_for(500ms);
            last = std::move(now);
            now = read_entire_text_file(site_);
            return !now.empty() && now == last && written() != before;
        }, 45);
        return steady ? now : std::string();
    }
    // Whether Ctrl+S, pressed again until it does, writes `text` within 30 s.
    bool savesAs(const std::string& text) {
        return wait_for([&] { return keys("ctrl+s") && read_entire_text_file(site_) == text; }, 30);
    }
    // Add Child of the selected entity, then the kind `label` in its menu; false when either is
    // not shown. The button's icon and each entry's icon stand left of their words: the words are
    // looked for a few columns further on at a time.
    bool addChild(const std::string& label) {
        const std::optional<int32_t> button = lineOf("Add Child", kAddChildTextX, kAddChildTextX1, 30);
        if (!button || !click(kAddChildTextX + 20, *button)) return false;
        std::optional<int32_t> entry;
        int32_t entryX = 0;
        wait_for([&] {
            TestUtil::WindowPixels image;
            if (!grabWindow(image)) return false;
            for (int32_t x = kAddChildTextX + 20; x < kAddChildTextX + 90 && !entry; x += 2) {
                entry = TestUtil::find_text_line(image, x, x + 180, label, MIRN_GUI_TEXT_TTF, 0.7f);
                entryX = x;
            }
            return entry.has_value();
        }, 30);
        return entry && click(entryX + 30, *entry);
    }
    // A stand-in for zenity first on the station's PATH: every file dialog answers `path`.
    void pickWithTheFileDialog(const std::string& path) {
        const std::string bin = root_ + "/bin";
        ASSERT_TRUE(create_directories(bin));
        const std::string zenity = bin + "/zenity";
        ASSERT_TRUE(write_entire_file(zenity.c_str(), "#!/bin/sh\nprintf '%s\\n' '" + path + "'\n"));
        ::chmod(zenity.c_str(), 0755);
        const char* pathEnv = std::getenv("PATH");
        spawnOptions_.env.push_back("PATH=" + bin + ":" + (pathEnv != nullptr ? pathEnv : "/usr/bin:/bin"));
    }
    // Whether the window shows the cameras' red somewhere.
    bool showsRed() const {
        TestUtil::WindowPixels image;
        if (!grabWindow(image)) return false;
        int red = 0;
        for (int32_t y = 0; y < image.height; y += 4) {
            for (int32_t x = 0; x < image.width; x += 4) {
                const uint8_t* p = image.at(x, y);
                if (p[0] > 200 && p[1] < 40 && p[2] < 40) ++red;
            }
        }
        return red > 100;
    }
    std::string site_;
};

// Drag the Rig's Position X (the Rig, the only entity, is selected once the project loads), then
// Ctrl+Z and Ctrl+Shift+Z again and again.
TEST_F(MirnUiUndo, ADraggedPositionUndoesAndRedoesAndTheStationLives) {
    ASSERT_TRUE(startWithProject(three_camera_rig(), "a/site.tproj"));
    ASSERT_TRUE(wait_for([&] { return showsRed(); }, 60)) << "the cameras' pictures never showed\n" << log_text(data_);
    Config::ProjectSettings saved;
    ASSERT_TRUE(dragPositionX(&saved)) << "no Position row, or the drag moved nothing\n" << log_text(data_);
    const float dragged = rig(saved).position.x;
    std::this_thread::sleep_for(500ms);  // the drag's step closes once the settings stand still

    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(keys("ctrl+z"));
        ASSERT_TRUE(savedWhen([](const Config::ProjectSettings& p) { return rig(p).position.x == 0.0f; }))
            << "the undo did not bring back Position X 0\n" << TestUtil::station_evidence(data_, proc_.output);
        ASSERT_TRUE(keys("ctrl+shift+z"));
        ASSERT_TRUE(savedWhen([&](const Config::ProjectSettings& p) { return rig(p).position.x == dragged; }))
            << "the redo did not bring back the drag\n" << TestUtil::station_evidence(data_, proc_.output);
        ASSERT_TRUE(running()) << TestUtil::station_evidence(data_, proc_.output);
    }
    EXPECT_EQ(terminate(), 0);
}

// Drag the seam slider "Cam 1 <-> 2" from its 0.5 to the right, then Ctrl+Z and Ctrl+Shift+Z.
TEST_F(MirnUiUndo, ADraggedSeamSliderUndoesToTheValueBeforeAndTheStationLives) {
    ASSERT_TRUE(startWithProject(three_camera_rig(), "a/site.tproj"));
    ASSERT_TRUE(wait_for([&] { return showsRed(); }, 60)) << "the cameras' pictures never showed\n" << log_text(data_);
    ASSERT_TRUE(openSeamControls()) << "no seam controls in the properties";
    const std::optional<int32_t> slider = lineOf("Cam 1 <-> 2", 0, kLabelX1, 30);
    ASSERT_TRUE(slider) << "no \"Cam 1 <-> 2\" slider";
    Config::ProjectSettings saved;
    ASSERT_TRUE(dragUntil((kFieldX0 + kFieldX1) / 2, *slider, 30,
                          [](const Config::ProjectSettings& p) { return !seams(p).empty() && seams(p)[0].adjustment != 0.5f; },
                          &saved))
        << "the drag moved nothing\n" << log_text(data_);
    const float dragged = seams(saved)[0].adjustment;
    std::this_thread::sleep_for(500ms);  // the drag's step closes once the settings stand still

    ASSERT_TRUE(keys("ctrl+z"));
    ASSERT_TRUE(savedWhen([](const Config::ProjectSettings& p) { return seams(p).size() == 1 && seams(p)[0].adjustment == 0.5f; }))
        << "the undo did not bring back the seam at 0.5\n" << TestUtil::station_evidence(data_, proc_.output);
    ASSERT_TRUE(keys("ctrl+shift+z"));
    ASSERT_TRUE(savedWhen([&](const Config::ProjectSettings& p) { return seams(p).size() == 1 && seams(p)[0].adjustment == dragged; }))
        << "the redo did not bring back the drag\n" << TestUtil::station_evidence(data_, proc_.output);
    ASSERT_TRUE(running()) << TestUtil::station_evidence(data_, proc_.output);
    EXPECT_EQ(terminate(), 0);
}

// A rig without seams: "Add Controls For Camera Pair" (cameras 1 and 2 as chosen at first) adds
// one, Ctrl+S saves it, Ctrl+Z takes it away again and Ctrl+Shift+Z brings it back.
TEST_F(MirnUiUndo, AnAddedSeamControlSavedAndUndoneIsGoneAndTheStationLives) {
    ASSERT_TRUE(startWithProject(three_camera_rig(false), "a/site.tproj"));
    ASSERT_TRUE(wait_for([&] { return showsRed(); }, 60)) << "the cameras' pictures never showed\n" << log_text(data_);
    ASSERT_TRUE(openSeamControls()) << "no seam controls in the properties";
    const std::optional<int32_t> add = lineOf("Add Controls For Camera Pair", kTitleX0 - 16, kTitleX1, 30);
    ASSERT_TRUE(add) << "no \"Add Controls For Camera Pair\" button";
    // A click whose press and release fall in one slow frame is not taken: clicked again only
    // while the saved project has no seam at all.
    Config::ProjectSettings saved;
    bool added = false;
    for (int attempt = 0; attempt < 3 && !added; ++attempt) {
        ASSERT_TRUE(click(kTitleX0 + 20, *add));
        added = savedWhen([](const Config::ProjectSettings& p) { return !seams(p).empty(); }, &saved, 15);
    }
    ASSERT_TRUE(added) << "no seam control added\n" << log_text(data_);
    ASSERT_EQ(seams(saved).size(), 1u);
    EXPECT_EQ(seams(saved)[0].cam_id_1, 1);
    EXPECT_EQ(seams(saved)[0].cam_id_2, 2);
    ASSERT_TRUE(lineOf("Cam 1 <-> 2", 0, kLabelX1, 30)) << "the added seam shows no slider";

    ASSERT_TRUE(keys("ctrl+z"));
    ASSERT_TRUE(savedWhen([](const Config::ProjectSettings& p) { return seams(p).empty(); }))
        << "the undo kept the added seam\n" << TestUtil::station_evidence(data_, proc_.output);
    ASSERT_TRUE(running()) << TestUtil::station_evidence(data_, proc_.output);
    ASSERT_TRUE(keys("ctrl+shift+z"));
    ASSERT_TRUE(savedWhen([](const Config::ProjectSettings& p) { return seams(p).size() == 1; }))
        << "the redo did not bring the seam back\n" << TestUtil::station_evidence(data_, proc_.output);
    ASSERT_TRUE(running()) << TestUtil::station_evidence(data_, proc_.output);
    EXPECT_EQ(terminate(), 0);
}

// Copy and paste the Rig: the copy is its child. Undone it goes, redone it is back as pasted.
TEST_F(MirnUiUndo, APastedCopyUndoneAndRedoneIsTheProjectSavedAfterThePaste) {
    ASSERT_TRUE(startWithProject(three_camera_rig(), "a/site.tproj"));
    ASSERT_TRUE(wait_for([&] { return showsRed(); }, 60)) << "the cameras' pictures never showed\n" << log_text(data_);
    ASSERT_TRUE(keys("ctrl+c"));
    ASSERT_TRUE(keys("ctrl+v"));
    ASSERT_TRUE(savedWhen([](const Config::ProjectSettings& p) { return rig(p).children.size() == 1; }))
        << "no pasted copy\n" << log_text(data_);
    // What the new entity fills in is saved with it: the file once two saves agree.
    const std::string afterPaste = steadySave();
    ASSERT_FALSE(afterPaste.empty());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(keys("ctrl+z"));
        ASSERT_TRUE(savedWhen([](const Config::ProjectSettings& p) { return rig(p).children.empty(); }))
            << "the undo kept the copy\n" << log_text(data_);
        ASSERT_TRUE(keys("ctrl+shift+z"));
        ASSERT_TRUE(savedWhen([](const Config::ProjectSettings& p) { return rig(p).children.size() == 1; }))
            << "the redo did not bring the copy back\n" << TestUtil::station_evidence(data_, proc_.output);
        EXPECT_TRUE(savesAs(afterPaste))
            << "the redone project is not the one after the paste:\n" << read_entire_text_file(site_)
            << "\nafter the paste:\n" << afterPaste;
    }
    ASSERT_TRUE(running()) << TestUtil::station_evidence(data_, proc_.output);
    EXPECT_EQ(terminate(), 0);
}

// A rig without seams: a seam control added (a structural step), then Position X dragged with the
// button held down while Ctrl+Z takes the seam away. The drag is a step of its own: Ctrl+Z takes
// it back (no seam, X 0), Ctrl+Shift+Z brings it back.
TEST_F(MirnUiUndo, ADragHeldAcrossAStructuralUndoIsAStepOfItsOwn) {
    ASSERT_TRUE(startWithProject(three_camera_rig(false), "a/site.tproj"));
    ASSERT_TRUE(wait_for([&] { return showsRed(); }, 60)) << "the cameras' pictures never showed\n" << log_text(data_);
    const std::optional<int32_t> position = lineOf("Position", 0, kLabelX1, 60);
    ASSERT_TRUE(position) << "no Position row in the properties";
    ASSERT_TRUE(openSeamControls()) << "no seam controls in the properties";
    const std::optional<int32_t> add = lineOf("Add Controls For Camera Pair", kTitleX0 - 16, kTitleX1, 30);
    ASSERT_TRUE(add) << "no \"Add Controls For Camera Pair\" button";
    bool added = false;
    for (int attempt = 0; attempt < 3 && !added; ++attempt) {
        ASSERT_TRUE(click(kTitleX0 + 20, *add));
        added = savedWhen([](const Config::ProjectSettings& p) { return !seams(p).empty(); }, nullptr, 15);
    }
    ASSERT_TRUE(added) << "no seam control added\n" << log_text(data_);
    std::this_thread::sleep_for(500ms);  // the addition's step closes once the settings stand still

    // Press on X, Ctrl+Z with the button down, then move; each pause is long enough for a loaded
    // machine's frames.
    ASSERT_TRUE(pointAt(kFieldX, *position));
    ASSERT_TRUE(xdotool("mousedown 1 sleep 1 keydown ctrl sleep 0.5 key z sleep 0.5 keyup ctrl sleep 3 "
                        "mousemove_relative -- 20 0 sleep 1 mousemove_relative -- 20 0 sleep 1 mouseup 1"));
    ASSERT_TRUE(savedWhen([](const Config::ProjectSettings& p) { return seams(p).empty() && rig(p).position.x != 0.0f; }))
        << "the undo and the drag did not both land:\n" << read_entire_text_file(site_);
    // On a loaded machine the drag's last move can still be queued at the first save that shows
    // the drag: its value is the one the saves settle on.
    const std::string settled = steadySave();
    ASSERT_FALSE(settled.empty());
    Option<Config::ProjectSettings> saved = Config::ProjectSettings::New::load(site_.c_str());
    ASSERT_TRUE(saved) << settled;
    const float dragged = rig(saved.value).position.x;

    ASSERT_TRUE(keys("ctrl+z"));
    ASSERT_TRUE(savedWhen([](const Config::ProjectSettings& p) { return seams(p).empty() && rig(p).position.x == 0.0f; }))
        << "the undo did not take the drag back\n" << TestUtil::station_evidence(data_, proc_.output);
    ASSERT_TRUE(keys("ctrl+shift+z"));
    ASSERT_TRUE(savedWhen([&](const Config::ProjectSettings& p) { return seams(p).empty() && rig(p).position.x == dragged; }))
        << "the redo did not bring the drag back\n" << TestUtil::station_evidence(data_, proc_.output);
    ASSERT_TRUE(running()) << TestUtil::station_evidence(data_, proc_.output);
    EXPECT_EQ(terminate(), 0);
}

// Add Child > <kind> under the Rig, then Ctrl+Z: the saved project is the one saved before, byte
// for byte, whatever the station filled in after the addition.
struct AddedKind {
    const char* name;
    const char* label;  // in the Add Child menu
    Config::EntityType type;
};
void PrintTo(const AddedKind& c, std::ostream* out) { *out << c.name; }
class MirnUiUndoAddition : public MirnUiUndo, public ::testing::WithParamInterface<AddedKind> {};

TEST_P(MirnUiUndoAddition, AnAddedEntityUndoneLeavesTheProjectAsBefore) {
    const AddedKind c = GetParam();
    ASSERT_TRUE(startWithProject(three_camera_rig(), "a/site.tproj"));
    ASSERT_TRUE(wait_for([&] { return showsRed(); }, 60)) << "the cameras' pictures never showed\n" << log_text(data_);
    const std::string before = steadySave();
    ASSERT_FALSE(before.empty()) << "no steady save\n" << log_text(data_);
    // A click whose press and release fall in one slow frame is not taken: again while nothing
    // was added.
    bool added = false;
    for (int attempt = 0; attempt < 3 && !added; ++attempt) {
        ASSERT_TRUE(addChild(c.label)) << "no Add Child > " << c.label;
        added = savedWhen([&](const Config::ProjectSettings& p) { return rig(p).children.size() == 1; }, nullptr, 15);
    }
    ASSERT_TRUE(added) << "nothing added\n" << log_text(data_);
    Config::ProjectSettings saved;
    ASSERT_TRUE(savedWhen([](const Config::ProjectSettings&) { return true; }, &saved));
    ASSERT_EQ(rig(saved).children.size(), 1u);
    EXPECT_EQ(rig(saved).children[0].type, c.type);
    ASSERT_FALSE(steadySave().empty());  // what the station fills in after the addition

    ASSERT_TRUE(keys("ctrl+z"));
    ASSERT_TRUE(savedWhen([](const Config::ProjectSettings& p) { return rig(p).children.empty(); }))
        << "the undo kept the added entity\n" << TestUtil::station_evidence(data_, proc_.output);
    EXPECT_TRUE(savesAs(before))
        << "the undone project is not the one before the addition:\n" << read_entire_text_file(site_)
        << "\nbefore:\n" << before;
    ASSERT_TRUE(running()) << TestUtil::station_evidence(data_, proc_.output);
    EXPECT_EQ(terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, MirnUiUndoAddition,
                         ::testing::Values(AddedKind{"remotestreamer", "Remote Streamer", Config::EntityType::remote_streamer},
                                           AddedKind{"text", "Text", Config::EntityType::text},
                                           AddedKind{"flexbox", "Flexbox", Config::EntityType::flexbox},
                                           AddedKind{"equirectangularvideo", "Equirectangular Video",
                                                     Config::EntityType::panorama_video}),
                         [](const ::testing::TestParamInfo<AddedKind>& info) { return std::string(info.param.name); });

// Copy the Rig and paste it twice (the second copy goes into the first, which the paste selects),
// then Ctrl+Z twice, the taps back to back: on llvmpipe both come within one frame or the second
// while the first undo is handed to the engine (a double press 50 ms apart does too on a loaded
// machine), and each is one undo.
TEST_F(MirnUiUndo, TwoPastesUndoneByADoublePressAreBothGone) {
    ASSERT_TRUE(startWithProject(three_camera_rig(), "a/site.tproj"));
    ASSERT_TRUE(wait_for([&] { return showsRed(); }, 60)) << "the cameras' pictures never showed\n" << log_text(data_);
    const std::string before = steadySave();
    ASSERT_FALSE(before.empty()) << "no steady save\n" << log_text(data_);
    ASSERT_TRUE(keys("ctrl+c"));
    ASSERT_TRUE(keys("ctrl+v"));
    ASSERT_TRUE(savedWhen([](const Config::ProjectSettings& p) { return rig(p).children.size() == 1; }))
        << "no pasted copy\n" << log_text(data_);
    ASSERT_TRUE(keys("ctrl+v"));
    ASSERT_TRUE(savedWhen([](const Config::ProjectSettings& p) {
        return rig(p).children.size() == 1 && rig(p).children[0].children.size() == 1;
    })) << "no second pasted copy\n" << log_text(data_);
    ASSERT_FALSE(steadySave().empty());

    ASSERT_TRUE(pointAt(900, 500) && xdotool("keydown ctrl sleep 0.3 key z key z sleep 0.3 keyup ctrl"));
    EXPECT_TRUE(savedWhen([](const Config::ProjectSettings& p) { return rig(p).children.empty(); }))
        << "a paste is left\n" << TestUtil::station_evidence(data_, proc_.output);
    EXPECT_TRUE(savesAs(before))
        << "the project is not the one before the pastes:\n" << read_entire_text_file(site_);
    ASSERT_TRUE(running()) << TestUtil::station_evidence(data_, proc_.output);
    EXPECT_EQ(terminate(), 0);
}

// The same station slowed to a few frames a second (vsync off, so the project's frame cap paces
// the loop), as llvmpipe draws on a busy machine: what the operator types, clicks, drags and
// undoes within a frame lands where and when it was meant.
class MirnUiSlowStation : public MirnUiUndo {
protected:
    bool startSlow(const Config::ProjectSettings& base, float framesPerSecond, const std::string& name = "a/site.tproj") {
        Config::ProjectSettings project = base;
        project.use_idle_framerate_cap = true;
        project.idle_framerate_cap = framesPerSecond;
        adjustSettings_ = [](Config::MirnSettings& settings) { settings.window.vsync = false; };
        // A key typed once: a loaded xdotool holding a key past the X server's repeat delay would
        // type it twice.
        ownDisplayAutoRepeat_ = false;
        return startWithProject(project, name);
    }
    // The three-camera rig with an entity `id` of the host-calls test plug-in with `options` after
    // the Rig (which is selected), started at 3 frames a second.
    bool startWithHostPlugin(const std::string& id, std::vector<Config::PluginEntitySettingsEntry> options) {
        const std::string plugins = root_ + "/plugins/";
        if (!create_directories(plugins) ||
            !copy_file(std::string(MIRN_TEST_PLUGIN_DIR) + "/test_host_calls/libtest_host_calls.so",
                       plugins + "libtest_host_calls.so")) {
            return false;
        }
        Config::ProjectSettings project = three_camera_rig();
        Config::EntitySettings plug;
        plug.id = id;
        plug.type = Config::EntityType::plugin_entity;
        plug.typeData.plugin_entity().type_id = TEST_HOST_ENTITY;
        plug.typeData.plugin_entity().options = std::move(options);
        project.scene_manager.scenes[0].root_entity.children.push_back(plug);
        adjustSettings_ = [plugins](Config::MirnSettings& settings) {
            settings.window.vsync = false;
            settings.additional_plugin_path = plugins;
        };
        project.use_idle_framerate_cap = true;
        project.idle_framerate_cap = 3.0f;
        ownDisplayAutoRepeat_ = false;
        return startWithProject(project, "a/site.tproj");
    }
    static int32_t stitchedVideos(const Config::EntitySettings& e) {
        int32_t count = e.type == Config::EntityType::panorama_video ? 1 : 0;
        for (const Config::EntitySettings& child : e.children) count += stitchedVideos(child);
        return count;
    }
};

// Position X, Y and Z of the Rig, each Ctrl+clicked, Ctrl+A, its value typed and Enter, the next
// 1.2 s later: at 2 frames a second the click into the next field came before the frames that
// took the value typed before it, which then went into the next field or was lost.
TEST_F(MirnUiSlowStation, ValuesTypedIntoThreeFieldsInARowLandInTheirOwnFields) {
    ASSERT_TRUE(startSlow(three_camera_rig(), 2.0f));
    ASSERT_TRUE(wait_for([&] { return showsRed(); }, 90)) << "the cameras' pictures never showed\n" << log_text(data_);
    const std::optional<int32_t> position = lineOf("Position", 0, kLabelX1, 60);
    ASSERT_TRUE(position) << "no Position row in the properties";
    // The Vec3's three fields share the columns 140 ... 375.
    const int32_t columns[3] = {165, 245, 325};
    const char* values[3] = {"1.25", "2.5", "3.75"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(pointAt(columns[i], *position));
        ASSERT_TRUE(xdotool("keydown ctrl click 1 keyup ctrl key ctrl+a"));
        ASSERT_TRUE(xdotool(std::string("type --delay 30 '") + values[i] + "'"));  // type takes the rest as text
        ASSERT_TRUE(xdotool("key Return sleep 1.2"));
    }
    EXPECT_TRUE(savedWhen([](const Config::ProjectSettings& p) { return rig(p).position == Vec3{1.25f, 2.5f, 3.75f}; },
                          nullptr, 120))
        << "the saved project:\n" << read_entire_text_file(site_) << TestUtil::station_evidence(data_, proc_.output);
    ASSERT_TRUE(running()) << TestUtil::station_evidence(data_, proc_.output);
    EXPECT_EQ(terminate(), 0);
}

// Ten clicks without a hold on the Rig's "Show Camera IDs", each followed at once by the pointer
// far away, each checked in the saved project: every one is taken. The pointer's newest place at
// a frame was once taken for the click's, so at 2 frames a second the click fell where the
// pointer had gone.
TEST_F(MirnUiSlowStation, ClicksWithoutAHoldEachFollowedByAMoveAreAllTaken) {
    ASSERT_TRUE(startSlow(three_camera_rig(), 2.0f));
    ASSERT_TRUE(wait_for([&] { return showsRed(); }, 90)) << "the cameras' pictures never showed\n" << log_text(data_);
    const std::optional<int32_t> row = lineOf("Show Camera IDs", 0, kLabelX1, 60);
    ASSERT_TRUE(row) << "no Show Camera IDs row in the properties";
    for (int click = 1; click <= 10; ++click) {
        SCOPED_TRACE(click);
        ASSERT_TRUE(pointAt(kBoxX, *row));
        ASSERT_TRUE(xdotool("click 1 mousemove_relative -- 700 300"));
        const bool expected = click % 2 == 1;
        ASSERT_TRUE(savedWhen([&](const Config::ProjectSettings& p) { return cameraIdsShown(p) == expected; }, nullptr, 60))
            << "the click was lost\n" << TestUtil::station_evidence(data_, proc_.output);
    }
    ASSERT_TRUE(running()) << TestUtil::station_evidence(data_, proc_.output);
    EXPECT_EQ(terminate(), 0);
}

// Two pastes of the Rig, six Ctrl+Z 40 ms apart (both pastes undone, four presses more), then
// Ctrl+V 0.2 s later: the new paste stays. The presses of a slow frame were applied one a frame
// after it, so one that came before the paste undid it.
TEST_F(MirnUiSlowStation, APasteAfterSixQuickUndosStays) {
    ASSERT_TRUE(startSlow(three_camera_rig(), 3.0f));
    ASSERT_TRUE(wait_for([&] { return showsRed(); }, 90)) << "the cameras' pictures never showed\n" << log_text(data_);
    ASSERT_TRUE(keys("ctrl+c"));
    ASSERT_TRUE(keys("ctrl+v"));
    ASSERT_TRUE(savedWhen([](const Config::ProjectSettings& p) { return rig(p).children.size() == 1; }))
        << "no pasted copy\n" << log_text(data_);
    ASSERT_TRUE(keys("ctrl+v"));
    ASSERT_TRUE(savedWhen([](const Config::ProjectSettings& p) { return stitchedVideos(rig(p)) == 3; }))
        << "no second pasted copy\n" << log_text(data_);
    ASSERT_FALSE(steadySave().empty());

    std::string presses = "keydown ctrl";
    for (int i = 0; i < 6; ++i) presses += " key z sleep 0.04";
    ASSERT_TRUE(pointAt(900, 500) && xdotool(presses + " keyup ctrl sleep 0.2 key ctrl+v"));
    // Once the pastes were undone and the new one made, it stays through frames without input.
    EXPECT_TRUE(savedWhen([](const Config::ProjectSettings& p) { return stitchedVideos(rig(p)) == 2; }, nullptr, 90))
        << read_entire_text_file(site_) << TestUtil::station_evidence(data_, proc_.output);
    std::this_thread::sleep_for(3s);
    const std::string steady = steadySave();
    Option<Config::ProjectSettings> saved = Config::ProjectSettings::New::load(site_.c_str());
    ASSERT_TRUE(saved) << steady;
    EXPECT_EQ(stitchedVideos(rig(saved.value)), 2) << "a press before the paste undid it:\n" << steady;
    ASSERT_TRUE(running()) << TestUtil::station_evidence(data_, proc_.output);
    EXPECT_EQ(terminate(), 0);
}

// Add Child > Flexbox, then its Padding (a Vec4, restored through the engine) dragged in four
// moves, each a frame or more apart at 3 frames a second: Ctrl+Z takes the whole drag back, a
// second Ctrl+Z the addition, and the project is the one before, byte for byte.
TEST_F(MirnUiSlowStation, ADraggedPaddingIsOneStep) {
    ASSERT_TRUE(startSlow(three_camera_rig(), 3.0f));
    ASSERT_TRUE(wait_for([&] { return showsRed(); }, 90)) << "the cameras' pictures never showed\n" << log_text(data_);
    const std::string before = steadySave();
    ASSERT_FALSE(before.empty()) << "no steady save\n" << log_text(data_);
    ASSERT_TRUE(addChild("Flexbox")) << "no Add Child > Flexbox";
    ASSERT_TRUE(savedWhen([](const Config::ProjectSettings& p) { return rig(p).children.size() == 1; }))
        << "nothing added\n" << log_text(data_);
    ASSERT_FALSE(steadySave().empty());
    const std::optional<int32_t> padding = lineOf("Padding", 0, kLabelX1, 60);
    ASSERT_TRUE(padding) << "no Padding row in the Flexbox's properties";
    ASSERT_TRUE(pointAt(kFieldX, *padding));
    std::string drag = "mousedown 1 sleep 0.7";
    for (int i = 0; i < 4; ++i) drag += " mousemove_relative -- 10 0 sleep 0.7";
    ASSERT_TRUE(xdotool(drag + " mouseup 1"));
    const auto paddingX = [](const Config::ProjectSettings& p) {
        if (rig(p).children.empty() || rig(p).children[0].type != Config::EntityType::flexbox) return -1.0f;
        return rig(p).children[0].typeData.flexbox().padding.x;
    };
    ASSERT_TRUE(savedWhen([&](const Config::ProjectSettings& p) { return paddingX(p) > 0.0f; }))
        << "the drag moved nothing\n" << read_entire_text_file(site_);
    const std::string dragged = steadySave();
    ASSERT_FALSE(dragged.empty());

    ASSERT_TRUE(keys("ctrl+z"));
    Config::ProjectSettings saved;
    EXPECT_TRUE(savedWhen([&](const Config::ProjectSettings&) { return read_entire_text_file(site_) != dragged; }, &saved))
        << "the undo changed nothing\n" << TestUtil::station_evidence(data_, proc_.output);
    ASSERT_EQ(rig(saved).children.size(), 1u) << "the undo took the addition back with the drag";
    EXPECT_EQ(paddingX(saved), 0.0f) << "the undo took back only a part of the drag";
    ASSERT_TRUE(keys("ctrl+z"));
    EXPECT_TRUE(savedWhen([](const Config::ProjectSettings& p) { return rig(p).children.empty(); }))
        << "the second undo kept the Flexbox\n" << TestUtil::station_evidence(data_, proc_.output);
    EXPECT_TRUE(savesAs(before)) << "the project is not the one before the addition:\n"
                                 << read_entire_text_file(site_) << "\nbefore:\n" << before;
    ASSERT_TRUE(running()) << TestUtil::station_evidence(data_, proc_.output);
    EXPECT_EQ(terminate(), 0);
}

// The Rig's Position dragged, then, within one frame at 2 frames a second, a click on "Show Camera
// IDs" and Ctrl+Z (an operator's "not that box"): the undo takes back the click alone. A redo
// brings back the click, Ctrl+Z takes it back again and leaves the drag (three rounds), and a
// last Ctrl+Z the drag: the project is the one before, byte for byte. The Ctrl+Z once came in the release's frame
// and took back the drag with the click, which then came back only as one step with it.
TEST_F(MirnUiSlowStation, ACtrlZRightAfterAClickTakesBackTheClickAlone) {
    ASSERT_TRUE(startSlow(three_camera_rig(), 2.0f));
    ASSERT_TRUE(wait_for([&] { return showsRed(); }, 90)) << "the cameras' pictures never showed\n" << log_text(data_);
    const std::string before = steadySave();
    ASSERT_FALSE(before.empty()) << "no steady save\n" << log_text(data_);
    Config::ProjectSettings saved;
    ASSERT_TRUE(dragPositionX(&saved)) << "no Position row, or the drag moved nothing\n" << log_text(data_);
    const std::string dragged = steadySave();
    ASSERT_FALSE(dragged.empty());
    Option<Config::ProjectSettings> draggedProject = Config::ProjectSettings::New::load(site_.c_str());
    ASSERT_TRUE(draggedProject);
    const float draggedX = rig(draggedProject.value).position.x;
    ASSERT_NE(draggedX, 0.0f);
    const std::optional<int32_t> row = lineOf("Show Camera IDs", 0, kLabelX1, 60);
    ASSERT_TRUE(row) << "no Show Camera IDs row in the properties";

    // Three times, as the keys land in the release's frame or the one after it by chance.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(pointAt(kBoxX, *row));
        ASSERT_TRUE(xdotool("mousedown 1 mouseup 1 keydown ctrl key z keyup ctrl"));
        // The redo shows that the click and its undo were taken (the click comes back).
        ASSERT_TRUE(keys("ctrl+shift+z"));
        ASSERT_TRUE(savedWhen([](const Config::ProjectSettings& p) { return cameraIdsShown(p); }, &saved, 60))
            << "the redo did not bring the click back\n" << read_entire_text_file(site_)
            << TestUtil::station_evidence(data_, proc_.output);
        ASSERT_EQ(rig(saved).position.x, draggedX);
        ASSERT_TRUE(keys("ctrl+z"));
        ASSERT_TRUE(savedWhen([](const Config::ProjectSettings& p) { return !cameraIdsShown(p); }, &saved, 60))
            << "the undo did not take the click back\n" << TestUtil::station_evidence(data_, proc_.output);
        ASSERT_EQ(rig(saved).position.x, draggedX) << "the undo of the click took the drag back with it";
    }
    EXPECT_TRUE(savesAs(dragged)) << "the project is not the dragged one:\n" << read_entire_text_file(site_);
    ASSERT_TRUE(keys("ctrl+z"));
    EXPECT_TRUE(savedWhen([](const Config::ProjectSettings& p) { return rig(p).position.x == 0.0f; }, nullptr, 60))
        << "the drag has no step of its own\n" << TestUtil::station_evidence(data_, proc_.output);
    EXPECT_TRUE(savesAs(before)) << "the project is not the one before the drag:\n"
                                 << read_entire_text_file(site_) << "\nbefore:\n" << before;
    ASSERT_TRUE(running()) << TestUtil::station_evidence(data_, proc_.output);
    EXPECT_EQ(terminate(), 0);
}

// A click on the sidebar, then within the same frame at 2 frames a second the pointer out over the
// view and the wheel turned up five times: the turns reach the interface with the pointer over the
// view, in a frame after the click's, and the view zooms in.
TEST_F(MirnUiSlowStation, TheWheelRightAfterAClickOnTheSidebarZoomsTheView) {
    ASSERT_TRUE(startSlow(three_camera_rig(), 2.0f));
    ASSERT_TRUE(wait_for([&] { return showsRed(); }, 90)) << "the cameras' pictures never showed\n" << log_text(data_);
    const std::optional<int32_t> position = lineOf("Position", 0, kLabelX1, 60);
    ASSERT_TRUE(position) << "no Position row in the properties";
    // The view right of the sidebar, as its pixels differ from an earlier picture of it.
    constexpr int32_t kViewX0 = 450;
    const auto changed = [](const TestUtil::WindowPixels& a, const TestUtil::WindowPixels& b) {
        if (a.width != b.width || a.height != b.height) return -1;
        int32_t count = 0;
        for (int32_t y = 0; y < a.height; ++y) {
            for (int32_t x = kViewX0; x < a.width; ++x) {
                const uint8_t* p = a.at(x, y);
                const uint8_t* q = b.at(x, y);
                if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 30) ++count;
            }
        }
        return count;
    };
    // The view as it is with the pointer where the turns will be made (what it points at may be
    // marked).
    ASSERT_TRUE(pointAt(900, 500));
    std::this_thread::sleep_for(2s);
    TestUtil::WindowPixels still, again;
    ASSERT_TRUE(grabWindow(still));
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(grabWindow(again));
    ASSERT_LT(changed(still, again), 100) << "the view moves by itself";

    // A click on Position X without a move (it changes nothing), then the pointer to (900, 500).
    ASSERT_TRUE(pointAt(kFieldX, *position));
    std::string turns;
    for (int i = 0; i < 5; ++i) turns += " mousedown 4 mouseup 4";  // "click" waits between its clicks
    ASSERT_TRUE(xdotool("mousedown 1 mouseup 1 mousemove_relative -- " + std::to_string(900 - kFieldX) + " " +
                        std::to_string(500 - *position) + turns));
    int32_t moved = 0;
    EXPECT_TRUE(wait_for([&] {
        TestUtil::WindowPixels now;
        if (!grabWindow(now)) return false;
        moved = changed(still, now);
        return moved > 5000;
    }, 30)) << "the view did not zoom: " << moved << " pixels changed\n" << TestUtil::station_evidence(data_, proc_.output);
    ASSERT_TRUE(running()) << TestUtil::station_evidence(data_, proc_.output);
    EXPECT_EQ(terminate(), 0);
}

// A double-click on the Rig's Position X at 2 frames a second (the presses 150 ms apart) opens the
// field for typing: 2.5 and Enter make it 2.5 (a single click does not open it).
TEST_F(MirnUiSlowStation, ADoubleClickOnADragFieldOpensItForTyping) {
    ASSERT_TRUE(startSlow(three_camera_rig(), 2.0f));
    ASSERT_TRUE(wait_for([&] { return showsRed(); }, 90)) << "the cameras' pictures never showed\n" << log_text(data_);
    const std::optional<int32_t> position = lineOf("Position", 0, kLabelX1, 60);
    ASSERT_TRUE(position) << "no Position row in the properties";
    ASSERT_TRUE(pointAt(kFieldX, *position));
    ASSERT_TRUE(xdotool("click --repeat 2 --delay 150 1 sleep 1.5"));
    ASSERT_TRUE(xdotool("type --delay 30 '2.5'"));
    ASSERT_TRUE(xdotool("key Return sleep 1"));
    EXPECT_TRUE(savedWhen([](const Config::ProjectSettings& p) { return rig(p).position.x == 2.5f; }, nullptr, 60))
        << "the double-click did not open the field:\n" << read_entire_text_file(site_)
        << TestUtil::station_evidence(data_, proc_.output);
    ASSERT_TRUE(running()) << TestUtil::station_evidence(data_, proc_.output);
    EXPECT_EQ(terminate(), 0);
}

// The press and the window's repeats of a held key: the press, then one each `intervalMs` from
// `delayMs` on while it is held for `heldMs`.
int32_t presses_of_held_key(double heldMs, int32_t delayMs, int32_t intervalMs) {
    return heldMs < delayMs ? 1 : 2 + static_cast<int32_t>((heldMs - delayMs) / intervalMs);
}

// A Text entity's text of 150 letters, the caret at its start, then Right held for 3 s at 2 frames
// a second while the X server repeats it after 400 ms every 40 ms, then a letter typed: the caret
// moved as far as the window repeated the key, as at 60 frames a second (within 10 %), and no
// further. The interface took one repeat a frame: 7 characters.
TEST_F(MirnUiSlowStation, AHeldArrowMovesTheCaretAsFarAsTheWindowRepeatsIt) {
    constexpr int32_t kDelayMs = 400, kIntervalMs = 40;
    ownDisplayRepeatDelayMs_ = kDelayMs;
    ownDisplayRepeatIntervalMs_ = kIntervalMs;
    Config::EntitySettings caption;
    caption.id = "Caption";
    caption.type = Config::EntityType::text;
    caption.typeData.text().text = std::string(150, 'k');
    ASSERT_TRUE(startSlow(TestUtil::project_of_entities({caption}), 2.0f));
    const std::optional<int32_t> row = lineOf("Text", 0, kLabelX1, 90);
    ASSERT_TRUE(row) << "no Text row in the properties\n" << log_text(data_);
    ASSERT_TRUE(pointAt(kFieldX, *row));
    ASSERT_TRUE(xdotool("mousedown 1 sleep 0.3 mouseup 1 sleep 1.5 key Home sleep 1.5"));
    Timer held;
    ASSERT_TRUE(xdotool("keydown Right sleep 3 keyup Right"));
    const double heldMs = held.elapsed() * 1000;
    // The letter after the frames that take the repeats; then the field let go of.
    ASSERT_TRUE(xdotool("sleep 2 key q sleep 1.5"));
    ASSERT_TRUE(pointAt(900, 500) && xdotool("mousedown 1 sleep 0.3 mouseup 1"));
    const auto text = [](const Config::ProjectSettings& p) { return p.scene_manager.scenes[0].root_entity.children[0].typeData.text().text; };
    Config::ProjectSettings saved;
    ASSERT_TRUE(savedWhen([&](const Config::ProjectSettings& p) { return text(p).find('q') != std::string::npos; }, &saved, 60))
        << "the letter never came\n" << read_entire_text_file(site_) << TestUtil::station_evidence(data_, proc_.output);
    const std::string typed = text(saved);
    EXPECT_EQ(typed.size(), 151u) << typed;
    const auto moved = static_cast<int32_t>(typed.find('q'));
    // The X server held the key 3 s at least, and no longer than xdotool ran.
    const int32_t least = presses_of_held_key(3000, kDelayMs, kIntervalMs);
    const int32_t most = presses_of_held_key(heldMs, kDelayMs, kIntervalMs);
    EXPECT_GE(moved, least * 0.9) << typed;
    EXPECT_LE(moved, most * 1.1) << typed << " (held " << heldMs << " ms)";
    ASSERT_TRUE(running()) << TestUtil::station_evidence(data_, proc_.output);
    EXPECT_EQ(terminate(), 0);
}

// Five values typed into the Rig's Position X, each a step, then Ctrl+Z held for 1.25 s at 2
// frames a second while the X server repeats it after 500 ms every 500 ms: the press and each
// repeat take back one step (three), and the project is the one of that step byte for byte; three
// Ctrl+Shift+Z bring back the steps one by one. A held Ctrl+Z took back one step.
TEST_F(MirnUiSlowStation, AHeldCtrlZTakesBackOneStepForEachRepeat) {
    constexpr int32_t kDelayMs = 500, kIntervalMs = 500;
    ownDisplayRepeatDelayMs_ = kDelayMs;
    ownDisplayRepeatIntervalMs_ = kIntervalMs;
    ASSERT_TRUE(startSlow(three_camera_rig(), 2.0f));
    ASSERT_TRUE(wait_for([&] { return showsRed(); }, 90)) << "the cameras' pictures never showed\n" << log_text(data_);
    std::vector<std::string> steps = {steadySave()};
    ASSERT_FALSE(steps[0].empty()) << "no steady save\n" << log_text(data_);
    const std::optional<int32_t> position = lineOf("Position", 0, kLabelX1, 60);
    ASSERT_TRUE(position) << "no Position row in the properties";
    for (int value = 1; value <= 5; ++value) {
        SCOPED_TRACE(value);
        ASSERT_TRUE(pointAt(kFieldX, *position));
        ASSERT_TRUE(xdotool("keydown ctrl click 1 keyup ctrl key ctrl+a"));
        ASSERT_TRUE(xdotool("type --delay 30 '" + std::to_string(value) + "'"));
        ASSERT_TRUE(xdotool("key Return sleep 1.2"));
        ASSERT_TRUE(savedWhen([&](const Config::ProjectSettings& p) { return rig(p).position.x == static_cast<float>(value); },
                              nullptr, 60))
            << read_entire_text_file(site_) << TestUtil::station_evidence(data_, proc_.output);
        steps.push_back(steadySave());
        ASSERT_FALSE(steps.back().empty());
    }

    ASSERT_TRUE(pointAt(900, 500));
    Timer held;
    ASSERT_TRUE(xdotool("keydown ctrl keydown z sleep 1.25 keyup z keyup ctrl"));
    const double heldMs = held.elapsed() * 1000;
    std::this_thread::sleep_for(3s);  // the restores, a few frames each
    const std::string undone = steadySave();
    const auto at = std::find(steps.begin(), steps.end(), undone);
    ASSERT_NE(at, steps.end()) << "the undo left a project that was no step:\n" << undone;
    const auto back = static_cast<int32_t>(steps.end() - 1 - at);
    EXPECT_GE(back, presses_of_held_key(1250, kDelayMs, kIntervalMs)) << "the repeats took back too little";
    EXPECT_LE(back, presses_of_held_key(heldMs, kDelayMs, kIntervalMs)) << "held " << heldMs << " ms";
    for (auto step = at + 1; step != steps.end(); ++step) {
        SCOPED_TRACE(step - steps.begin());
        ASSERT_TRUE(keys("ctrl+shift+z"));
        EXPECT_TRUE(savesAs(*step)) << "the redo is not the next step:\n" << read_entire_text_file(site_) << "\nexpected:\n"
                                    << *step;
    }
    ASSERT_TRUE(running()) << TestUtil::station_evidence(data_, proc_.output);
    EXPECT_EQ(terminate(), 0);
}

// Add Child > Encoder Test under the Rig at 3 frames a second while Shift is tapped about every
// 0.2 s from before the click until 4 s after it, then one Ctrl+Z: the addition is taken back and
// the project is the one before, byte for byte.
TEST_F(MirnUiSlowStation, AnEncoderTestAddedWhileShiftIsTappedIsTakenBackByTheFirstUndo) {
    ASSERT_TRUE(startSlow(three_camera_rig(), 3.0f));
    ASSERT_TRUE(wait_for([&] { return showsRed(); }, 90)) << "the cameras' pictures never showed\n" << log_text(data_);
    const std::string before = steadySave();
    ASSERT_FALSE(before.empty()) << "no steady save\n" << log_text(data_);
    // Shift tapped from before the click until 4 s after it (the frames in which the entity
    // starts), and no key with it (a Ctrl+S among the taps would be a Save As).
    std::atomic<bool> tapping{true};
    std::thread taps([&] {
        while (tapping) xdotool("key shift sleep 0.15");
    });
    const bool menu = addChild("Encoder Test");
    std::this_thread::sleep_for(4s);
    tapping = false;
    taps.join();
    ASSERT_TRUE(menu) << "no Add Child > Encoder Test";
    ASSERT_TRUE(savedWhen([](const Config::ProjectSettings& p) { return rig(p).children.size() == 1; }))
        << "nothing added\n" << log_text(data_);
    const std::string addedSave = steadySave();
    ASSERT_FALSE(addedSave.empty());
    ASSERT_TRUE(keys("ctrl+z"));
    EXPECT_TRUE(savedWhen([](const Config::ProjectSettings& p) { return rig(p).children.empty(); }, nullptr, 30))
        << "the first undo kept the Encoder Test\n" << read_entire_text_file(site_) << "\nafter the addition:\n"
        << addedSave << TestUtil::station_evidence(data_, proc_.output);
    EXPECT_TRUE(savesAs(before)) << "the project is not the one before the addition:\n" << read_entire_text_file(site_)
                                 << "\nbefore:\n" << before;
    ASSERT_TRUE(running()) << TestUtil::station_evidence(data_, proc_.output);
    EXPECT_EQ(terminate(), 0);
}

// Two stations on X servers of their own: the operator's (the fixture's, at 2 frames a second),
// whose Rig takes its rig from the peer's Rig through Remote Calibration, and the peer's, whose
// remote-entity server answers the operator's requests over a link on 127.0.0.1 (its remote
// streamer entity initiates it, the operator's listens) and tells it when its Rig changed. The
// peer's technician edits the peer's rig in its interface and saves.
class MirnUiPeerRig : public MirnUiSlowStation, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        MirnUiSlowStation::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        peer_.data = root_ + "/peer_data";
        peer_.site = root_ + "/a/peer.tproj";
        ASSERT_TRUE(create_directories(peer_.data));
    }
    // `step` done on the peer's station: the fixture's process, display, data folder and project
    // are the peer's while it runs.
    template <typename Step>
    auto onPeer(Step step) {
        swapStations();
        struct Back {
            MirnUiPeerRig* self;
            ~Back() { self->swapStations(); }
        } back{this};
        return step();
    }
    void TearDown() override {
        onPeer([&] { MirnUiSlowStation::TearDown(); });
        MirnUiSlowStation::TearDown();
    }
    void swapStations() {
        std::swap(data_, peer_.data);
        std::swap(site_, peer_.site);
        std::swap(proc_, peer_.proc);
        std::swap(ownDisplay_, peer_.display);
    }
    static Config::PanoramaVideoPanoramaVideoConfig& stitched(Config::EntitySettings& e) {
        return e.typeData.panorama_video().pv.typeData.panorama_video_config;
    }
    static const Config::CameraRigSettings& rigOf(const Config::ProjectSettings& p) {
        return rig(p).typeData.panorama_video().pv.typeData.panorama_video_config.camera_rig;
    }
    // The mean column of the cameras' red in the view right of the sidebar; -1 without red.
    double redColumn() const {
        TestUtil::WindowPixels image;
        if (!grabWindow(image)) return -1;
        double sum = 0;
        int64_t count = 0;
        for (int32_t y = 0; y < image.height; y += 2) {
            for (int32_t x = kViewX0; x < image.width; x += 2) {
                const uint8_t* p = image.at(x, y);
                if (p[0] > 200 && p[1] < 40 && p[2] < 40) sum += x, ++count;
            }
        }
        return count > 100 ? sum / double(count) : -1;
    }
    // The pixels of the checkbox right of the label column on `row` (21 x 17 around its centre);
    // none when the window cannot be read.
    std::vector<uint8_t> boxPixels(int32_t row) const {
        TestUtil::WindowPixels image;
        std::vector<uint8_t> out;
        if (!grabWindow(image) || image.width < kBoxX + 11 || row < 8 || image.height < row + 9) return out;
        for (int32_t y = row - 8; y <= row + 8; ++y) {
            for (int32_t x = kBoxX - 10; x <= kBoxX + 10; ++x) out.insert(out.end(), image.at(x, y), image.at(x, y) + 3);
        }
        return out;
    }
    static int32_t changedPixels(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
        if (a.size() != b.size()) return 0;
        int32_t changed = 0;
        for (size_t i = 0; i + 2 < a.size(); i += 3) {
            for (size_t c = 0; c < 3; ++c) {
                if (std::abs(int(a[i + c]) - int(b[i + c])) > 60) {
                    ++changed;
                    break;
                }
            }
        }
        return changed;
    }
    static constexpr int32_t kViewX0 = 420;  // the view right of the sidebar
    struct Station {
        std::string data, site;
        TestUtil::Process proc;
        std::unique_ptr<TestUtil::PrivateXServer> display;
    } peer_;
};

// The operator clicks Show Camera IDs (and, with the parameter, presses Ctrl+S after it), then
// the peer's technician turns the peer's Rig Rotation and saves, and the operator's station draws
// the new rig with no act of its operator. Ctrl+Z there takes back the click and leaves the peer's
// rig, 10 s later too, and Ctrl+S writes it. The peer's rig once joined the click's step and was
// undone with it (or, after a key, was a step of its own, which the Ctrl+Z took back instead of
// the click), and the station then stayed on the old rig.
TEST_P(MirnUiPeerRig, TheOperatorsUndoTakesBackTheClickAndKeepsThePeersRig) {
    const bool keyBetween = GetParam();
    const uint16_t port = Transport::TestSupport::RawUdp::freePort();

    Config::ProjectSettings peerProject = three_camera_rig();
    Config::EntitySettings& peerRig = peerProject.scene_manager.scenes[0].root_entity.children[0];
    stitched(peerRig).camera_rig.global_rotation = Rotation::fromEulerDegrees({0, 10, 0});
    const Uuid peerRigId = peerRig.uuid;
    Config::EntitySettings initiator = TestUtil::remote_streamer_record(0);
    Config::LinkSettings& link = initiator.typeData.remote_streamer().net_settings.links[0];
    link.mode = Config::LinkMode::sender;
    link.destination_ip = "127.0.0.1";
    link.destination_port = port;
    Config::EntitySettings alignment;  // without one the server answers no configuration request
    alignment.id = "Output Alignment";
    alignment.type = Config::EntityType::output_alignment;
    peerProject.scene_manager.scenes[0].root_entity.children.push_back(initiator);
    peerProject.scene_manager.scenes[0].root_entity.children.push_back(alignment);

    Config::ProjectSettings site = three_camera_rig();
    Config::EntitySettings responder = TestUtil::remote_streamer_record(port);
    Config::EntitySettings& siteRig = site.scene_manager.scenes[0].root_entity.children[0];
    stitched(siteRig).remote_calibration_remote_streamer = responder.uuid;
    stitched(siteRig).remote_calibration_remote_stitched_video = peerRigId;
    site.scene_manager.scenes[0].root_entity.children.push_back(responder);

    ASSERT_TRUE(onPeer([&] { return startSlow(peerProject, 10.0f, "a/peer.tproj"); }));
    ASSERT_TRUE(startSlow(site, 2.0f));
    ASSERT_TRUE(wait_for([&] { return showsRed(); }, 90)) << "the cameras' pictures never showed\n" << log_text(data_);
    const Rotation peersFirst = Rotation::fromEulerDegrees({0, 10, 0});
    const auto peersFirstCame = [&](const Config::ProjectSettings& p) { return rigOf(p).global_rotation == peersFirst; };
    ASSERT_TRUE(savedWhen(peersFirstCame, nullptr, 90))
        << "the peer's rig never came\n" << read_entire_text_file(site_) << TestUtil::station_evidence(data_, proc_.output);

    // The operator's click on Show Camera IDs, seen taken on the checkbox with the pointer away.
    const std::optional<int32_t> row = lineOf("Show Camera IDs", 0, kLabelX1, 60);
    ASSERT_TRUE(row) << "no Show Camera IDs row in the properties";
    ASSERT_TRUE(pointAt(900, 500));
    const std::vector<uint8_t> unticked = boxPixels(*row);
    ASSERT_FALSE(unticked.empty()) << "the window could not be read";
    const double redBefore = redColumn();
    ASSERT_GT(redBefore, 0);
    ASSERT_TRUE(pointAt(kBoxX, *row));
    ASSERT_TRUE(xdotool("mousedown 1 sleep 0.3 mouseup 1 sleep 0.3"));
    ASSERT_TRUE(pointAt(900, 500));
    ASSERT_TRUE(wait_for([&] { return changedPixels(boxPixels(*row), unticked) > 10; }, 60))
        << "the click was lost\n" << TestUtil::station_evidence(data_, proc_.output);
    if (keyBetween) {
        ASSERT_TRUE(savedWhen(cameraIdsShown)) << "the click was not saved\n" << read_entire_text_file(site_);
    }

    // The peer's technician: Calibration > Rig Parameters > Rig Rotation, its Y typed, Ctrl+S.
    Config::ProjectSettings peerSaved;
    ASSERT_TRUE(onPeer([&] {
        const std::optional<int32_t> header = lineOf("Calibration", kTitleX0, kTitleX1, 60);
        if (!header || !click(kTitleX0 + 10, *header)) return false;
        const std::optional<int32_t> node = lineOf("Rig Parameters", kTitleX0, kTitleX1, 30);
        if (!node || !click(kTitleX0 + 10, *node)) return false;
        const std::optional<int32_t> rotation = lineOf("Rig Rotation", 0, kFieldX0, 30);
        if (!rotation || !pointAt(245, *rotation)) return false;  // its Y, the middle field
        if (!xdotool("keydown ctrl click 1 keyup ctrl key ctrl+a") || !xdotool("type --delay 30 '25'") ||
            !xdotool("key Return sleep 0.5")) {
            return false;
        }
        return savedWhen([&](const Config::ProjectSettings& p) { return !(rigOf(p).global_rotation == peersFirst); },
                         &peerSaved);
    })) << "the peer's technician could not change its rig";
    const Rotation peersNew = rigOf(peerSaved).global_rotation;

    // The operator's station takes it by itself: its picture turns with the rig.
    const auto turned = [&] {
        const double now = redColumn();
        return now > 0 && std::abs(now - redBefore) > 20;
    };
    ASSERT_TRUE(wait_for(turned, 60))
        << "the station never drew the peer's new rig\n" << TestUtil::station_evidence(data_, proc_.output);

    // Ctrl+Z: the click is undone, the peer's rig stays, also 10 s later, and Ctrl+S writes it.
    ASSERT_TRUE(keys("ctrl+z"));
    Config::ProjectSettings saved;
    ASSERT_TRUE(savedWhen([](const Config::ProjectSettings& p) { return !cameraIdsShown(p); }, &saved, 45, true))
        << "the click was not undone (the Ctrl+Z took back something else)\n" << read_entire_text_file(site_)
        << TestUtil::station_evidence(data_, proc_.output);
    EXPECT_EQ(rigOf(saved).global_rotation, peersNew) << "the undo took the peer's rig back";
    std::this_thread::sleep_for(10s);
    ASSERT_TRUE(savedWhen([](const Config::ProjectSettings&) { return true; }, &saved, 45, true));
    EXPECT_FALSE(cameraIdsShown(saved));
    EXPECT_EQ(rigOf(saved).global_rotation, peersNew) << "10 s after the undo, the station is not on the peer's rig";
    EXPECT_TRUE(turned()) << "10 s after the undo, the station draws the old rig";
    ASSERT_TRUE(running()) << TestUtil::station_evidence(data_, proc_.output);
    EXPECT_EQ(terminate(), 0);
    EXPECT_EQ(onPeer([&] { return terminate(); }), 0);
}

INSTANTIATE_TEST_SUITE_P(Operator, MirnUiPeerRig, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "AKeyBetween" : "NoKey"; });


// A plug-in entity beside the Rig that counts its updates into its own option "count", every
// frame, at 3 frames a second. The operator clicks the Rig's "Show Camera IDs", then Ctrl+Z: the
// click is undone and the plug-in's count goes on from where it was. The count, written with no
// act of the operator, joined the state the click's step left, so the undo put it back to what
// it was at the click, and the plug-in counted on from there.
TEST_F(MirnUiSlowStation, AnUndoTakesBackTheClickAndNotWhatAPluginWritesEveryFrame) {
    ASSERT_TRUE(startWithHostPlugin("counter", {TestUtil::int_option("count", 0)}));
    ASSERT_TRUE(wait_for([&] { return showsRed(); }, 90)) << "the cameras' pictures never showed\n" << log_text(data_);
    const auto count = [](const Config::ProjectSettings& p) {
        if (p.scene_manager.scenes.empty()) return -1;
        const auto& children = p.scene_manager.scenes[0].root_entity.children;
        if (children.size() < 2 || children[1].type != Config::EntityType::plugin_entity) return -1;
        for (const Config::PluginEntitySettingsEntry& entry : children[1].typeData.plugin_entity().options) {
            if (entry.key == "count" && entry.type == Config::PluginEntitySettingsValueType::int32) return entry.typeData.int32.data;
        }
        return -1;
    };
    ASSERT_TRUE(savedWhen([&](const Config::ProjectSettings& p) { return count(p) > 0; }))
        << "the plug-in counted nothing\n" << TestUtil::station_evidence(data_, proc_.output);
    const std::optional<int32_t> row = lineOf("Show Camera IDs", 0, kLabelX1, 60);
    ASSERT_TRUE(row) << "no Show Camera IDs row in the properties";
    const auto shown = [](const Config::ProjectSettings& p) { return cameraIdsShown(p); };
    ASSERT_TRUE(pointAt(151, *row));
    ASSERT_TRUE(xdotool("click 1 mousemove_relative -- 700 300"));
    ASSERT_TRUE(savedWhen([&](const Config::ProjectSettings& p) { return shown(p); }, nullptr, 60))
        << "the click was lost\n" << TestUtil::station_evidence(data_, proc_.output);
    std::this_thread::sleep_for(4s);  // a dozen frames of counting after the click, with no act
    Config::ProjectSettings beforeUndo;
    ASSERT_TRUE(savedWhen([&](const Config::ProjectSettings& p) { return shown(p); }, &beforeUndo));

    ASSERT_TRUE(keys("ctrl+z"));
    Config::ProjectSettings undone;
    EXPECT_TRUE(savedWhen([&](const Config::ProjectSettings& p) { return !shown(p); }, &undone))
        << "the undo did not take the click back\n" << TestUtil::station_evidence(data_, proc_.output);
    EXPECT_GE(count(undone), count(beforeUndo)) << "the undo took the plug-in's count back";
    ASSERT_TRUE(running()) << TestUtil::station_evidence(data_, proc_.output);
    EXPECT_EQ(terminate(), 0);
}

// The same station with a plug-in that adds an entity when told (a file appears), with no act of
// the operator. The operator clicks "Show Camera IDs", the plug-in adds its entity, and Ctrl+Z
// takes back the click and keeps the entity; Ctrl+Shift+Z brings the click back and the entity
// stays. The addition, with no act of the operator since the click, joined the click's step and
// went with its undo (or, after the Ctrl+S, was a step of its own, which the Ctrl+Z took back
// instead of the click).
TEST_F(MirnUiSlowStation, APluginsEntityAddedBetweenTheClickAndTheUndoStays) {
    const std::string addNow = root_ + "/add-now";
    Config::EntitySettings added;
    added.id = "Added by the plug-in";
    std::string addedText;
    ASSERT_TRUE(added.saveToMemory(&addedText, false));
    ASSERT_TRUE(startWithHostPlugin(
        "adder", {TestUtil::text_option("add_when", addNow), TestUtil::text_option("add_text", addedText)}));
    ASSERT_TRUE(wait_for([&] { return showsRed(); }, 90)) << "the cameras' pictures never showed\n" << log_text(data_);
    const auto hasAdded = [&](const Config::ProjectSettings& p) {
        if (p.scene_manager.scenes.empty()) return false;  // no project saved
        for (const Config::EntitySettings& child : p.scene_manager.scenes[0].root_entity.children) {
            if (child.id == added.id) return true;
        }
        return false;
    };
    const std::optional<int32_t> row = lineOf("Show Camera IDs", 0, kLabelX1, 60);
    ASSERT_TRUE(row) << "no Show Camera IDs row in the properties";
    const auto shown = [](const Config::ProjectSettings& p) { return cameraIdsShown(p); };
    ASSERT_TRUE(pointAt(151, *row));
    ASSERT_TRUE(xdotool("click 1 mousemove_relative -- 700 300"));
    ASSERT_TRUE(savedWhen([&](const Config::ProjectSettings& p) { return shown(p) && !hasAdded(p); }, nullptr, 60))
        << "the click was lost\n" << TestUtil::station_evidence(data_, proc_.output);

    ASSERT_TRUE(write_entire_file(addNow.c_str(), std::string("now")));
    ASSERT_TRUE(wait_for([&] { return log_text(data_).find("host plugin added an entity") != std::string::npos; }, 60))
        << "the plug-in added nothing\n" << TestUtil::station_evidence(data_, proc_.output);
    std::this_thread::sleep_for(2s);  // a few frames with the entity, with no act

    ASSERT_TRUE(keys("ctrl+z"));
    Config::ProjectSettings undone;
    EXPECT_TRUE(savedWhen([&](const Config::ProjectSettings& p) { return !shown(p); }, &undone))
        << "the undo did not take the click back\n" << read_entire_text_file(site_)
        << TestUtil::station_evidence(data_, proc_.output);
    EXPECT_TRUE(hasAdded(undone)) << "the undo took the plug-in's entity back";
    ASSERT_TRUE(keys("ctrl+shift+z"));
    Config::ProjectSettings redone;
    EXPECT_TRUE(savedWhen([&](const Config::ProjectSettings& p) { return shown(p); }, &redone))
        << "the redo did not bring the click back\n" << TestUtil::station_evidence(data_, proc_.output);
    EXPECT_TRUE(hasAdded(redone)) << "the redo lost the plug-in's entity";
    ASSERT_TRUE(running()) << TestUtil::station_evidence(data_, proc_.output);
    EXPECT_EQ(terminate(), 0);
}

// Save As into another folder (the file dialog answers b/site.tproj), then open it anew.
TEST_F(MirnUiUndo, SaveAsIntoAnotherFolderThenOpenLoadsEveryPicture) {
    const std::string moved = root_ + "/b/site.tproj";
    pickWithTheFileDialog(moved);
    ASSERT_TRUE(startWithProject(three_camera_rig(), "a/site.tproj"));
    ASSERT_TRUE(wait_for([&] { return showsRed(); }, 60)) << "the cameras' pictures never showed\n" << log_text(data_);
    ASSERT_TRUE(keys("ctrl+shift+s"));
    ASSERT_TRUE(wait_for([&] { return file_exists(moved); }, 30)) << log_text(data_);
    EXPECT_TRUE(wait_for([&] { return log_text(data_).find("saved into another folder") != std::string::npos; }, 10))
        << log_text(data_);
    ASSERT_EQ(terminate(), 0);
    const size_t logBefore = log_text(data_).size();
    ASSERT_TRUE(startOnOwnDisplay({moved}));
    EXPECT_TRUE(wait_for([&] { return showsRed(); }, 60)) << "the pictures of the moved project never showed\n"
                                                          << log_text(data_).substr(logBefore);
    const std::string opened = log_text(data_).substr(logBefore);
    EXPECT_EQ(opened.find("Failed to load image"), std::string::npos) << opened;
    EXPECT_EQ(opened.find("cannot be drawn"), std::string::npos) << opened;
    EXPECT_EQ(terminate(), 0);
}

}  // namespace
}  // namespace Mirn
