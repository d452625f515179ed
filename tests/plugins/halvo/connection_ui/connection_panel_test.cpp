// The connection panel in the host's property panel, drawn with the fake host's widgets (their
// calls logged in order, presses and combo picks chosen by the test): what it shows for a signed-in
// operator, the stored switches, the vehicle chooser's buttons with their inactive forms and
// tooltips, the Disconnect buttons and their wishes, the address edit that drops the client.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "overlay_host.h"
#include "plugin_sdk/support/fake_host.h"
#include "plugins/halvo/halvo_plugin/player/connection_panel.h"
#include "plugins/halvo/halvo_client/session_support.h"
#include "plugins/halvo/support/client_harness.h"
#include "plugins/halvo/support/halvo_peer.h"

namespace Mirn::halvo_plugin {
namespace {

using halvo_test::calls_since;
using halvo_test::overlay_input;
using halvo_test::session;
using halvo_test::test_host;
using halvo_test::vehicle;

// Compares whole log lines, arguments included, so an expected absence rules out only that exact
// line.
bool has(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}
// Whether `a` comes before `b` in the log.
bool before(const std::vector<std::string>& calls, const std::string& a, const std::string& b) {
    // Looks at the first occurrence of each call; if either is missing the answer is false, so a
    // true result also proves that both were drawn.
    const auto ia = std::find(calls.begin(), calls.end(), a), ib = std::find(calls.begin(), calls.end(), b);
    return ia != calls.end() && ib != calls.end() && ia < ib;
}

// The peer, the shared state and the client live for the whole suite, while each test gets a new
// OperatorState that points at the client. Tests fill that state, set the fake host's presses and
// edits, call draw(), and then check both the logged calls and what the panel changed in the
// state.
class HalvoPanel : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        peer_ = new halvo_test::FakeHalvoPeer();
        shared_ = std::make_shared<halvo_client::ClientShared>();
        client_ = std::make_unique<halvo_client::HalvoClient>(
            halvo_client::HalvoClient::New::create(peer_->address(), halvo_test::test_config(), shared_, false));
    }
    static void TearDownTestSuite() {
        // The client goes first, while the peer it talks to still exists.
        client_.reset();
        delete peer_;
    }
    void SetUp() override {
        ASSERT_TRUE(peer_->ok());
        // A test that edits the address leaves the client empty. It is filled again in the same
        // object, so later tests do not depend on the order they run in.
        if (!*client_) {
            *client_ = halvo_client::HalvoClient::New::create(peer_->address(), halvo_test::test_config(), shared_, false);
        }
        ASSERT_TRUE(halvo_test::authenticate(*client_, shared_)) << halvo_test::log_text();
        // These inputs belong to the fake host and outlast a test; left alone, a press or edit
        // would act again in the next one.
        overlay_input() = {};
        test_host().pressedButtons.clear();
        test_host().comboPick = -1;
        test_host().checkboxToggles = false;
        state_ = std::make_unique<halvo_test::OperatorState>();
        state_->client = client_.get();
    }
    halvo_test::OperatorState& s() { return *state_; }
    std::vector<std::string> draw() {
        // Remembers where the log stands, so the result holds the calls of this draw alone. The
        // view is built anew from the same state each time, so a second draw sees what the first
        // one changed.
        const size_t from = halvo_test::calls_now();
        halvo_test::with_overlay_gui([&](const Sdk::GuiParams& gui) {
            OperatorView view = s().view();
            draw_connection_panel(view, gui);
        });
        return calls_since(from);
    }

    static inline halvo_test::FakeHalvoPeer* peer_ = nullptr;
    static inline std::shared_ptr<halvo_client::ClientShared> shared_;
    static inline std::unique_ptr<halvo_client::HalvoClient> client_;
    std::unique_ptr<halvo_test::OperatorState> state_;
};

