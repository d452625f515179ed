/*
 * Makes small coded streams in memory and the pictures to compare a decoder's output with.
 * make_stream draws a computed pattern and encodes it into packets, reference_decode turns those
 * packets back into planar pictures, and yuv_to_rgba converts one such picture to RGBA bytes. Both
 * codec functions send one input, drain what is ready, and send a null input at the end to get the
 * rest.
 */
#include "modules/video_decoder/support/stream_maker.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cmath>

namespace Mirn::TestUtil {

// On failure ok stays false and error names the encoder that is absent or does not open. ok
// becomes true only when at least one packet came out, so callers may then use packets.front().
CodedStream make_stream(const StreamSpec& spec) {
    av_log_set_level(AV_LOG_ERROR);  // the encoders report every stream they make
    CodedStream out;
    const AVCodec* codec = avcodec_find_encoder_by_name(spec.encoder.c_str());
    if (codec == nullptr) {
        out.error = "no encoder " + spec.encoder;
        return out;
    }
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->width = spec.width;
    c->height = spec.height;
    c->time_base = {1, 30};
    c->framerate = {30, 1};
    c->gop_size = spec.gop;
    // Without B-frames the packets leave in display order, so packet n belongs to picture n.
    c->max_b_frames = 0;
    c->pix_fmt = spec.encoder == "mjpeg" ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    c->colorspace = spec.colorspace;
    c->color_range = spec.range;
    // Primaries and transfer follow the matrix. For any other colour space they stay unspecified,
    // which is how a test gets a stream without a colour description.
    if (spec.colorspace == AVCOL_SPC_BT709) {
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_BT709;
    } else if (spec.colorspace == AVCOL_SPC_SMPTE170M) {
        c->color_primaries = AVCOL_PRI_SMPTE170M;
        c->color_trc = AVCOL_TRC_SMPTE170M;
    }
    if (spec.encoder == "libx264") {
        av_opt_set(c->priv_data, "preset", "ultrafast", 0);
        // Turns off lookahead and frame delay, so each picture's packet is ready in the drain
        // right after it is sent.
        av_opt_set(c->priv_data, "tune", "zerolatency", 0);
        av_opt_set(c->priv_data, "crf", "12", 0);
    } else if (spec.encoder == "libx265") {
        av_opt_set(c->priv_data, "preset", "ultrafast", 0);
        av_opt_set(c->priv_data, "tune", "zerolatency", 0);
        av_opt_set(c->priv_data, "x265-params", "log-level=none:crf=12", 0);
    } else {
        // Equal limits pin the quantiser at a fine step, as the other branches do with a low crf,
        // to keep the coded pictures close to the pattern.
        c->qmin = c->qmax = 2;
    }
    if (avcodec_open2(c, codec, nullptr) < 0) {
        out.error = "cannot open " + spec.encoder;
        avcodec_free_context(&c);
        return out;
    }
    AVFrame* frame = av_frame_alloc();
    frame->format = c->pix_fmt;
    frame->width = c->width;
    frame->height = c->height;
    av_frame_get_buffer(frame, 0);
    AVPacket* packet = av_packet_alloc();
    // Runs until the encoder wants more input or has ended. The bytes are copied because
    // av_packet_unref gives up the packet's buffer.
    auto drain = [&] {
        while (avcodec_receive_packet(c, packet) >= 0) {
            out.packets.emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet);
        }
    };
    for (int frameNo = 0; frameNo < spec.frames; ++frameNo) {
        const int i = spec.still ? 0 : frameNo;
        // The encoder may still hold a reference to the buffer of the previous picture; drawing
        // into it unasked could change a picture already sent.
        av_frame_make_writable(frame);
        for (int y = 0; y < c->height; ++y) {
            for (int x = 0; x < c->width; ++x) {
                // Luma stays within 16 to 235, the reduced range. For x = 10, y = 5, i = 2 the sum
                // is 30 + 10 + 10 = 50, giving 66.
                frame->data[0][y * frame->linesize[0] + x] = static_cast<uint8_t>(16 + ((x * 3 + y * 2 + i * 5) % 220));
            }
        }
        for (int y = 0; y < c->height / 2; ++y) {
            for (int x = 0; x < c->width / 2; ++x) {
                frame->data[1][y * frame->linesize[1] + x] = static_cast<uint8_t>(64 + ((x * 4 + i * 3) % 128));
                frame->data[2][y * frame->linesize[2] + x] = static_cast<uint8_t>(64 + ((y * 4 + i * 7) % 128));
            }
        }
        // Uses frameNo, not i, so time stamps keep rising even when a still stream repeats its
        // picture.
        frame->pts = frameNo;
        avcodec_send_frame(c, frame);
        drain();
    }
    avcodec_send_frame(c, nullptr);
    drain();
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&c);
    out.ok = !out.packets.empty();
    return out;
}

