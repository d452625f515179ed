// The drive loop through the Halvo service: the operator in the real mirn_ui (halvo_plugin.so, a
// test plug-in that asks for the vehicle "Zeta", and mcp.so as the control pipeline) signs in to
// one fake Halvo service; the vehicle's program in this process (halvo_plugin.so and mcp.so in a
// streamer-kind engine, halvo_vehicle_program.h) signs in to another. The test plays the service
// between them: the operator's control request with its link keys, the vehicle's control
// request with the relay, the vehicle's keys in its answer, and the operator's acceptance with
// the relay. Both links end at the test relay (relay_server.h), which carries each side's
// datagrams to the other. mcp.so's operator finds the vehicle through the shared vehicle map and
// its commands, with the client data given on its TCP input port, reach the vehicle computer (the
// test, on the port of the vehicle's mcp.so); the computer's answers come back to the operator.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "generated_settings/entity_settings.h"
#include "generated_settings/mirn_settings.h"
#include "generated_settings/project_settings.h"
#include "halvo_operator_program.h"
#include "halvo_vehicle_program.h"
#include "switched_on_plugins.h"
#include "mirn_ui_process.h"
#include "plugin_sdk/support/child_process.h"
#include "plugin_sdk/support/tcp_client.h"
#include "plugins/halvo/halvo_client/session_support.h"
#include "plugins/halvo/halvo_plugin/plugin_env.h"
#include "plugins/halvo/halvo_shared/support.h"
#include "plugins/halvo/support/peer_requests.h"
#include "plugins/halvo/support/relay_server.h"
#include "services/plugin_manager/plugin_options.h"
#include "utils/path.h"

// A namespace of its own, not Mirn's anonymous one: the using-directive below would reach every
// file compiled in the same batch.
namespace Mirn::halvo_drive_loop_test {
namespace {

using namespace halvo_shared;
using halvo_test::RelayServer;
using TestUtil::log_text;
using Clock = std::chrono::steady_clock;

using halvo_test::authenticated_messages;

template <typename T>
std::optional<T> first_of(const halvo_test::FakeHalvoPeer& peer) {
    for (const AuthenticatedClientMessage& m : authenticated_messages(peer)) {
        if (const auto* r = m.get<T>()) return *r;
    }
    return std::nullopt;
}

std::optional<ControlSuccess> control_success(const halvo_test::FakeHalvoPeer& peer) {
    const auto response = first_of<Value<"SetupLinksResponse", SetupLinksResponse>>(peer);
    if (!response || response->value.get<ControlSuccess>() == nullptr) return std::nullopt;
    return *response->value.get<ControlSuccess>();
}

Tunnel::Key key_of(const PublicKey& key) { return key.bytes; }

class HalvoDriveLoop : public TestUtil::HalvoOperatorProgram {
protected:
    // The operator's program: credentials, folders, the operator's service, the plug-ins and a
    // project whose test plug-in asks for "Zeta".
    void prepareOperator() {
        window_ = TestUtil::kUnseenWindow;  // the loop is judged by what crosses the links
        ASSERT_NO_FATAL_FAILURE(prepareOperatorProgram(operatorService_.address(), true));
        ASSERT_NO_FATAL_FAILURE(TestUtil::switch_on_mcp(pluginFolder()));

        projectPath_ = root_ + "/operator.tproj";
        ASSERT_TRUE(driverProject(std::nullopt).save(projectPath_.c_str(), false));
    }