TEST_F(HalvoPanel, SignedInOperatorSeesSessionsWishesAndTheChooser) {
    s().vehicles = {vehicle("Rover", 7), vehicle("Mule", 8)};
    // The number given to session() is matched with the vehicle's number and also forms the first
    // byte of the session id: 7 is expected below as 07000000-...
    s().controlConnections.push_back(session(7, true, "00000000-0000-4000-8000-00000000000b", "Rover"));
    s().monitorConnections.push_back(session(9, false, std::nullopt, std::nullopt));  // a vehicle no longer listed
    s().wantedMonitor.push_back(WantedConnection::byName("Mule", s().now));
    overlay_input().projectDirectory = "/tmp/halvo project";
    const std::vector<std::string> calls = draw();
    // Being at the front of the log, the address field must be the very first widget drawn.
    EXPECT_EQ(calls.front(), "input_text Server Address halvo.test:32000 4112");
    EXPECT_TRUE(has(calls, "label %s|Authentication State: " + client_->authStateText()));
    EXPECT_TRUE(before(calls, "checkbox Enable Automatic Upload 0", "checkbox Hide Connection UI 0"));
    EXPECT_TRUE(has(calls, "button Open project folder"));
    EXPECT_TRUE(before(calls, "tree_node Control Connections", "tree_node Monitor Connections"));
    EXPECT_TRUE(has(calls, "tree_node Vehicle: Rover###Control Connections0"));
    EXPECT_TRUE(has(calls, "label %s|Session Id: Control(ControlSessionId(07000000-0000-0000-0000-000000000000))"));
    EXPECT_TRUE(has(calls, "label %s|Established: false"));
    // Vehicle 9 is not in the list and the session has no requested name, so neither source gives
    // a name. The index after ### counts within its own list, which is why both lists start at 0.
    EXPECT_TRUE(has(calls, "tree_node Vehicle: Unknown Vehicle###Monitor Connections0"));
    EXPECT_TRUE(has(calls, "label %s|Monitor: " + wanted_connection_debug_text(s().wantedMonitor[0])));
    // The first number is the chosen index, -1 for none, and the second is how many names follow.
    EXPECT_TRUE(has(calls, "combo Selected Vehicle: -1 2|Rover,Mule"));
    EXPECT_TRUE(before(calls, "combo Selected Vehicle: -1 2|Rover,Mule", "tree_node Debug"));
    EXPECT_TRUE(has(calls, "button Induce Send Error"));
    // Nothing is chosen: no Control, Monitor or Disconnect beside the chooser.
    EXPECT_FALSE(has(calls, "button Control"));
    // The inactive form is logged under a name of its own, so its absence needs a separate check.
    EXPECT_FALSE(has(calls, "inactive_button Control"));
    // Every opened node is closed again.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "tree_pop"),
              std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("tree_node ", 0) == 0; }));
}

