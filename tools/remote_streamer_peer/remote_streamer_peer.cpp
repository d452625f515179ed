// remote_streamer_peer: a small stand-in for a remote streamer, as an operator station meets one
// over a peer link, for the tests. What it does, what it prints and its options are its --help
// text (kUsage below).

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "config/settings_messages.h"
#include "generated_settings/alignment_settings.h"
#include "generated_settings/bandwidth_control_settings.h"
#include "generated_settings/panorama_video_settings.h"
#include "generated_settings/project_settings.h"
#include "generated_settings/network_manager_settings.h"
#include "generated_settings/remote_entity_settings.h"
#include "network/com_channel_manager.h"
#include "peer_audio.h"
#include "transport/feedback_and_stats.h"
#include "transport/network_manager.h"
#include "types/frame/frame_metadata.h"
#include "utils/chrono.h"

using namespace Mirn;
using namespace Mirn::Transport;


// Plays the far end of a peer link in a single polling loop on the main thread. Command-line
// options are checked first, then one link is made, either dialled out or as a relay waiting for a
// handshake. A second thread only moves com-channel datagrams into a queue that the channel
// manager reads. Each round of the loop sends what has come due (frames, statistics, names,
// requests), answers or prints the messages that arrived, and closes with submitFrame. Counters
// and last-seen values gathered in the rounds are printed after the loop, once the second thread
// has been joined.
constexpr const char* kUsage = R"(remote_streamer_peer: a small stand-in for a remote streamer, as an operator station meets one
over a peer link. It sends coded frames as LLTP with a packing trailer that declares two videos
side by side, its statistics (about every 50 ms), the names of its videos and, once, a request
for the station's stitched panoramas and one for a panorama's configuration; it decodes the
operator feedback that comes back. What it saw is printed to stdout, one "key value" per line,
each line written out as it is printed (a test may read them while the peer runs):

  feedback-decoded N             feedback datagrams that decoded
  feedback-target-usage X        the target usage of the last one
  response TYPE UUID BYTES       each "REMOTE_CONFIG_RESPONSE_ID" message: its type (0 config,
                                 1 list, 2 changed), entity and text length
  available UUID STREAMS SENT    each entity of a list response
  packer-video ID X0 X1 Y0 Y1 SHARE   the last auto-packer video message of each video (at
                                 the end)
  packer-video-changed MS ID X0 X1 Y0 Y1 SHARE   each auto-packer video message that differs
                                 from the one before it of its video, as it comes
  packer-viewport W H            the last auto-packer viewport message
  config-request MS UUID         each "REMOTE_CONFIG_REQUEST_ID" configuration request: the
                                 milliseconds since start and the entity asked for
  list-request MS                each list request
  alignment-received MS NAME ID  each entry of each "ALIGNMENT_MESSAGE_ID" message the station's
                                 output alignment sent
  sender-frames N FIRST LAST     the LLTP sender's records of its last frames: how many, the
                                 frame numbers of the oldest and the newest
  sender-frame-rate HZ           the LLTP sender's frame-rate estimate
  sender-bitrate MBIT            the LLTP sender's bitrate estimate

With --serve-config UUID:A,B,... it answers as a streamer's remote-entity server: a list
request with that one stitched panorama, a configuration request for it with a panorama of one
stream per alignment id (stream ids 1, 2, ..., output_alignment_id A, B, ...). With
--change-at S it says once, S seconds after its first configuration answer, that the panorama
changed; later answers report all changes as whitelisted when --whitelisted is given.

  remote_streamer_peer --dest 127.0.0.1:PORT --frame-file PATH --packed-size 192x64
                       [--fps 30] [--seconds 4] [--names Front,Rear] [--request-config UUID]
                       [--serve-config UUID:1,2] [--change-at S] [--whitelisted]
  remote_streamer_peer --relay-listen PORT --key-file PATH --allow-key KEY [--allow-key KEY]...
                       [--inner 10.0.0.1,10.0.0.0] --frame-file PATH --packed-size 192x64 ...

