#pragma once
// A stand-in for the program's plug-in host, for tests of plug-ins built with the SDK. It loads a
// CMake-built plug-in library from a private copy (so two hosts, or a host loading a library
// twice on purpose, get images of their own), hands it zeroed registration and phase records
// filled with this host's functions, and keeps what the plug-in did: the registrations, a call
// log of every host function with its arguments as text, the log records, the crash reports,
// the published shared data. Any slot of any record can be emptied before a phase runs. Entity
// captures 0 and 1 answer alike (the streams of a camera and of a remote streamer).
//
// Two hosts ("sides" 0 and 1, at most one host per side at a time) can be joined by a ComHub:
// the global table's com channels then carry messages between them with real time-outs, a
// configurable delay and loss, a pending list per sending thread (sent on flush) and a receive
// queue per receiving thread; the update record's com-channel functions and the streamer's
// frame metadata cross the same way, the former, as the station hands them out, only in the
// frame (update phase) they arrive in.
//
// Threads: phase calls on the test's thread; the global table's functions from any thread.

#include <array>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "plugin_api/mirn_plugin_api.h"

namespace Mirn::Test {

class ComHub;

struct FakeLogRecord {
    int32_t level = 0;  // the host's levels: 0 trace .. 4 error
    std::string target;
    std::string message;
};

struct FakeEntity {
    std::array<uint8_t, 16> id{};
    std::string typeName;
    std::string name;
    std::optional<std::array<uint8_t, 16>> parent;
    MirnPluginMat4 world{};
    bool enabled = true;
    uint64_t lastValidTimestamp = 0;
    uint64_t currentTimestamp = 0;
};

// One link of the program as the fake host keeps it.
struct FakeLink {
    std::array<uint8_t, 16> id{};
    std::string bindIp = "0.0.0.0";
    int32_t mode = 1;  // sender, as a new link of the program
    std::string destinationIp = "127.0.0.1";
    int32_t destinationPort = 0;
    bool p2pEnabled = false;
    int32_t p2pStatus = 0;
    std::vector<std::string> excludedSubnets;
    bool encryption = false;
    std::string keyPath;
    std::vector<std::string> allowedKeys;
    std::string internalSourceIp;
    std::string internalDestinationIp;
    bool toRelay = false;
    bool sendToRelay = false;
    bool dropOutgoing = false;
    int64_t sinceLastReceiveNs = INT64_MAX;  // without receiveAge
};

// One loaded library and what it registered.
struct FakePlugin {
    std::string path;  // the private copy
    void* handle = nullptr;
    MirnPluginRegisterFn registerFn = nullptr;
    std::vector<MirnPluginRegistration> entityTypes;    // register_plugin_entity
    std::vector<MirnPluginRegistration> globalEntities;  // instantiate_global_entity
};

class FakeHost {
public:
    explicit FakeHost(int side = 0);
    ~FakeHost();
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    // Copies `library` privately, loads it, checks its version (13) and registers it. The index
    // of the plug-in, or -1 (reason in lastError()).
    int load(const std::string& library);
    // Calls the plug-in's mirn_plugin_register once more (the same image).
    void registerAgain(int plugin);
    void unload(int plugin);
    FakePlugin& plugin(int index) { return *plugins_[static_cast<size_t>(index)]; }
    const std::string& lastError() const { return lastError_; }

    // Phases of one registration (an entity type or global entity); the instance pointer is kept
    // between them as the host keeps it.
    struct Instance {
        MirnPluginRegistration registration{};
        void* instance = nullptr;
        std::string name;
        std::array<uint8_t, 16> id{};  // what the init record's instance_uuid answers
    };
    Instance instantiate(const MirnPluginRegistration& registration);
    void init(Instance& entity);
    void update(Instance& entity);
    void gui(Instance& entity);
    void shutdown(Instance& entity);
    void playback(Instance& entity, const std::vector<uint8_t>& block);
    // A phase record of this host (filled, emptied slots left out) handed to code linked into the
    // test itself, e.g. a plug-in's own library; its host calls are logged as the plug-in's.
    void withInit(const std::function<void(MirnPluginInitParams*)>& body);
    void withUpdate(const std::function<void(MirnPluginUpdateParams*)>& body);
    void withGui(const std::function<void(MirnPluginGuiParams*)>& body);

