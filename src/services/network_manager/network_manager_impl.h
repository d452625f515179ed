#pragma once
// The state of a Mirn::NetworkManager, shared by its service part (network_manager.cpp) and its
// windows (network_manager_gui.cpp); included by nothing else. Render thread, except
// `extendedLinkStats` (also the replay thread, always under its lock).

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "generated_settings/network_manager_settings.h"
#include "graphics/mesh/mesh_factory.h"
#include "graphics/shader/shader.h"
#include "gui/gui_open_file.h"
#include "services/network_manager/link_history.h"
#include "services/network_manager/network_manager.h"
#include "transport/network_manager.h"
#include "utils/mutex.h"

namespace Mirn {

// Whether an edit of a link can be taken by the running link in place.
enum class LinkChange : int32_t { none = 0, soft = 1, hard = 2 };
// Only `destination_ip`, `destination_port` and `allowed_public_keys` changed: soft.
LinkChange link_change(const Config::LinkSettings& now, const Config::LinkSettings& before);

// ---- The links editor's rules ----------------------------------------------------------------
inline constexpr size_t kMaxEditorLinks = 16;
inline constexpr size_t kMaxEditorListEntries = 16;  // allowed keys, excluded subnets

const char* link_mode_label(Config::LinkMode mode);  // "Responder", "Initiator"
const char* display_mode_label(int32_t mode);        // "Packets", "Bitrate (Kbps)"
// The smallest unused group below the largest one in use, else one past the largest.
int32_t next_bonding_group(const std::vector<Config::LinkSettings>& links);
// What "Add Link" appends: the default link (a Responder on the receiving side) in group -1, or
// a copy of the first link with a new uuid in the next bonding group.
Config::LinkSettings new_editor_link(const std::vector<Config::LinkSettings>& links, bool sendingSide);
// "Link #3 (0.0.0.0:47000) [name]" / "Relay Link #- (0.0.0.0 -> 10.0.0.2:47000)".
std::string link_header(const Config::LinkSettings& link, const std::optional<uint32_t>& index);
bool same_p2p_settings(const Config::LinkP2PSettings& a, const Config::LinkP2PSettings& b);
// A "Generate Key Pair" choice: the key path stored in the links (relative to the project when
// it lies inside, ".json" appended when missing) and the file written.
struct GeneratedKeyPairPaths {
    std::string setting;
    std::string file;
};
GeneratedKeyPairPaths generated_key_pair_paths(const GuiOpenFileResult& result, const std::string& projectDirectory);

struct UuidHalvesHash {
    size_t operator()(const Uuid& id) const { return static_cast<size_t>(id.low() ^ id.high()); }
};

struct NetworkManager::Impl final : NetworkManagerThreadedPlaybackApi {
    Engine* engine = nullptr;
    Uuid owner;
    std::shared_ptr<Transport::NetworkManager> network;
    Uuid id;
    bool linkStatsEnabled = false;
    int32_t displayMode = 1;  // 0 packets per second, 1 kilobits per second
    std::vector<LinkRateHistory> rateHistories;
    Mirn::Mutex<std::vector<PacketLog>> extendedLinkStats{"NetworkManager::Impl::extendedLinkStats"};
    std::vector<OwnedRing<StreamerSample>> streamerSamples;
    double lastExtendedStatsRequest = -999.0;
    Mesh quad;
    Shader imageShader;
    std::vector<Config::LinkSettings> links;  // as last applied to the link layer
    std::unordered_map<Uuid, std::string, UuidHalvesHash> publicKeyCache;  // nil: the common settings
    // Key pair dialogs of the links window; the target is the link the result goes to (nil: all).
    Uuid setKeyPairPathTarget;
    Uuid generateKeyPairTarget;
    std::optional<GuiOpenFile> setKeyPairPathDialog;
    std::optional<GuiOpenFile> generateKeyPairDialog;

    static constexpr int32_t kStreamerSamples = 1000;
    static constexpr size_t kMaxRecordedEvents = 100000;

    void pushExtendedFrameStatsFromRawRecording(const uint8_t* chunk, int32_t size) override;

    void resetPerLinkState(const std::vector<Config::LinkSettings>& list);
    void sampleRates(size_t link);
    void maintainPacketLog(size_t link, PacketLog& log);
    void makeLinkStatImage(size_t link, PacketLog& log);
    std::vector<PacketEvent> takeLinkEvents(const Uuid& link);

    // The windows (network_manager_gui.cpp).
    struct EncryptionParts {
        bool enable = true, privateKey = true, allowedKeys = true, advanced = true;
    };
    void drawLinkError(const Uuid& link);
    void drawLinkStats(size_t link);
    void drawRateSeries(const char* title, const RateSeries& series);
    void drawEncryptionGui(Config::LinkMode mode, Config::LinkEncryptionSettings& settings, const Uuid& link,
                           EncryptionParts parts, int32_t saveStatus, int32_t openStatus);
    void drawP2pGui(Config::LinkP2PSettings& settings, const Uuid& link, bool common);
    void drawCommonSections(std::vector<Config::LinkSettings>& list, bool sendingSide, int32_t saveStatus,
                            int32_t openStatus);
    void takeDialogResults(std::vector<Config::LinkSettings>& list, int32_t saveStatus, int32_t openStatus);
};

}  // namespace Mirn
