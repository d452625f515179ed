// The operator overlay in real Dear ImGui frames of its own context, driven through the fake
// host's update records (pointer and window events as the host gives them) with an operator
// state of the test's: the vehicle table's rows, in-use rules and buttons, the top bar, the side
// panel's slide, and the glue's pointer rules. Buttons are found where the frame drew their
// glyphs and clicked as a user would: the pointer moved there, a press and a release.

#include <gtest/gtest.h>

#include <imgui.h>

#include <chrono>
#include <memory>

#include "overlay_host.h"
#include "plugins/halvo/halvo_plugin/player/connection_ui/connection_window.h"
#include "plugins/halvo/halvo_plugin/player/connection_ui/operator_overlay.h"
#include "plugins/halvo/support/client_harness.h"
#include "plugins/halvo/support/halvo_peer.h"

namespace Mirn::halvo_plugin {
namespace {

using halvo_test::drawn_glyphs;
using halvo_test::DrawnGlyph;
using halvo_test::overlay_input;
using halvo_test::session;
using halvo_test::vehicle;

// A button is told apart by glyph and text style together: kStop in the Button style is a row's
// end button, in the Heading style the top bar's stop button.
constexpr ImWchar kEye = 0xE86A, kMenu = 0xE88F, kStop = 0xF28D;
// These are compared for equality with the drawn vertex colours, alpha included, so a faded or
// tinted button would not match.
constexpr ImU32 kInertGrey = IM_COL32(160, 160, 160, 255);
constexpr ImU32 kWhite = IM_COL32(255, 255, 255, 255);
constexpr ImU32 kOrange = IM_COL32(250, 169, 77, 255);

// Runs the overlay without a painter against a real client and a fake peer. The peer and client
// are shared by the whole suite, while the overlay and the operator state are made anew for each
// test. A test sets up s(), runs frames, looks up glyphs and clicks on their centres.
class HalvoOverlay : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        peer_ = new halvo_test::FakeHalvoPeer();
        // Kept besides the client because authenticate() in SetUp needs the same shared object the
        // client was created with.
        shared_ = std::make_shared<halvo_client::ClientShared>();
        client_ = new halvo_client::HalvoClient(
            halvo_client::HalvoClient::New::create(peer_->address(), halvo_test::test_config(), shared_, false));
    }
    static void TearDownTestSuite() {
        // The client goes before the peer whose address it was given.
        delete client_;
        delete peer_;
        shared_.reset();
    }
    void SetUp() override {
        ASSERT_TRUE(peer_->ok());
        ASSERT_TRUE(halvo_test::authenticate(*client_, shared_)) << halvo_test::log_text();
        // The input is a static that outlives each test, so a pointer position or flag left by the
        // previous one would leak into this one.
        overlay_input() = {};
        halvo_test::test_host().viewport = {1920, 1080};  // the view the clicks are placed in
        overlay_ = create_operator_overlay_without_painter();
        ASSERT_TRUE(overlay_);
        fresh();
    }
    // Replaces only the operator state. The overlay stays, with whatever it keeps between frames,
    // and references taken from s() earlier are no longer valid.
    void fresh() {
        state_ = std::make_unique<halvo_test::OperatorState>();
        state_->client = client_;
    }
    halvo_test::OperatorState& s() { return *state_; }

    // The view refers to the state's own members, so what the overlay changes in a frame can be
    // read from s() straight afterwards.
    void frame() {
        halvo_test::with_overlay_update([&](const Sdk::UpdateParams& update) {
            OperatorView view = s().view();
            run_operator_overlay(*overlay_, update, view);
        });
    }
    void openPanel() {
        s().sidePanelOpen = true;
        // At that speed the slide needs 60 / 12 = 5 frames; 12 leave room to spare.
        for (int i = 0; i < 12; ++i) frame();  // the slide takes a twelfth of a second at 60 frames a second
    }
    // Looks at the last frame only, and only in the font of the given style. The scope is needed
    // because drawn_glyphs reads the draw data of the current context.
    std::vector<DrawnGlyph> glyphs(TextStyle style, ImWchar c) const {
        const Sdk::PluginGuiScope scope(overlay_->gui);
        return drawn_glyphs(overlay_->fonts[static_cast<size_t>(style)], c);
    }
    // Moves the pointer there (one frame), presses and releases (the click lands a frame later).
    void click(ImVec2 at) {
        // The host gives the pointer as a fraction of the view, so x = 960 becomes 0.5. The
        // divisors must agree with the viewport set in SetUp. The pointer stays here after the
        // click, so later frames still hover this spot.
        overlay_input().pointer[0] = at.x / 1920.0f;
        overlay_input().pointer[1] = at.y / 1080.0f;
        frame();
        // Both events reach the first of the two frames below; the second gets none, as the list
        // is cleared after each update.
        overlay_input().events = {WindowEvent::mouseButtonEvent(0, 1, 0), WindowEvent::mouseButtonEvent(0, 0, 0)};
        frame();
        frame();
    }