The frame file holds coded access units, each a 32-bit little-endian length and its bytes; they
are sent in a loop.

With --relay-listen PORT it plays a Halvo relay instead of dialling --dest: its link is an
encrypted responder on 127.0.0.1:PORT (0: any free port) that answers the tunnel handshakes of
the keys given with --allow-key (Base64, repeatable), holding the key pair of --key-file (the
program's key-pair file). Its inner addresses are 10.0.0.1 -> 10.0.0.0, the pair of a station's
first link; --inner SRC,DST names others. The frames start once a station's handshake arrived,
and go through the tunnel exactly as they go over a plain link. It prints "relay-port N" once
the link listens and, at the end, "station-heard 1" when a station's handshake came through
(0 otherwise). A link that cannot be made (a key file that does not read) ends it with 1.

--seconds 0 runs until the standard input ends (a test stops the peer by closing it).
--until-fed-back runs on past --seconds until a feedback datagram has decoded, 30 s more at most
(a busy station may send its first feedback only after the seconds asked for).

With --audio-capture ID it also runs the two-way real-time audio (peer_audio.h): it sends what
capture device ID hears and plays what the station sends, with --audio-processing and
--audio-reorder switching on the audio processing and the reorder buffer; the frame file is then
optional (no video without it). At the end it prints the audio-* lines of peer_audio.h and
"link-port N", the local port of its link.
)";

namespace {

// Stops at the first incomplete record: a file cut inside a length or a body yields the frames
// before the cut. A file that cannot be opened gives an empty list, the same as an empty one, and
// main treats both as "no video".
std::vector<std::vector<uint8_t>> read_frames(const std::string& path) {
    std::vector<std::vector<uint8_t>> frames;
    std::ifstream in(path, std::ios::binary);
    for (;;) {
        uint8_t length[4];
        if (!in.read(reinterpret_cast<char*>(length), 4)) break;
        // The top byte is widened to uint32_t before the shift, since a promoted int would be
        // shifted into its sign bit for values from 0x80 up. Bytes 05 01 00 00 give 0x105, so 261
        // bytes follow.
        const uint32_t n = length[0] | (length[1] << 8) | (length[2] << 16) | (static_cast<uint32_t>(length[3]) << 24);
        std::vector<uint8_t> frame(n);
        if (!in.read(reinterpret_cast<char*>(frame.data()), n)) break;
        frames.push_back(std::move(frame));
    }
    return frames;
}

// Builds one full-height column of the packed picture. The r.c* rectangle gets the same numbers as
// the plain one. The right edge is the next column's left edge: main passes 0 to 96 and 96 to 192
// for a picture 192 wide.
PackingRecord side_by_side(uint8_t id, int16_t x0, int16_t x1, int16_t height) {
    PackingRecord r;
    r.videoId = id;
    r.x0 = r.cx0 = x0;
    r.x1 = r.cx1 = x1;
    r.y0 = r.cy0 = 0;
    r.y1 = r.cy1 = height;
    return r;
}

// Little-endian and byte by byte, so the pointer needs no alignment: 34 12 reads as 0x1234. The
// caller checks the length first.
uint16_t u16_at(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// The bytes are joined as unsigned and only then turned into a signed value, so FF FF FF FF comes
// out as -1.
int32_t i32_at(const uint8_t* p) {
    return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

// The message id comes from the record's type, so a caller cannot pair a record with the wrong id.
// A record that does not encode is dropped without a word. Messages go out under the default Uuid,
// the same one the auto-packer messages are read with in main.
template <typename T>
void send_settings_message(ComChannelManager& channels, const T& record) {
    std::string text;
    if (!Config::encode_settings_message(record, &text)) return;
    channels.sendMessage(Uuid(), Config::SettingsMessage<T>::kId,
                         Slice<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size())));
}

// Whether the standard input has ended (closed or at its end); never waits.
bool standard_input_ended() {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    // A timeout of 0 makes this a plain look. Nothing pending, or a failed poll, counts as "still
    // open", so the peer keeps running.
    if (::poll(&in, 1, 0) <= 0) return false;
    char byte[256];
    // Whatever is waiting is read and thrown away, at most 256 bytes a call. A hang-up can be
    // reported while bytes are still unread; read then returns more than 0 and the end is seen on
    // a later call, when the pipe is drained. POLLHUP is tested too because a closed pipe may
    // report it without POLLIN.
    return (in.revents & (POLLIN | POLLHUP)) != 0 && ::read(STDIN_FILENO, byte, sizeof byte) <= 0;
}

// The link of a relay: an encrypted responder on the loopback port, for the allowed keys.
Config::LinkSettings relay_link(int port, const std::string& keyFile, const std::vector<std::string>& allowed,
                                const std::string& inner) {
    Config::LinkSettings link;
    link.mode = Config::LinkMode::receiver;
    link.bind_ip = "127.0.0.1";
    link.receive_port = port;
    link.p2p_settings.enable = false;
    link.is_relay_link = true;
    Config::LinkEncryptionSettings& keys = link.encryption_settings;
    keys.enable = true;
    keys.private_key_path = keyFile;
    keys.allowed_public_keys = allowed;
    // "A,B" splits into source A and destination B. Without a comma, substr(0, npos) takes the
    // whole text as the source and the destination stays empty.
    const size_t comma = inner.find(',');
    keys.internal_source_ip = inner.substr(0, comma);
    keys.internal_destination_ip = comma == std::string::npos ? std::string() : inner.substr(comma + 1);
    return link;
}

}  // namespace

