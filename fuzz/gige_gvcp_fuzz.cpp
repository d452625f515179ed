// libFuzzer target of the GVCP acknowledge filing of the control channel: a channel with every
// kind of request outstanding (privilege, stream set-up, first URL, a description chunk, register
// reads of 4, 8 and 1000 bytes, writes of 4 and 8 bytes) takes any datagrams from its camera;
// nothing is written beyond the description buffer and no read holds more than its length.
// Input: one byte choosing the state, then length-prefixed datagrams.

#include <cstdint>

#include "fuzz/gige_fuzz_input.h"
#include "modules/video_capture/gig_e_command_channel_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Mirn;
    using Channel = GigECommandChannel;
    if (size < 1) return 0;
    Mutex<Channel::SharedState> shared("fuzz");
    const double now = 100.25;
    {
        auto s = shared.lock();
        s->cameraAddress = "10.0.0.2";
        s->state = Channel::ChannelState(data[0] % 5);
        uint16_t id = 1;
        for (Channel::Request* r : {&s->controlPrivilege, &s->heartbeat, &s->streamAddress, &s->streamPort,
                                    &s->packetSize, &s->firstUrl, &s->descriptionChunk, &s->acquisitionStart,
                                    &s->acquisitionStop, &s->streamAddressReadRequest, &s->streamPortReadRequest}) {
            r->requestId = id++;
            r->sentTime = 100.0;
        }
        s->firstUrlReceived = (data[0] & 0x10) != 0;
        s->descriptionAddress = 0x8000;
        s->descriptionSize = 0x1A2B;
        s->bytesReceived = (data[0] & 0x20) ? 0x1A00 : 0;
        s->descriptionBuffer.assign(0x1A2B, 0);
        for (int64_t length : {4, 8, 1000}) {
            Channel::RegisterRead read;
            read.requestId = id++;
            read.sentTime = 100.0;
            read.address = 0x30000 + uint64_t(length);
            read.length = length;
            s->registerReads.push_back(read);
        }
        for (size_t length : {4u, 8u}) {
            Channel::RegisterWrite write;
            write.requestId = id++;
            write.sentTime = 100.0;
            write.address = 0x40000 + length;
            write.data.assign(length, 0xAB);
            s->registerWrites.push_back(write);
        }
    }
    const char* sender = (data[0] & 0x40) ? "10.0.0.3" : "10.0.0.2";
    FuzzInput::for_each_datagram(data + 1, size - 1, [&](const uint8_t* d, int32_t n) {
        gig_e_channel_receive(shared, d, n, sender, now);
        auto s = shared.lock();
        if (s->bytesReceived > s->descriptionSize || s->descriptionBuffer.size() != s->descriptionSize) __builtin_trap();
        for (const Channel::RegisterRead& read : s->registerReads) {
            if (int64_t(read.data.size()) > read.length) __builtin_trap();
        }
        if (s->firstUrlText.size() > 65535) __builtin_trap();
    });
    return 0;
}
