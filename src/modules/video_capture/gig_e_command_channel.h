#pragma once
// Mirn::GigECommandChannel: the GVCP control connection of one GigE Vision camera. It opens a
// UDP port on the adapter that faces the camera, takes control privilege (or, in monitor mode,
// only watches a camera another host controls), keeps it with a heartbeat, fetches the camera's
// GenICam description from its memory in chunks of at most 512 bytes, brings the features to the
// configured values through the register synchronisation, points stream channel 0 at the
// capture's receive port and starts acquisition. The GigE capture source owns one per camera and
// drives it once per frame from its update.
//
// Threads: update, the accessors and drawGui on the render thread; acknowledges arrive on the
// port's receive thread ("GigECommandChannel " + camera address). One mutex
// ("GigECommandChannel::sharedState") guards all state, the loaded description included.
// The trap: nothing ever waits for the camera. Every request is one datagram sent again on a
// timer until its acknowledge (matching request id, success status, within 1 s) arrives; the
// state only moves when such an acknowledge is filed, so late, stale or foreign datagrams change
// nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Mirn::genicam {
struct XmlSaveSlot;
}  // namespace Mirn::genicam

namespace Mirn::Config {
struct GenicamSettings;
enum class GigEAccessMode : int32_t;
}  // namespace Mirn::Config

namespace Mirn {

class GenicamXml;

class GigECommandChannel {
public:
    enum class ChannelState : int32_t {
        AccessDenied = 0,  // the camera refused control privilege; final for this channel
        Idle = 1,
        RequestingControl = 2,
        Configuring = 3,
        Streaming = 4,
    };

    struct New {
        static GigECommandChannel create();
    };

    GigECommandChannel();
    ~GigECommandChannel();  // closes the port (joining its thread) before the state goes
    GigECommandChannel(GigECommandChannel&&) noexcept;
    GigECommandChannel& operator=(GigECommandChannel&&) noexcept;
    GigECommandChannel(const GigECommandChannel&) = delete;
    GigECommandChannel& operator=(const GigECommandChannel&) = delete;
    explicit operator bool() const { return impl_ != nullptr; }

    // The per-frame driver. adapterIp and cameraIp are dotted IPv4 texts (either empty closes the
    // port and resets everything); streamPort is the local port of the capture's GVSP receiver or
    // -1 while it has none; settings.stream_packet_size is the packet size to configure; master
    // is the settings master's published copy or null.
    void update(const std::string& adapterIp, const std::string& cameraIp, int32_t streamPort,
                Config::GenicamSettings& settings, const Config::GenicamSettings* master,
                Config::GigEAccessMode accessMode);
    ChannelState state() const;
    // For a channel that replaces one whose camera may still be acquiring: once the description
    // is loaded, AcquisitionStop is written (until answered) before the features are synchronised
    // and the stream channel registers written, so that the AcquisitionStart after them makes the
    // camera send to the new destination. Cameras that take their destination only when
    // acquisition starts keep sending to the old port otherwise. Call before the first update;
    // it holds for the channel's whole life.
    void stopAcquisitionBeforeStart();
    // The camera's PayloadSize feature in bytes: read before AcquisitionStart is written (which
    // waits for it when the description has the feature) and re-read every second while
    // streaming; 0 while unknown or without the feature.
    int64_t payloadSize() const;
    // Monitor mode: the stream destination the controlling host configured, once both registers
    // were read ("%u.%u.%u.%u", low 16 bits of SCP0).
    bool streamDestination(std::string& ip, uint16_t& port) const;
    float deviceTemperature() const;  // -1 without a description
    void resetDevice();
    // "Stream Packet Size" unless streaming, then the description's features (save: where
    // "Save XML" opens its dialog; may be null).
    void drawGui(Config::GenicamSettings& settings, const genicam::XmlSaveSlot* save = nullptr);
    // Runs `use` under the channel's mutex with the loaded description (null when none).
    void withDescription(const std::function<void(GenicamXml*)>& use);
    // The fetched description bytes (as loaded; empty until the fetch finished).
    std::string descriptionBytes() const;
    // The description as an earlier channel to the same camera fetched it: what `other` loaded,
    // taken over before the first update, so that this channel goes from control straight to
    // the features. A restart after a stall then costs a few round trips instead of the whole
    // description, which comes 512 bytes a pass (tens of frames on a loaded station). False,
    // and nothing taken, when `other` has no loaded description.
    bool takeDescriptionOf(const GigECommandChannel& other);

    // The port's receive callback; userData is the channel's shared state.
    static bool udp_rx_callback(void* userData, const uint8_t* data, int32_t size, const char* senderAddress,
                                int32_t senderPort);

    struct Request;
    struct RegisterRead;
    struct RegisterWrite;
    struct SharedState;
    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

const char* gig_e_channel_state_name(GigECommandChannel::ChannelState state);

}  // namespace Mirn