TEST_F(HalvoPanel, ChooserButtonsFollowTheSessions) {
    // V is the chosen vehicle, Rover with number 7; the other one is number 8. The expected calls
    // are the complete run between the chooser and the Debug node, in order.
    struct Case {
        const char* what;
        bool monitorV, controlOther, controlV;
        std::vector<std::string> expected;
    };
    // In the second case Control is inactive because another vehicle is controlled: a monitor
    // session on V alone leaves it usable, as the next test shows. The tooltip names the kind of
    // session that V itself has.
    const std::vector<Case> cases = {
        {"no session", false, false, false, {"button Control", "same_line", "button Monitor"}},
        {"V monitored, another controlled", true, true, false,
         {"inactive_button Control", "same_line", "inactive_button Monitor",
          "tooltip Monitor Connection to Vehicle: Rover already exist.", "same_line", "button Disconnect"}},
        {"V controlled", false, false, true,
         {"inactive_button Control", "same_line", "inactive_button Monitor",
          "tooltip Control Connection to Vehicle: Rover already exist.", "same_line", "button Disconnect"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture runs this once per test, not per case; calling it again gives each case an
        // empty state, so sessions do not pile up.
        SetUp();
        s().vehicles = {vehicle("Rover", 7)};
        s().selectedVehicleIndex = 0;
        if (c.monitorV) s().monitorConnections.push_back(session(7, false));
        if (c.controlOther) s().controlConnections.push_back(session(8, true));
        if (c.controlV) s().controlConnections.push_back(session(7, true));
        const std::vector<std::string> calls = draw();
        const auto combo = std::find(calls.begin(), calls.end(), "combo Selected Vehicle: 0 1|Rover");
        ASSERT_NE(combo, calls.end());
        // Taking everything up to the Debug node, not just looking for single buttons, also
        // catches an extra button or a wrong order.
        std::vector<std::string> after(combo + 1, std::find(combo, calls.end(), "tree_node Debug"));
        EXPECT_EQ(after, c.expected);
    }
}

TEST_F(HalvoPanel, ControlOnAMonitoredVehicleEndsTheMonitorSessionAndWantsItOnce) {
    s().vehicles = {vehicle("Rover", 7)};
    s().selectedVehicleIndex = 0;
    // The third argument is the entity the session owns; the same id must come back in the
    // remove_entity call below.
    s().monitorConnections.push_back(session(7, false, "00000000-0000-4000-8000-00000000000a"));
    test_host().pressedButtons = {"Control"};
    const std::vector<std::string> calls = draw();
    // The panel only marks the session and leaves it in the list, so index 0 is still valid after
    // the draw.
    EXPECT_TRUE(s().monitorConnections[0].markedForRemoval);
    EXPECT_TRUE(has(calls, "remove_entity 00000000-0000-4000-8000-00000000000a"));
    ASSERT_EQ(s().wantedControl.size(), 1u);
    draw();
    EXPECT_EQ(s().wantedControl.size(), 1u);  // a second click wants it once
    EXPECT_EQ(s().wantedControl[0].vehicleName, "Rover");
}

TEST_F(HalvoPanel, DisconnectButtonsAndTheirWishes) {
    // In the control list: the wish with the session's requested name goes first.
    s().controlConnections.push_back(session(7, true, std::nullopt, "Rover"));
    s().wantedControl = {WantedConnection::byName("Rover", s().now)};
    // This session has no requested name. Its wish can be found only by way of the vehicle list,
    // where number 8 is Mule.
    s().monitorConnections.push_back(session(8, false));
    s().vehicles = {vehicle("Rover", 7), vehicle("Mule", 8)};
    s().wantedMonitor = {WantedConnection::byName("Mule", s().now)};
    // One label stands for every button that carries it, so a single draw presses Disconnect in
    // both the control and the monitor list.
    test_host().pressedButtons = {"Disconnect"};
    draw();
    EXPECT_TRUE(s().controlConnections[0].markedForRemoval);
    EXPECT_TRUE(s().monitorConnections[0].markedForRemoval);
    EXPECT_TRUE(s().wantedControl.empty());
    EXPECT_TRUE(s().wantedMonitor.empty());  // by its display name, though it has no requested name
}

TEST_F(HalvoPanel, SwitchesAreStoredAndEditingTheAddressDropsTheClient) {
    // Both switches start at 0, so one toggled draw must turn each on, in the state as well as in
    // the stored options.
    test_host().checkboxToggles = true;
    std::vector<std::string> calls = draw();
    EXPECT_TRUE(s().autoUpload);
    EXPECT_TRUE(s().connectionUiHidden);
    EXPECT_TRUE(has(calls, "set_option_int auto_upload 1"));
    EXPECT_TRUE(has(calls, "set_option_int halvo_plugin_connection_ui_hidden 1"));

    // Switched off again so that the second draw does not flip the two switches back.
    test_host().checkboxToggles = false;
    test_host().pressedButtons = {"Induce Send Error"};
    overlay_input().inputEdit = "other.test";
    calls = draw();
    EXPECT_EQ(s().serverAddress, "other.test");
    // The pointer in the state stays valid; it is the client object behind it that becomes empty.
    EXPECT_FALSE(*client_);
    // The press still counts in the very draw that drops the client, since the Debug node does not
    // depend on having one.
    EXPECT_TRUE(s().induceSendError.load());
    // Searches for part of the line, because the state text after it varies.
    EXPECT_FALSE(std::any_of(calls.begin(), calls.end(), [](const std::string& c) { return c.find("Authentication State") != std::string::npos; }));
    EXPECT_FALSE(has(calls, "tree_node Control Connections"));
    EXPECT_TRUE(has(calls, "tree_node Debug"));
}

// A downloaded project that was refused is named with its reason, with or without a client.
TEST_F(HalvoPanel, ARefusedProjectIsNamedWithItsReason) {
    const std::string label = "label %s|Project refused: the project holds more than the 268435456 bytes a project may hold";
    EXPECT_FALSE(has(draw(), label));
    s().refusedProject = "the project holds more than the 268435456 bytes a project may hold";
    EXPECT_TRUE(has(draw(), label));
    // No client at all, unlike the emptied client that an address edit leaves behind; the panel
    // has to cope with both.
    s().client = nullptr;
    EXPECT_TRUE(has(draw(), label));
}

// A service that stops reading while a large request is written: once nothing has gone out for
// more than 2 s the panel says so under the authentication state, and no longer once the
// service reads again.
TEST_F(HalvoPanel, AServiceThatStopsReadingShowsInThePanel) {
    const std::string readable = "label %s|" + std::string(halvo_client::kNotReadingText);
    EXPECT_FALSE(has(draw(), readable));
    ASSERT_TRUE(halvo_test::hold_the_writer(*peer_, *client_));
    auto frame = [&] {
        // Drawing does not advance the client. Each try of the waits below runs one update first
        // and then reads the flag, as host frames would.
        halvo_test::with_update([&](const Sdk::UpdateParams& update) { client_->checkConnection(update, shared_, false); });
    };
    // The wait is well above the 2 s threshold, leaving room for a slow machine.
    ASSERT_TRUE(halvo_test::wait_until([&] { return frame(), client_->serviceNotReading(); }, std::chrono::seconds(9)));
    std::vector<std::string> calls = draw();
    // The order matters as well as the presence: the notice belongs after the authentication
    // state.
    EXPECT_TRUE(before(calls, "label %s|Authentication State: " + client_->authStateText(), readable));
    peer_->command("resume-read");
    ASSERT_TRUE(halvo_test::wait_until([&] { return frame(), !client_->serviceNotReading(); }, std::chrono::seconds(20)));
    EXPECT_FALSE(has(draw(), readable));
}

}  // namespace
}  // namespace Mirn::halvo_plugin