    static inline halvo_test::FakeHalvoPeer* peer_ = nullptr;
    static inline std::shared_ptr<halvo_client::ClientShared> shared_;
    static inline halvo_client::HalvoClient* client_ = nullptr;
    OperatorOverlayHandle overlay_;
    std::unique_ptr<halvo_test::OperatorState> state_;
};

TEST_F(HalvoOverlay, RowsAreSortedByBytesAndStable) {
    const std::vector<halvo_shared::VehicleInformation> listed{vehicle("alpha", 1), vehicle("Zeta", 2), vehicle("alp", 3),
                                                               vehicle("alpha", 4)};
    // The leftover pointer must vanish: the expected result has four rows, not five.
    std::vector<const halvo_shared::VehicleInformation*> rows{&listed[3]};  // storage of an earlier frame
    order_by_name(listed, rows);
    // In byte order 'Z' (0x5A) comes before 'a' (0x61), and "alp" before the longer "alpha". The
    // two equal names keep their listed order, id 1 before id 4.
    EXPECT_EQ(rows, (std::vector<const halvo_shared::VehicleInformation*>{&listed[1], &listed[2], &listed[0], &listed[3]}));
    s().vehicles = {vehicle("beta", 1), vehicle("alpha", 2), vehicle("Zeta", 3)};
    openPanel();
    // One letter of each name that the others lack, in the white of the names.
    const auto z = glyphs(TextStyle::Button, 'Z'), l = glyphs(TextStyle::Button, 'l'), b = glyphs(TextStyle::Button, 'b');
    ASSERT_EQ(z.size(), 1u);
    ASSERT_EQ(l.size(), 1u);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(z[0].colour, kWhite);
    EXPECT_LT(z[0].centre.y, l[0].centre.y);
    EXPECT_LT(l[0].centre.y, b[0].centre.y);
    // Zeta and alpha are neighbouring rows. The tolerance is there because the quads of 'Z' and
    // 'l' differ in shape, so their centres need not be exactly one row apart.
    EXPECT_NEAR(l[0].centre.y - z[0].centre.y, 40.0f, 1.0f);  // 40-high rows
    EXPECT_LT(z[0].centre.x, 400.0f);                          // in the 400-wide side panel
}

TEST_F(HalvoOverlay, TheTableScrollsWithinItsAreaAndDrawsOnlyTheRowsInView) {
    // Starting at 10 keeps every number at two digits, so the names run from a10 to a38 and sort
    // in counting order.
    for (int i = 0; i < 29; ++i) s().vehicles.push_back(vehicle("a" + std::to_string(10 + i), static_cast<uint8_t>(i)));
    s().vehicles.push_back(vehicle("zulu", 99));  // sorted last
    openPanel();
    // Thirty rows would take 30 * 40 = 1200 units, so the last ten, "zulu" among them, are out of
    // view at first.
    EXPECT_EQ(glyphs(TextStyle::Body, kEye).size(), 20u);  // 800 units of 40-high rows
    EXPECT_TRUE(glyphs(TextStyle::Button, 'z').empty());
    // The wheel acts on what lies under the pointer, so it is first placed over the table, at
    // (200, 400) in the panel, and one frame is run there.
    overlay_input().pointer[0] = 200.0f / 1920.0f;
    overlay_input().pointer[1] = 400.0f / 1080.0f;
    frame();
    // Stops at the first frame that shows the last row. The limit of ten makes a table that does
    // not scroll fail below instead of looping forever.
    for (int i = 0; i < 10 && glyphs(TextStyle::Button, 'z').empty(); ++i) {
        overlay_input().events = {WindowEvent::scrollEvent(0.0, -5.0)};
        frame();
    }
    const auto z = glyphs(TextStyle::Button, 'z');
    ASSERT_EQ(z.size(), 1u);
    EXPECT_LT(z[0].centre.y, 40.0f + 10.0f + 800.0f);  // inside the table's area
}