    // Slots (byte positions in the record) left empty from now on. The global table is the
    // plug-ins' for good: tests empty its entries in globals() directly.
    std::set<size_t> emptyInit, emptyUpdate, emptyGui, emptyShutdown;
    void clearEmptied() { emptyInit.clear(), emptyUpdate.clear(), emptyGui.clear(), emptyShutdown.clear(); }

    // What the host answers.
    int32_t applicationType = 0;
    std::map<std::string, int32_t> settingsInt;
    std::map<std::string, std::string> settingsString;
    std::vector<FakeEntity> entities;
    std::map<uint32_t, MirnPluginGamepadState> gamepads;
    std::set<std::string> pressedButtons;  // labels whose button reports a press
    int32_t comboPick = -1;                // index a combo picks (-1: none)
    bool checkboxToggles = false;
    bool shaderAccepted = true;
    MirnPluginVec2 mousePos{12, 34};
    bool mousePressed = true;   // mouse_pressed_since_last_swap
    bool mouseReleased = false;  // mouse_released_since_last_swap
    MirnPluginRay mouseRay{{1, 2, 3}, {0, 0, -1}};
    std::array<int32_t, 2> viewport{1920, 1080};
    // The program's own links (link functions without an entity) and the links of remote
    // streamers by their reference text (an entity not listed answers 2, no such remote
    // streamer). linkError, when set, is every link function's answer.
    std::vector<FakeLink> links;
    std::map<std::string, std::vector<FakeLink>> remoteLinks;
    int32_t linkError = 0;
    void setLinkBindIps(const std::vector<std::string>& ips);
    // Called after every update phase (update, withUpdate); a test binds the link table to a
    // real network manager through it (fake_host_network.h).
    std::function<void(FakeHost&)> afterUpdate;
    // When set, answers the time since a link last received (nothing: the host's error 1).
    std::function<std::optional<int64_t>(const FakeLink&)> receiveAge;
    // The streamer, the open project and the text inputs.
    bool streamerRunning = false;
    std::optional<std::string> projectPath;  // what project_path answers (the open project)
    std::vector<std::string> loadedProjects;  // load_project's paths in call order
    // The operator's project and scene functions: project_directory answers projectDirectory;
    // save_project calls onSave (then clears unsavedChanges); add_entity appends an entity of
    // the settings text's `type` with a fresh id and an empty link list in remoteLinks (all
    // zeros and nothing added while refuseEntities); remove_entity drops it and its links.
    std::optional<std::string> projectDirectory;
    bool unsavedChanges = false;
    std::function<void()> onSave;
    bool refuseEntities = false;
    std::vector<std::string> addedEntityTexts;  // add_entity's texts in call order
    int closedProjects = 0;
    std::map<std::string, std::string> inputEdits;  // label -> the text its input_text enters once

    // Shared data of this host's process (a simple map, also for tests of shared cells).
    void publish(const std::string& key, const void* data, size_t size);
    // Each update phase is a frame: query_data's frames count them since a value's publish.
    void nextFrame() {
        std::lock_guard lock(mutex_);
        ++frame_;
    }
    int32_t framesSincePublished(const std::string& key) const;
    std::optional<std::vector<uint8_t>> query(const std::string& key) const;

    // What the plug-ins did. The call log and log records may grow from plug-in threads.
    std::vector<std::string> calls() const;
    std::vector<FakeLogRecord> logs() const;
    std::string logText() const;  // messages, one per line
    void clearLogs();
    int crashes() const { return crashes_; }

    MirnPluginGlobalFunctions_s& globals() { return globals_; }
    int side() const { return side_; }
    ComHub* hub() const { return hub_; }

    // Recorded by the host functions (public for them; tests read calls()).
    void record(std::string call);
    void addLog(int32_t level, std::string target, std::string message);
    void addCrash() { ++crashes_; }
    std::map<std::string, std::vector<uint8_t>>& sharedData() { return shared_; }

private:
    friend class ComHub;
    template <typename Record>
    void run(Instance& entity, void (*callback)(Record*), Record& record, const std::set<size_t>& empty);