// Returns an empty list when the decoder does not open.
std::vector<YuvPicture> reference_decode(const std::string& name, const CodedStream& stream) {
    std::vector<YuvPicture> pictures;
    const AVCodec* codec = avcodec_find_decoder_by_name(name.c_str());
    AVCodecContext* c = avcodec_alloc_context3(codec);
    c->thread_count = 1;
    if (avcodec_open2(c, codec, nullptr) < 0) return pictures;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto drain = [&] {
        while (avcodec_receive_frame(c, frame) >= 0) {
            YuvPicture p;
            p.width = frame->width;
            p.height = frame->height;
            for (int plane = 0; plane < 3; ++plane) {
                const int w = plane == 0 ? p.width : p.width / 2;
                const int h = plane == 0 ? p.height : p.height / 2;
                std::vector<uint8_t>& dst = plane == 0 ? p.y : (plane == 1 ? p.u : p.v);
                dst.resize(static_cast<size_t>(w) * h);
                for (int row = 0; row < h; ++row) {
                    // Copies row by row because linesize can exceed the visible width; the result
                    // has no gaps between rows.
                    std::copy_n(frame->data[plane] + row * frame->linesize[plane], w, dst.data() + row * w);
                }
            }
            pictures.push_back(std::move(p));
            av_frame_unref(frame);
        }
    };
    for (const auto& bytes : stream.packets) {
        std::vector<uint8_t> padded(bytes);
        // libavcodec may read past the end of its input, so zeroed padding follows the data.
        // packet->size leaves it out.
        padded.resize(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        packet->data = padded.data();
        packet->size = static_cast<int>(bytes.size());
        avcodec_send_packet(c, packet);
        drain();
    }
    avcodec_send_packet(c, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&c);
    return pictures;
}

// Bit 0 of format selects full-range luma; 0 and 1 use the BT.601 factors, the others BT.709. In
// reduced range, luma 16 gives 0 and 235 gives 1.164 * 219 / 255, which rounds to 255.
std::vector<uint8_t> yuv_to_rgba(const YuvPicture& p, int32_t format) {
    std::vector<uint8_t> rgba(static_cast<size_t>(p.width) * p.height * 4);
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            const double Y = p.y[y * p.width + x] / 255.0;
            // Each 2 x 2 block shares one chroma sample, with no interpolation: in a picture 64
            // wide, x = 5, y = 3 reads index 1 * 32 + 2 = 34.
            const double U = p.u[(y / 2) * (p.width / 2) + x / 2] / 255.0 - 128.0 / 255.0;
            const double V = p.v[(y / 2) * (p.width / 2) + x / 2] / 255.0 - 128.0 / 255.0;
            const bool full = (format & 1) != 0;
            const double l = full ? Y : 1.164 * (Y - 16.0 / 255.0);
            double r = 0, g = 0, b = 0;
            switch (format) {
                case 0: r = l + 1.596 * V; g = l - 0.392 * U - 0.813 * V; b = l + 2.017 * U; break;
                case 1: r = l + 1.4 * V; g = l - 0.343 * U - 0.711 * V; b = l + 1.765 * U; break;
                case 2: r = l + 1.793 * V; g = l - 0.213 * U - 0.533 * V; b = l + 2.112 * U; break;
                default: r = l + 1.575 * V; g = l - 0.187 * U - 0.468 * V; b = l + 1.856 * U; break;
            }
            uint8_t* px = &rgba[(static_cast<size_t>(y) * p.width + x) * 4];
            px[0] = static_cast<uint8_t>(std::lround(std::clamp(r, 0.0, 1.0) * 255.0));
            px[1] = static_cast<uint8_t>(std::lround(std::clamp(g, 0.0, 1.0) * 255.0));
            px[2] = static_cast<uint8_t>(std::lround(std::clamp(b, 0.0, 1.0) * 255.0));
            px[3] = 255;
        }
    }
    return rgba;
}

}  // namespace Mirn::TestUtil