TEST_F(HalvoOverlay, InUseRowsShowTheEndButtonInsteadOfMonitorAndConnect) {
    struct Case {
        const char* what;
        std::function<void(halvo_test::OperatorState&)> set;
        bool used;
    };
    // Wishes match a row by exact name, sessions by vehicle id: session(7) carries no name and
    // still marks the row as used, while session(9) leaves it free.
    const std::vector<Case> cases = {
        {"nothing", [](auto&) {}, false},
        {"wanted for control", [](auto& s) { s.wantedControl.push_back(WantedConnection::byName("Rover", s.now)); }, true},
        {"wanted for monitoring", [](auto& s) { s.wantedMonitor.push_back(WantedConnection::byName("Rover", s.now)); }, true},
        {"a wish differing in case", [](auto& s) { s.wantedMonitor.push_back(WantedConnection::byName("rover", s.now)); }, false},
        {"monitored by us", [](auto& s) { s.monitorConnections.push_back(session(7, false)); }, true},
        {"controlled by us", [](auto& s) { s.controlConnections.push_back(session(7, true)); }, true},
        {"another vehicle controlled by us", [](auto& s) { s.controlConnections.push_back(session(9, true)); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without a new state, the wishes and sessions of the earlier cases would pile up and keep
        // the row in use.
        fresh();
        s().vehicles = {vehicle("Rover", 7)};
        c.set(s());
        openPanel();
        EXPECT_EQ(glyphs(TextStyle::Body, kEye).size(), c.used ? 0u : 1u);
        EXPECT_EQ(glyphs(TextStyle::Button, kStop).size(), c.used ? 1u : 0u);
        // The name "Rover" has no capital C, so this letter in the Button style can only come from
        // the button.
        EXPECT_EQ(glyphs(TextStyle::Button, 'C').size(), c.used ? 0u : 1u);  // "Connect"
    }
}

TEST_F(HalvoOverlay, ConnectIsGreyAndInertForControlledVehiclesAndWhileWeControlOne) {
    struct Case {
        const char* what;
        const char* availability;
        bool controlling;
        bool active;
    };
    // Being monitored by others does not block control; being controlled by others does. In the
    // last case our session is with vehicle 9, so row 7 is not in use and keeps its Connect
    // button, only greyed.
    for (const Case& c : {Case{"available", "Available", false, true}, Case{"monitored by others", "Monitored", false, true},
                          Case{"controlled by others", "Controlled", false, false},
                          Case{"while we control another", "Available", true, false}}) {
        SCOPED_TRACE(c.what);
        fresh();
        s().vehicles = {vehicle("Rover", 7, c.availability)};
        if (c.controlling) s().controlConnections.push_back(session(9, true));
        openPanel();
        const auto connect = glyphs(TextStyle::Button, 'C');
        ASSERT_EQ(connect.size(), 1u);
        EXPECT_EQ(connect[0].colour, c.active ? kOrange : kInertGrey);
        EXPECT_EQ(glyphs(TextStyle::Body, kEye).size(), 1u);  // monitoring stays offered
        // The grey button is clicked too, to show that it adds no wish and leaves the panel open,
        // while an active one does the opposite on both counts.
        click(connect[0].centre);
        EXPECT_EQ(s().wantedControl.size(), c.active ? 1u : 0u);
        EXPECT_EQ(s().sidePanelOpen, !c.active);
        // The size is tested again because a failed EXPECT does not end the test, and indexing an
        // empty list would be undefined.
        if (c.active && s().wantedControl.size() == 1) {
            EXPECT_EQ(s().wantedControl[0].vehicleName, "Rover");
            // A new wish is dated at least ten seconds back, not at the time of the click.
            EXPECT_LE(s().wantedControl[0].lastConnectAttempt, s().now - std::chrono::seconds(10));
        }
    }
}

TEST_F(HalvoOverlay, MonitorClickWantsTheVehicleAndClosesThePanel) {
    // "Controlled" is chosen on purpose: a vehicle that cannot be connected to can still be
    // monitored.
    s().vehicles = {vehicle("Rover", 7, "Controlled")};
    openPanel();
    const auto eye = glyphs(TextStyle::Body, kEye);
    ASSERT_EQ(eye.size(), 1u);
    // Hovered, it explains itself ("Monitor this vehicle": the only 'M' of the frame).
    EXPECT_TRUE(glyphs(TextStyle::Body, 'M').empty());
    overlay_input().pointer[0] = eye[0].centre.x / 1920.0f;
    overlay_input().pointer[1] = eye[0].centre.y / 1080.0f;
    // The pointer rests on the button for three frames to give the tooltip time to appear.
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_FALSE(glyphs(TextStyle::Body, 'M').empty());
    click(eye[0].centre);
    ASSERT_EQ(s().wantedMonitor.size(), 1u);
    EXPECT_EQ(s().wantedMonitor[0].vehicleName, "Rover");
    // Nothing in this test advances s().now, so the time can be compared exactly.
    EXPECT_EQ(s().wantedMonitor[0].lastConnectAttempt, s().now - std::chrono::seconds(10));
    EXPECT_FALSE(s().sidePanelOpen);
    EXPECT_TRUE(s().wantedControl.empty());
    // Opened again, the row is in use: no monitor button, the end button.
    openPanel();
    EXPECT_TRUE(glyphs(TextStyle::Body, kEye).empty());
    EXPECT_EQ(glyphs(TextStyle::Button, kStop).size(), 1u);
}

TEST_F(HalvoOverlay, EndClickEndsTheMonitorSessionFirstDropsFirstWishesAndClosesTheProject) {
    // Two vehicles share a name but not an id. The wishes cover both rows, while the sessions
    // belong to id 7 alone. Equal names keep their listed order, so stops[0] is the row of id 7.
    s().vehicles = {vehicle("Rover", 7), vehicle("Rover", 8)};
    s().monitorConnections.push_back(session(7, false, "00000000-0000-4000-8000-00000000000a"));
    s().controlConnections.push_back(session(7, true, "00000000-0000-4000-8000-00000000000b"));
    s().wantedMonitor = {WantedConnection::byName("Rover", s().now), WantedConnection::byName("Rover", s().now)};
    s().wantedControl = {WantedConnection::byName("Rover", s().now), WantedConnection::byName("Other", s().now)};
    openPanel();
    auto stops = glyphs(TextStyle::Button, kStop);
    ASSERT_EQ(stops.size(), 2u);  // both rows are in use by name
    const size_t before = halvo_test::calls_now();
    click(stops[0].centre);
    // One click ends one session, the monitoring one when both exist. It also drops the first
    // matching wish from each list: wantedMonitor goes from two to one, and wantedControl loses
    // "Rover" but keeps "Other".
    EXPECT_TRUE(s().monitorConnections[0].markedForRemoval);
    EXPECT_FALSE(s().controlConnections[0].markedForRemoval);
    EXPECT_EQ(s().wantedMonitor.size(), 1u);
    ASSERT_EQ(s().wantedControl.size(), 1u);
    EXPECT_EQ(s().wantedControl[0].vehicleName, "Other");
    // Only calls made since the click are searched, as the log also holds those of earlier frames.
    // The id ending in a is the monitor session's entity.
    const std::vector<std::string> calls = halvo_test::calls_since(before);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "remove_entity 00000000-0000-4000-8000-00000000000a"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "close_project"), 1);
    // Ending leaves the panel open, unlike a click on monitor or connect.
    EXPECT_TRUE(s().sidePanelOpen);

    // Once the update has dropped the marked record, the next end click ends the control session.
    s().monitorConnections.clear();
    // The test has removed the marked record itself. The row is still in use through the control
    // session and the one monitor wish left, and the next click takes both.
    openPanel();
    stops = glyphs(TextStyle::Button, kStop);
    ASSERT_FALSE(stops.empty());
    click(stops[0].centre);
    EXPECT_TRUE(s().controlConnections[0].markedForRemoval);
    EXPECT_TRUE(s().wantedMonitor.empty());
}