    int side_;
    ComHub* hub_ = nullptr;
    std::string dir_;
    std::string lastError_;
    std::vector<std::unique_ptr<FakePlugin>> plugins_;
    MirnPluginGlobalFunctions_s globals_{};
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::vector<FakeLogRecord> logs_;
    std::map<std::string, std::vector<uint8_t>> shared_;
    std::map<std::string, int64_t> sharedFrame_;  // the frame each value was published in
    int64_t frame_ = 0;
    int crashes_ = 0;
};

// Joins the hosts of side 0 and side 1. `peerName[s]`: the link UUID text side s puts before
// the colon to address the other side (a bare name addresses any link).
class ComHub {
public:
    ComHub(FakeHost& a, FakeHost& b);
    ~ComHub();
    std::array<std::string, 2> peerName{"00000000-0000-4000-8000-0000000000b0", "00000000-0000-4000-8000-0000000000a0"};
    int delayMs = 0;       // each message arrives this much later
    int loseEvery = 0;     // every n-th message is lost (0: none)

    struct Message {
        std::string id;  // message id, without the link part
        std::vector<uint8_t> bytes;
        int64_t dueNs = 0;
        int64_t passage = -1;  // its entry in passages(), when recorded
    };
    // The way of one message, on CLOCK_MONOTONIC (ns), when recordPassages is set: the thread
    // that sent it read its own clock for it at the latest when the hub took it (`carriedNs`)
    // and at the earliest when its call into the hub before that returned (`senderFreeNs`); the
    // thread that received it can read its clock at the earliest when the hub handed it over
    // (`deliveredNs`) and at the latest when it called into the hub again (`receiverBackNs`, 0
    // until it did). A figure the two threads compute from their clocks lies between them
    // whatever the load.
    struct Passage {
        std::string id;
        std::vector<uint8_t> bytes;
        int64_t senderFreeNs = 0, carriedNs = 0, deliveredNs = 0, receiverBackNs = 0;
    };
    bool recordPassages = false;
    std::vector<Passage> passages(const std::string& id);
    // When set, a link part other than peerName[from] addresses a link this hub does not have
    // (an operator driving several vehicles, of which the other side is one): not carried.
    bool onlyPeerLinks = false;
    // Carries a message from side `from` (name as the plug-in gave it). False when lost or refused.
    bool carry(int from, const std::string& name, const uint8_t* data, int32_t size);
    // The receive of side `side` on the calling thread's own queue; the host's result codes.
    int32_t receive(int side, const MirnPluginComChannel* entries, int32_t count, void* out, int32_t capacity,
                    int32_t timeoutMs);
    int32_t receiveVarSize(int side, const char* const* names, int32_t count, void* out, int32_t capacity,
                           int32_t* length, int32_t timeoutMs);
    // As the station's frame queues: each update phase of side `side` begins a frame, which holds
    // the messages that reached the side (their delay passed) since the frame before; the update
    // record's com_channel_last_var_size_msg answers the last of an id among them, or nothing.
    void beginFrame(int side);
    std::optional<std::vector<uint8_t>> frameMessage(int side, const std::string& name);
    // The newest message per id that was carried to side `side`, whenever (for tests to inspect).
    std::optional<std::vector<uint8_t>> lastMessage(int side, const std::string& name);
    // Frame metadata the streamer side set, as seen by the other side.
    std::optional<std::vector<uint8_t>> metadataFor(int side);
    void setMetadata(int from, const uint8_t* data, int32_t size);

private:
    struct ThreadQueue {
        std::vector<Message> messages;
    };
    // Whether `name` (as a receive entry of side `side`) matches message id `id`.
    bool matches(int side, const std::string& name, const std::string& id) const;
    ThreadQueue& queueOf(int side);
    std::optional<std::vector<uint8_t>> find_message(int side, const std::map<std::string, std::vector<uint8_t>>& last,
                                                     const std::string& name) const;
    template <typename Match>
    int32_t wait(int side, int32_t timeoutMs, Match&& match);

    std::array<FakeHost*, 2> hosts_;
    uint64_t serial_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    uint64_t carried_ = 0;
    std::array<std::vector<std::shared_ptr<ThreadQueue>>, 2> queues_;
    std::array<std::map<std::string, std::vector<uint8_t>>, 2> last_;
    std::array<std::vector<Message>, 2> arriving_;  // carried, not yet in a frame
    std::array<std::map<std::string, std::vector<uint8_t>>, 2> frame_;
    std::array<std::optional<std::vector<uint8_t>>, 2> metadata_;
    std::vector<Passage> passages_;
    // At the calling thread's entry into the hub and its return (mutex_ held).
    void threadEnters(int64_t nowNs);
    void threadReturns(int64_t nowNs);
};

// The call log's text of a u32 list: "0xF000 0xF35F 0 0".
std::string hex_list(const uint32_t* values, size_t count);

}  // namespace Mirn::Test