int main(int argc, char** argv) {
    // A line reaches the report as it is printed: the tests read it while the peer runs.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string dest, frameFile, names = "Front,Rear", requestConfig, serveConfig;
    std::string keyFile, inner = "10.0.0.1,10.0.0.0";
    std::vector<std::string> allowedKeys;
    // Negative means "no relay"; 0 cannot serve for that, because it asks for any free port.
    int relayPort = -1;
    // Negative means that no change is ever announced; 0 announces it in the same round as the
    // first configuration answer.
    double changeAt = -1.0;
    bool whitelisted = false;
    PeerAudioOptions audioOptions;
    int width = 0, height = 0;
    double fps = 30.0, seconds = 4.0;
    bool untilFedBack = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves i past the value, so the value is not parsed as an option itself. An option that
        // stands last without a value gets "", which the number options read as 0: a bare
        // --seconds runs until the input ends, a bare --fps is refused below.
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--dest") dest = next();
        else if (a == "--frame-file") frameFile = next();
        else if (a == "--packed-size") std::sscanf(next(), "%dx%d", &width, &height);
        else if (a == "--fps") fps = std::strtod(next(), nullptr);
        else if (a == "--seconds") seconds = std::strtod(next(), nullptr);
        else if (a == "--names") names = next();
        else if (a == "--request-config") requestConfig = next();
        else if (a == "--serve-config") serveConfig = next();
        else if (a == "--change-at") changeAt = std::strtod(next(), nullptr);
        else if (a == "--whitelisted") whitelisted = true;
        else if (a == "--until-fed-back") untilFedBack = true;
        else if (a == "--relay-listen") relayPort = std::atoi(next());
        else if (a == "--key-file") keyFile = next();
        else if (a == "--allow-key") allowedKeys.emplace_back(next());
        else if (a == "--inner") inner = next();
        else if (a == "--audio-capture") audioOptions.captureId = next();
        else if (a == "--audio-processing") audioOptions.processing = true;
        else if (a == "--audio-reorder") audioOptions.reorder = true;
        else {
            std::fprintf(stderr, "unknown argument %s (--help lists them)\n", a.c_str());
            return 2;
        }
    }
    const bool relay = relayPort >= 0;
    const size_t colon = dest.rfind(':');
    const auto destination = SocketAddress::parse(dest);
    const std::vector<std::vector<uint8_t>> frames = read_frames(frameFile);
    const bool audio = !audioOptions.captureId.empty();
    // The two modes need different things: a relay needs a port in range, a key file and at least
    // one allowed key, while a dialling peer needs only a destination that parses. With
    // --relay-listen, --dest is not looked at.
    const bool reachable = relay ? relayPort <= 65535 && !keyFile.empty() && !allowedKeys.empty() : destination.has_value();
    // Video may be missing only when audio runs. A width of at least 2 leaves each half at least
    // one pixel, and a positive fps is needed because the frame interval is 1 / fps.
    if (!reachable || (frames.empty() && !audio) || (!frames.empty() && (width < 2 || height < 1)) || fps <= 0.0 ||
        seconds < 0.0) {
        std::fprintf(stderr, "usage: remote_streamer_peer --dest IP:PORT | --relay-listen PORT --key-file PATH "
                             "--allow-key KEY, --frame-file PATH --packed-size WxH ... (--help for more)\n");
        return 2;
    }

    NetworkManager::Options options;
    // The frames, and the sender-* lines printed at the end, go through this sender.
    options.withLltpSender = true;
    std::shared_ptr<NetworkManager> manager = NetworkManager::New::create(options);
    Config::LinkSettings link;
    if (relay) {
        link = relay_link(relayPort, keyFile, allowedKeys, inner);
    } else {
        link.mode = Config::LinkMode::sender;
        link.bind_ip = "127.0.0.1";
        link.destination_ip = dest.substr(0, colon);
        link.destination_port = destination->port();
        link.p2p_settings.enable = false;
    }
    if (!manager || !manager->addLink(link)) {
        std::fprintf(stderr, "the link cannot be made\n");
        return 1;
    }
    // A relay's frames wait for a station: until a handshake, its tunnel has nobody to send to.
    bool stationHeard = !relay;
    // A dialling peer prints no relay port, so for it the work counts as done from the start.
    bool portPrinted = !relay;

    // The com channels ride on the link's com-channel datagrams; a pump thread moves them from the
    // link layer's queue to the port the manager reads.
    auto received = std::make_shared<BoundedChannel<QueuedDatagram>>(1024);
    // Shared by the main thread, which clears it, and the pump thread, which reads it each time
    // round.
    std::atomic<bool> running{true};
    std::thread pump([&] {
        while (running.load()) {
            // The 20 ms wait bounds how long the join at the end can take: the flag is looked at
            // again after each wait, with or without a datagram. The result of trySend is not
            // used, so a datagram the channel does not take is gone.
            if (auto d = manager->receivePacket(NetworkPacketType::ComChannel, std::chrono::milliseconds(20))) {
                received->trySend(std::move(*d));
            }
        }
    });
    ComChannelManager channels = ComChannelManager::New::create();
    ComChannelLinkPort port;
    NetworkManager* links = manager.get();
    // Captures a plain pointer and so takes no share in the manager. It stays valid because
    // manager is declared before port and channels, and locals are destroyed in reverse order.
    port.send = [links](const uint8_t* data, int32_t size) {
        links->sendPacket(data, static_cast<size_t>(size), NetworkPacketType::ComChannel);
    };
    port.received = received;
    channels.registerLink(Uuid::generate(), port, Uuid::generate());

    Config::StreamerBandwidthControlSettings bandwidth;
    bandwidth.enable = false;
    bandwidth.use_fec = false;
    // For 192 the halves are 0 to 96 and 96 to 192. An odd width gives the spare column to the
    // second video: 193 becomes 96 and 97 wide.
    const auto half = static_cast<int16_t>(width / 2);
    const std::vector<PackingRecord> packing = {side_by_side(1, 0, half, static_cast<int16_t>(height)),
                                                side_by_side(2, half, static_cast<int16_t>(width), static_cast<int16_t>(height))};
    Config::AlignmentMessage alignment;
    // Ids count from 1 in the order of the names. "Front,Rear" gives Front as 1, then start is 6
    // and the missing comma is clamped to the size 10, which gives Rear as 2; start becomes 11 and
    // the loop ends. Because of the <=, a trailing comma adds one more entry with an empty name.
    for (size_t start = 0, id = 1; start <= names.size(); ++id) {
        const size_t comma = std::min(names.find(',', start), names.size());
        Config::AlignmentData entry;
        entry.name = names.substr(start, comma - start);
        entry.id = static_cast<int32_t>(id);
        alignment.alignmentData.push_back(entry);
        start = comma + 1;
    }

    // The panorama served with --serve-config.
    Uuid served;
    std::vector<int32_t> servedAlignmentIds;
    if (!serveConfig.empty()) {
        const size_t at = serveConfig.find(':');
        // Everything before the first colon must parse as the UUID. Once it has, served is no
        // longer nil, and that is what the loop tests to know whether it serves a panorama.
        if (at == std::string::npos || !Uuid::parse(serveConfig.substr(0, at), &served)) {
            std::fprintf(stderr, "--serve-config wants UUID:ID,ID,...\n");
            return 2;
        }
        // Unlike the names above, the test is <, so "1,2," gives two ids and not three. An empty
        // piece between commas, or one that is no number, becomes 0.
        for (size_t start = at + 1; start < serveConfig.size();) {
            const size_t comma = std::min(serveConfig.find(',', start), serveConfig.size());
            servedAlignmentIds.push_back(std::atoi(serveConfig.substr(start, comma - start).c_str()));
            start = comma + 1;
        }
    }
    // Keeps the notice to a single one and also switches on the whitelisting in the answers that
    // follow it.
    bool changeSent = false;
    double firstAnswer = -1.0;  // when the first configuration answer went out
    std::unique_ptr<PeerAudio> sound;
    if (audio) {
        sound = PeerAudio::create(manager, audioOptions);
        if (!sound) return 1;
    }

    int feedbackDecoded = 0;
    float targetUsage = 0.0f;
    // Video id to the five values last told for it; they are kept in message order, which is the
    // order the report prints.
    std::map<int, std::vector<int>> packerVideos;
    int viewportW = 0, viewportH = 0;
    uint64_t emitTime = 0;
    size_t next = 0;
    const double start = time_now_s();
    // Times at which each kind of sending is next due. All equal start, so statistics and names go
    // out in the first round, and so do frames on a plain link.
    double nextFrame = start, nextStats = start, nextNames = start;
    bool requested = false;
    Config::ComChannelManagerSettings channelSettings;
    // With --seconds 4 --until-fed-back the loop ends at 4 s if feedback has decoded by then,
    // otherwise at the first one decoded after that, and at 34 s at the latest. With --seconds 0
    // the flag has no effect.
    const auto goesOn = [&] {
        if (seconds <= 0.0) return !standard_input_ended();
        const double elapsed = time_now_s() - start;
        if (elapsed < seconds) return true;
        return untilFedBack && feedbackDecoded == 0 && elapsed < seconds + 30.0;
    };
    while (goesOn()) {
        // One reading serves the whole round, so the milliseconds printed below are those of the
        // round's start and are equal for messages handled together.
        const double now = time_now_s();
        if (sound) sound->update();
        if (!portPrinted) {
            // Asked again each round until the link has an address. With port 0 this is where the
            // real number becomes known.
            if (const auto local = manager->linkLocalAddress(link.uuid)) {
                std::printf("relay-port %u\n", local->port());
                std::fflush(stdout);
                portPrinted = true;
            }
        }
        if (!stationHeard) {
            const NetworkManager::LinkErrorReport error = manager->linkError(link.uuid);
            // Only this code ends the peer; with any other it goes on waiting for a handshake.
            if (error.code == 2) {
                std::fprintf(stderr, "relay link: %s\n", error.text.c_str());
                // The pump has to be joined before the return: destroying a std::thread that is
                // still joinable ends the process through std::terminate.
                running.store(false);
                pump.join();
                return 1;
            }
            // The largest value until a peer's handshake came through.
            const std::optional<int64_t> age = manager->timeSinceLastHandshake(link.uuid);
            // The age is in nanoseconds, and 180 s is 180,000,000,000 of them, which is why the
            // product is made in 64 bits. The "no handshake yet" value lies far above the bound
            // and fails the test. Once true, this is not asked again, so a later silence does not
            // stop the frames.
            stationHeard = age && *age < int64_t{180} * 1'000'000'000;
            // Without this the frames due during the wait would be made up for in a burst: 10 s at
            // 30 fps would be 300 frames, one per round.
            if (stationHeard) nextFrame = now;
        }
        // At most one frame per round. The due time moves by a fixed step and not from now, so a
        // late round is caught up and the average rate holds.
        if (stationHeard && !frames.empty() && now >= nextFrame) {
            // A copy, since the trailer is appended to it and the stored frame is sent again on
            // the next pass. With three frames the fourth send takes index 3 % 3 = 0.
            std::vector<uint8_t> bytes = frames[next++ % frames.size()];
            append_packing_trailer(bytes, packing);
            LltpSender::Frame frame;
            frame.bytes = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
            manager->sendLltpFrame(frame, bandwidth);
            nextFrame += 1.0 / fps;
        }
        if (now >= nextStats) {
            StreamerStatisticsRecord stats{};
            // A running count that starts at 1, not a clock reading. The figures below it are
            // fixed, so a test knows what to expect.
            stats.emit_time = ++emitTime;
            stats.kilo_bytes_in_flight = 12.5f;
            stats.bandwidth_mbit = 8.0f;
            stats.round_trip_time_ms = 3.0f;
            uint8_t buffer[256];
            if (auto n = encode_streamer_statistics(stats, buffer)) manager->sendPacket(buffer, *n, NetworkPacketType::StreamerStats);
            nextStats += 0.05;
        }
        // Empties the queue each round. Only datagrams that decode are counted, and the last of
        // them sets the target usage; the first one also lets --until-fed-back end.
        while (auto d = manager->tryReceivePacket(NetworkPacketType::Feedback)) {
            FeedbackRecord feedback{};
            std::vector<LinkFeedback> perLink;
            if (decode_feedback({d->payload.data, d->payload.size}, feedback, perLink)) {
                ++feedbackDecoded;
                targetUsage = feedback.target_usage;
            }
        }
        // Comes before any reading or sending of messages in the round; submitFrame at the bottom
        // closes what this opens.
        channels.update(channelSettings);
        // Repeated every half second, so a station that connects late still learns the names.
        if (now >= nextNames) {
            send_settings_message(channels, alignment);
            nextNames += 0.5;
        }
        // Done once, in the first round later than 0.5 s. The list request goes out in any case,
        // the configuration request only with --request-config.
        if (!requested && now - start > 0.5) {
            Config::RemoteEntityRequest list;
            list.type = Config::RemoteEntityRequestType::list_available_message;
            send_settings_message(channels, list);
            if (!requestConfig.empty()) {
                Config::RemoteEntityRequest config;
                config.type = Config::RemoteEntityRequestType::request_config_message;
                Uuid::parse(requestConfig, &config.typeData.request_config_message.entity_uuid);
                send_settings_message(channels, config);
            }
            requested = true;
        }
        const char* requestId = Config::SettingsMessage<Config::RemoteEntityRequest>::kId;
        for (const ReceivedMessage& message : channels.receivedMessages(requestId)) {
            // Only a view into the message, so it must not be kept beyond this pass of the loop.
            const std::string_view text(reinterpret_cast<const char*>(message.data.data()), message.data.size());
            Option<Config::RemoteEntityRequest> request = Config::decode_settings_message<Config::RemoteEntityRequest>(text);
            if (!request) continue;
            const int ms = static_cast<int>((now - start) * 1000.0);
            Config::RemoteEntityResponse answer;
            if (request.value.type == Config::RemoteEntityRequestType::list_available_message) {
                std::printf("list-request %d\n", ms);
                // The request has been printed already: a peer that serves nothing still reports
                // what it was asked, but sends no answer.
                if (served.isNil()) continue;
                answer.type = Config::RemoteEntityResponseType::list_available_response;
                Config::RemoteEntityAvailableEntity entry;
                entry.entity_name = "Stitched";
                entry.entity_uuid = served;
                entry.stream_count = entry.sent_streams = static_cast<int32_t>(servedAlignmentIds.size());
                answer.typeData.list_available_response.available_entities.push_back(entry);
            } else {
                // Every request that is not a list request is handled as one for a configuration.
                const Uuid asked = request.value.typeData.request_config_message.entity_uuid;
                std::printf("config-request %d %s\n", ms, asked.toString().c_str());
                if (served.isNil() || asked != served) continue;
                answer.type = Config::RemoteEntityResponseType::request_config_response;
                Config::RemoteEntityRequestConfigResponse& config = answer.typeData.request_config_response;
                config.entity_uuid = served;
                // False until the change notice has gone out, even with --whitelisted, so the
                // first answer does not carry it.
                config.all_changes_are_whitelisted = whitelisted && changeSent;
                config.pv.type = Config::PanoramaVideoType::panorama_video_config;
                // With ids 5,7 this gives stream 1 with alignment 5 and stream 2 with alignment 7.
                for (size_t k = 0; k < servedAlignmentIds.size(); ++k) {
                    Config::PanoramaVideoStream stream;
                    stream.id = static_cast<int32_t>(k + 1);
                    stream.type = Config::PanoramaVideoStreamType::video;
                    stream.output_alignment_id = servedAlignmentIds[k];
                    config.pv.streams.push_back(stream);
                }
                // Only the first answer starts the clock for --change-at; later requests do not
                // push the notice back.
                if (firstAnswer < 0.0) firstAnswer = now;
            }
            send_settings_message(channels, answer);
        }
        // Stands after the request loop, so an answer sent in this round already counts. With
        // --change-at 2 and a first answer at 1.5 s, the notice goes out in the first round from
        // 3.5 s on.
        if (!served.isNil() && changeAt >= 0.0 && !changeSent && firstAnswer >= 0.0 && now - firstAnswer >= changeAt) {
            Config::RemoteEntityResponse notice;
            notice.type = Config::RemoteEntityResponseType::remote_entity_changed;
            notice.typeData.remote_entity_changed.entity_uuid = served;
            send_settings_message(channels, notice);
            std::printf("change-sent %d\n", static_cast<int>((now - start) * 1000.0));
            changeSent = true;
        }
        const char* responseId = Config::SettingsMessage<Config::RemoteEntityResponse>::kId;
        // Received ones only: the answers this peer serves itself are in the frame's queue too.
        for (const ReceivedMessage& message : channels.receivedMessages(responseId)) {
            const std::string_view text(reinterpret_cast<const char*>(message.data.data()), message.data.size());
            Option<Config::RemoteEntityResponse> response = Config::decode_settings_message<Config::RemoteEntityResponse>(text);
            if (!response) continue;
            const Config::RemoteEntityResponse& r = response.value;
            // Stays at its default for a list response, which has no single entity; its entities
            // follow on the "available" lines.
            Uuid entity;
            if (r.type == Config::RemoteEntityResponseType::request_config_response) entity = r.typeData.request_config_response.entity_uuid;
            if (r.type == Config::RemoteEntityResponseType::remote_entity_changed) entity = r.typeData.remote_entity_changed.entity_uuid;
            std::printf("response %d %s %zu\n", static_cast<int>(r.type), entity.toString().c_str(), text.size());
            if (r.type == Config::RemoteEntityResponseType::list_available_response) {
                for (const Config::RemoteEntityAvailableEntity& e : r.typeData.list_available_response.available_entities) {
                    std::printf("available %s %d %d\n", e.entity_uuid.toString().c_str(), e.stream_count, e.sent_streams);
                }
            }
        }
        // Received ones only: this peer's own list of names is in the frame's queue too.
        for (const ReceivedMessage& message : channels.receivedMessages(Config::SettingsMessage<Config::AlignmentMessage>::kId)) {
            const std::string_view text(reinterpret_cast<const char*>(message.data.data()), message.data.size());
            Option<Config::AlignmentMessage> told = Config::decode_settings_message<Config::AlignmentMessage>(text);
            if (!told) continue;
            for (const Config::AlignmentData& entry : told.value.alignmentData) {
                std::printf("alignment-received %d %s %d\n", static_cast<int>((now - start) * 1000.0), entry.name.c_str(), entry.id);
            }
        }
        for (int32_t i = 0, n = channels.getMessageCount(Uuid(), "AUTO_PACKER_VIDEO_MESSAGE"); i < n; ++i) {
            const Slice<const uint8_t> body = channels.getMessage(i, Uuid(), "AUTO_PACKER_VIDEO_MESSAGE");
            // The body is binary: five 16-bit values at offsets 0 to 8 and the video id in byte
            // 10. Byte 11 is not read. Checking the length first keeps these reads inside the
            // body.
            if (body.len != 12) continue;
            const std::vector<int> told = {u16_at(body.data), u16_at(body.data + 2), u16_at(body.data + 4),
                                           u16_at(body.data + 6), u16_at(body.data + 8)};
            // A video seen for the first time gets an empty vector here, which never equals five
            // values, so its first message is always printed as a change. Each entry leaves this
            // block with five values, and the final report relies on that when it reads v[0] to
            // v[4].
            std::vector<int>& last = packerVideos[body.data[10]];
            if (told != last) {
                std::printf("packer-video-changed %d %d %d %d %d %d %d\n", static_cast<int>((now - start) * 1000.0),
                            body.data[10], told[0], told[1], told[2], told[3], told[4]);
            }
            last = told;
        }
        for (int32_t i = 0, n = channels.getMessageCount(Uuid(), "AUTO_PACKER_VIEWPORT_MESSAGE"); i < n; ++i) {
            const Slice<const uint8_t> body = channels.getMessage(i, Uuid(), "AUTO_PACKER_VIEWPORT_MESSAGE");
            // Two 32-bit values, width then height; the last message of the right length wins.
            if (body.len != 8) continue;
            viewportW = i32_at(body.data);
            viewportH = i32_at(body.data + 4);
        }
        channels.submitFrame();
        // Keeps the loop from spinning. It also caps the frame rate: with one frame a round, no
        // more than about 500 a second can go out.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (sound) {
        sound->report();
        // The station keeps sending to this port for a moment after the peer is gone.
        if (const auto local = manager->linkLocalAddress(link.uuid)) std::printf("link-port %u\n", local->port());
    }
    // Stops the pump while the manager and the queue it uses are still alive.
    running.store(false);
    pump.join();
    if (relay) std::printf("station-heard %d\n", stationHeard ? 1 : 0);
    std::printf("feedback-decoded %d\n", feedbackDecoded);
    std::printf("feedback-target-usage %.3f\n", static_cast<double>(targetUsage));
    for (const auto& [id, v] : packerVideos) std::printf("packer-video %d %d %d %d %d %d\n", id, v[0], v[1], v[2], v[3], v[4]);
    // A width of 0 means that no viewport came, and the line is then left out.
    if (viewportW > 0) std::printf("packer-viewport %d %d\n", viewportW, viewportH);
    PodVec<SentFrameRecord> sent;
    manager->lltpSenderStatistics(sent);
    // The records run from oldest to newest, so the first and last elements give the range.
    if (!sent.empty()) std::printf("sender-frames %d %d %d\n", sent.len, sent[0].frame_number, sent[sent.len - 1].frame_number);
    // The records are released by hand, so this has to stay after the last read of them.
    sent.free();
    std::printf("sender-frame-rate %.2f\n", static_cast<double>(manager->lltpSenderFrameRate()));
    std::printf("sender-bitrate %.4f\n", static_cast<double>(manager->lltpSenderBitrate()));
    std::fflush(stdout);
    return 0;
}