// There is no session to mark or entity to remove here; the project is closed all the same.
TEST_F(HalvoOverlay, AnEndClickOnAWishOnlyStillClosesTheProject) {
    s().vehicles = {vehicle("Rover", 7)};
    s().wantedControl = {WantedConnection::byName("Rover", s().now)};
    openPanel();
    const auto stops = glyphs(TextStyle::Button, kStop);
    ASSERT_EQ(stops.size(), 1u);
    // The log is not emptied by this fixture, so calls are counted as a difference.
    const size_t closes = halvo_test::call_count("close_project");
    click(stops[0].centre);
    EXPECT_TRUE(s().wantedControl.empty());
    EXPECT_EQ(halvo_test::call_count("close_project"), closes + 1);
}

TEST_F(HalvoOverlay, TopBarMenuTogglesTheSlidingPanelAndStopEndsControl) {
    s().vehicles = {vehicle("Rover", 7)};
    frame();
    // Closed: no panel, no stop button without control sessions or wishes.
    EXPECT_TRUE(glyphs(TextStyle::Button, 'R').empty());
    EXPECT_TRUE(glyphs(TextStyle::Heading, kStop).empty());
    const auto menu = glyphs(TextStyle::Heading, kMenu);
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_LT(menu[0].centre.y, 40.0f);
    EXPECT_EQ(menu[0].colour, kOrange);
    click(menu[0].centre);
    EXPECT_TRUE(s().sidePanelOpen);
    // The panel slides: drawn empty while it moves, with its rows once open.
    bool emptyWhileMoving = false;
    // click() returns about when the click lands, so the slide has hardly begun and the first look
    // should find no rows. If the panel never filled, the loop would end after 12 frames and the
    // size check below would fail.
    for (int i = 0; i < 12 && glyphs(TextStyle::Button, 'R').empty(); ++i) {
        emptyWhileMoving = true;
        frame();
    }
    EXPECT_TRUE(emptyWhileMoving);
    EXPECT_EQ(glyphs(TextStyle::Button, 'R').size(), 1u);
    // The button is looked up again in the latest frame; a second click on it closes the panel.
    click(glyphs(TextStyle::Heading, kMenu)[0].centre);
    EXPECT_FALSE(s().sidePanelOpen);

    s().controlConnections.push_back(session(7, true, "00000000-0000-4000-8000-00000000000b"));
    s().wantedControl = {WantedConnection::byName("Rover", s().now)};
    frame();
    // The Heading style singles out the top bar's button from the end buttons of the rows.
    const auto stop = glyphs(TextStyle::Heading, kStop);
    ASSERT_EQ(stop.size(), 1u);
    EXPECT_GT(stop[0].centre.x, 1800.0f);  // at the right end
    const size_t closes = halvo_test::call_count("close_project");
    click(stop[0].centre);
    EXPECT_TRUE(s().controlConnections[0].markedForRemoval);
    EXPECT_TRUE(s().wantedControl.empty());
    // The panel was closed just before, so this shows that the stop button opens it.
    EXPECT_TRUE(s().sidePanelOpen);
    EXPECT_EQ(halvo_test::call_count("close_project"), closes + 1);
}