    // Runs the vehicle's frames until `condition` holds; false after `seconds`.
    bool runVehicle(const std::function<bool()>& condition, int seconds) {
        const auto end = Clock::now() + std::chrono::seconds(seconds);
        while (Clock::now() < end) {
            vehicle_->frame();
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    RelayServerInfo relayInfo() const {
        RelayServerInfo relay;
        relay.address.ip = {127, 0, 0, 1};
        relay.address.port = relay_->port();
        relay.pub_key.bytes = relay_->publicKey();
        return relay;
    }

    // Starts both programs and plays the service until the operator's remote streamer stands
    // and both links have their tunnel with the relay.
    void connectThroughRelay() {
        ASSERT_TRUE(operatorService_.ok() && vehicleService_.ok() && relay_);
        ASSERT_NO_FATAL_FAILURE(prepareOperator());
        ASSERT_TRUE(startOnOwnDisplay({"--plugin-param", "mcp_player_tcp_port", std::to_string(inputPort_), projectPath_}))
            << "Xvfb could not be started";
        vehicle_ = std::make_unique<TestUtil::HalvoVehicleProgram>(
            TestUtil::HalvoVehicleProgram::Options{root_ + "/vehicle/", vehicleService_.address(), computerPort_});
        ASSERT_TRUE(vehicle_->ok());

        // The operator asks for the vehicle by name with its link keys; the first is its one link's.
        std::optional<ControlVehicleByNameRequest> request;
        ASSERT_TRUE(runVehicle([&] { return (request = first_of<ControlVehicleByNameRequest>(operatorService_)).has_value(); }, 90))
            << log_text(data_);
        ASSERT_EQ(request->vehicle_name, "Zeta");
        ASSERT_EQ(request->pub_keys.size(), 8u);
        relay_->admit(RelayServer::Side::Station, key_of(request->pub_keys[0]));

        // The service asks the vehicle for the session with the relay; the vehicle sets up its
        // link and answers with the link's key. The request is written until the vehicle's
        // session stands.
        std::optional<ControlSuccess> answer;
        const RequestId vehicleRequest = halvo_test::id_of<RequestId>(0x90);
        for (int attempt = 0; attempt < 30 && !answer; ++attempt) {
            halvo_test::send_message(vehicleService_, ServerMessage(Value<"SetupLinksRequest", SetupLinksRequest>{SetupLinksRequest(
                                                          SetupLinksControl{vehicleRequest, relayInfo(), std::nullopt})}));
            runVehicle([&] { return (answer = control_success(vehicleService_)).has_value(); }, 1);
        }
        ASSERT_TRUE(answer) << "the vehicle did not answer the control request";
        EXPECT_EQ(answer->request_id, vehicleRequest);
        ASSERT_EQ(answer->pub_keys.size(), vehicle_->streamLinkCount());
        relay_->admit(RelayServer::Side::Vehicle, key_of(answer->pub_keys[0]));

        // The operator's request is accepted with the same relay: the remote streamer joins its scene.
        ControlAccepted accepted;
        accepted.request_id = request->request_id;
        accepted.vehicle_id = halvo_test::id_of<VehicleId>(0x50);
        accepted.session_id = sessionId_;
        accepted.link_count = 1;
        accepted.relay_server_info = relayInfo();
        accepted.has_project = false;
        halvo_test::send_message(operatorService_, ServerMessage(Value<"ControlVehicleResponse", ControlVehicleResponse>{
                                                       ControlVehicleResponse(accepted)}));
        ASSERT_TRUE(
            runVehicle([&] { return log_text(data_).find("Halvo driver: Zeta is a Remote Streamer") != std::string::npos; }, 90))
            << log_text(data_);
        ASSERT_TRUE(runVehicle(
            [&] { return relay_->joined(RelayServer::Side::Station) && relay_->joined(RelayServer::Side::Vehicle); }, 60))
            << "station " << relay_->joined(RelayServer::Side::Station) << ", vehicle "
            << relay_->joined(RelayServer::Side::Vehicle);
    }

    // One step of both ends of the drive: the operator's client data for "Zeta" on its input
    // port (kept fresh), and the vehicle computer, which answers every command with its
    // acknowledgement and data of its own, as a vehicle computer does. Keeps the newest command
    // and the newest of the operator's records that carried the vehicle's data.
    void driveStep() {
        const std::string clientData = R"({"active_vehicle":"Zeta","client_user_data":{"Zeta":{"user_data":{"drive":7}}}})";
        if (!input_ || !input_->connected()) input_.emplace("127.0.0.1", inputPort_);
        if (!computer_ || !computer_->connected()) computer_.emplace("127.0.0.1", computerPort_);
        if (computer_->connected()) {
            while (auto body = computer_->readFrame(2)) {
                nlohmann::json command = nlohmann::json::parse(*body, nullptr, false);
                if (command.is_discarded()) continue;
                const nlohmann::json reply = {
                    {"ack_time", command["ack_time"]},
                    {"ack_time_mac", command["ack_time_mac"]},
                    {"vehicle_user_data", {{"pos", {{"lat", 59.5}, {"lon", 18.25}}}, {"user_data", {{"speed", 3}}}}}};
                computer_->sendFrame(reply.dump());
                lastCommand_ = std::move(command);
            }
        }
        if (input_->connected()) {
            input_->sendFrame(clientData);
            while (auto body = input_->readFrame(2)) {
                nlohmann::json record = nlohmann::json::parse(*body, nullptr, false);
                if (record.is_discarded()) continue;
                const nlohmann::json& zeta = record["vehicle_feedback"]["Zeta"];
                if (zeta.is_object() && zeta["vehicle_data"].is_object()) feedback_ = zeta;
            }
        }
    }
    bool commanded() const { return lastCommand_ && (*lastCommand_)["client_user_data"] == nlohmann::json({{"drive", 7}}); }
    bool answered() const { return feedback_ && (*feedback_)["vehicle_data"]["user_data"]["speed"] == 3; }
    std::string driveState() const {
        return std::string("command ") + (lastCommand_ ? lastCommand_->dump() : "none") + ", feedback " +
               (feedback_ ? feedback_->dump() : "none") + "; relay " +
               (relay_ ? std::to_string(relay_->forwardedFrom(RelayServer::Side::Station)) + " from the station, " +
                             std::to_string(relay_->forwardedFrom(RelayServer::Side::Vehicle)) + " from the vehicle"
                       : std::string("stopped"));
    }

    halvo_test::FakeHalvoPeer operatorService_;
    halvo_test::FakeHalvoPeer vehicleService_;
    std::unique_ptr<RelayServer> relay_ = RelayServer::start();
    std::unique_ptr<TestUtil::HalvoVehicleProgram> vehicle_;
    std::string projectPath_;
    const int inputPort_ = Mirn::Test::free_tcp_port();
    const int computerPort_ = Mirn::Test::free_tcp_port();
    const ControlSessionId sessionId_ = halvo_test::id_of<ControlSessionId>(0x60);
    std::optional<Mirn::Test::TcpClient> input_, computer_;
    std::optional<nlohmann::json> lastCommand_, feedback_;
};

TEST_F(HalvoDriveLoop, TheOperatorsCommandsReachTheVehicleComputerAndItsAnswersComeBack) {
    ASSERT_NO_FATAL_FAILURE(connectThroughRelay());
    EXPECT_TRUE(runVehicle(
        [&] {
            driveStep();
            return commanded() && answered();
        },
        120))
        << driveState() << "\n"
        << log_text(data_);
    // The operator drives: its command is no stand-in for a missing operator.
    if (lastCommand_) {
        EXPECT_EQ((*lastCommand_)["telemetry"]["fault_reason"].get<std::string>().find("No Control Messages"), std::string::npos)
            << lastCommand_->dump();
    }
    if (feedback_) {
        EXPECT_EQ((*feedback_)["vehicle_data"]["pos"]["lat"], 59.5) << feedback_->dump();
    }
    EXPECT_GE(relay_->forwardedFrom(RelayServer::Side::Station), 1u);
    EXPECT_GE(relay_->forwardedFrom(RelayServer::Side::Vehicle), 1u);
    const std::string log = log_text(data_);
    EXPECT_EQ(log.find("Panic occurred"), std::string::npos) << log;
    vehicle_.reset();
    ASSERT_EQ(terminate(), 0);
}

// The relay goes away in the middle of the drive: the vehicle computer's commands say the
// operator's messages stopped, and the operator ends the silent session at the service and asks
// for the vehicle again while it is still wanted.
TEST_F(HalvoDriveLoop, WhenTheRelayFallsSilentBothEndsSeeItAndTheOperatorAsksAgain) {
    ASSERT_NO_FATAL_FAILURE(connectThroughRelay());
    ASSERT_TRUE(runVehicle(
        [&] {
            driveStep();
            return commanded() && answered();
        },
        120))
        << driveState();
    relay_.reset();

    const auto lost = [&] {
        return lastCommand_ &&
               (*lastCommand_)["telemetry"]["fault_reason"].get<std::string>().find("No Control Messages,") != std::string::npos;
    };
    EXPECT_TRUE(runVehicle(
        [&] {
            driveStep();
            return lost();
        },
        60))
        << driveState();
    std::optional<DisconnectRequest> disconnect;
    EXPECT_TRUE(runVehicle(
        [&] {
            driveStep();
            return (disconnect = first_of<DisconnectRequest>(operatorService_)).has_value();
        },
        60))
        << log_text(data_);
    if (disconnect) {
        EXPECT_EQ(disconnect->session_id, SessionId(Value<"Control", ControlSessionId>{sessionId_}));
    }
    // While the test plug-in still wants "Zeta" the operator asks for it again.
    const auto requests = [&] {
        size_t n = 0;
        for (const AuthenticatedClientMessage& m : authenticated_messages(operatorService_)) n += m.is<ControlVehicleByNameRequest>();
        return n;
    };
    EXPECT_TRUE(runVehicle([&] { return requests() >= 2; }, 60)) << log_text(data_);
    const std::string log = log_text(data_);
    EXPECT_EQ(log.find("Panic occurred"), std::string::npos) << log;
    vehicle_.reset();
    ASSERT_EQ(terminate(), 0);
}

}  // namespace
}  // namespace Mirn::halvo_drive_loop_test