TEST_F(HalvoOverlay, WithoutAnAuthenticatedClientThePanelStaysEmpty) {
    // With a null client, view() passes the state's empty one. The vehicle is still listed, so the
    // missing rows are due to the client alone.
    s().client = nullptr;
    s().vehicles = {vehicle("Rover", 7)};
    openPanel();
    EXPECT_TRUE(glyphs(TextStyle::Button, 'R').empty());
    EXPECT_TRUE(glyphs(TextStyle::Body, kEye).empty());
    EXPECT_EQ(glyphs(TextStyle::Heading, kMenu).size(), 1u);
}

TEST_F(HalvoOverlay, PointerOverTheHostGuiReachesNothingAndOverTheOverlayStopsMouseLook) {
    s().vehicles = {vehicle("Rover", 7)};
    frame();
    const auto menu = glyphs(TextStyle::Heading, kMenu);
    ASSERT_EQ(menu.size(), 1u);
    // The pointer goes exactly onto the menu button, so the host's GUI flag is the only thing that
    // keeps the click from toggling the panel.
    overlay_input().overHostGui = true;
    click(menu[0].centre);
    EXPECT_FALSE(s().sidePanelOpen);
    overlay_input().overHostGui = false;
    overlay_input().pointer[0] = menu[0].centre.x / 1920.0f;
    overlay_input().pointer[1] = menu[0].centre.y / 1080.0f;
    frame();
    // Counted after one frame with the pointer already over the bar, so the next frame must add
    // exactly one call.
    const size_t before = halvo_test::call_count("inhibit_mouse_look");
    frame();
    EXPECT_EQ(halvo_test::call_count("inhibit_mouse_look"), before + 1);
    // With the host's interface shown the area starts beside its sidebar and below its menu bar.
    overlay_input().hostGuiVisible = true;
    frame();
    frame();
    const auto moved = glyphs(TextStyle::Heading, kMenu);
    ASSERT_EQ(moved.size(), 1u);
    // Measured against the earlier position, so the icon's own place within the bar does not
    // matter: the whole area moves 400 units right and 24 down.
    EXPECT_NEAR(moved[0].centre.x - menu[0].centre.x, 400.0f, 0.5f);
    EXPECT_NEAR(moved[0].centre.y - menu[0].centre.y, 24.0f, 0.5f);
}

}  // namespace
}  // namespace Mirn::halvo_plugin
