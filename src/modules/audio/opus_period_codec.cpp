#include "modules/audio/opus_period_codec.h"

#include <opus_custom.h>

#include <utility>

#include "modules/audio/realtime_audio_datagram.h"
#include "utils/log.h"

namespace Mirn {

namespace {

// The periods libopus 1.3.1 decodes in custom mode at 48000 Hz. 256, 512 and 1024 frames (the
// other three periods of the datagram format) abort the process in its CELT decoder.
constexpr int32_t kSupportedPeriods[] = {120, 240, 480, 960};

bool refused(int32_t frames) {
    if (opus_period_supported(frames)) return false;
    MIRN_LOG_ERROR("Opus custom mode of %d frames per period refused: this system's Opus library codes only %s frames",
                   frames, opus_supported_periods_text());
    return true;
}

OpusCustomMode* make_mode(int32_t frames, int* error) {
    *error = OPUS_OK;
    OpusCustomMode* mode = opus_custom_mode_create(kAudioSampleRate, frames, error);
    if (mode != nullptr && *error == OPUS_OK) return mode;
    if (mode != nullptr) opus_custom_mode_destroy(mode);
    if (*error == OPUS_OK) *error = OPUS_INTERNAL_ERROR;
    MIRN_LOG_ERROR("Failed to create Opus Custom Mode (%d)", *error);
    return nullptr;
}

}  // namespace

bool opus_period_supported(int32_t frames) {
    for (int32_t p : kSupportedPeriods) {
        if (p == frames) return true;
    }
    return false;
}

const char* opus_supported_periods_text() { return "120, 240, 480 or 960"; }

// ---- Decoder ------------------------------------------------------------------------------------

OpusPeriodDecoder OpusPeriodDecoder::New::create(int32_t framesPerPeriod) {
    OpusPeriodDecoder made;
    if (refused(framesPerPeriod)) return made;
    int error = OPUS_OK;
    made.mode_ = make_mode(framesPerPeriod, &error);
    if (made.mode_ == nullptr) {
        MIRN_LOG_ERROR("Failed to create Opus decoder (%d)", error);
        return made;
    }
    made.decoder_ = opus_custom_decoder_create(made.mode_, kAudioChannels, &error);
    if (made.decoder_ == nullptr || error != OPUS_OK) {
        MIRN_LOG_ERROR("Failed to create Opus decoder (%d)", error);
        MIRN_LOG_ERROR("Failed to create Opus decoder (%d)", error);
        made.release();
        return made;
    }
    made.frames_ = framesPerPeriod;
    return made;
}

OpusPeriodDecoder::OpusPeriodDecoder(OpusPeriodDecoder&& other) noexcept
    : frames_(std::exchange(other.frames_, 0)),
      mode_(std::exchange(other.mode_, nullptr)),
      decoder_(std::exchange(other.decoder_, nullptr)) {}

OpusPeriodDecoder& OpusPeriodDecoder::operator=(OpusPeriodDecoder&& other) noexcept {
    if (this != &other) {
        release();
        frames_ = std::exchange(other.frames_, 0);
        mode_ = std::exchange(other.mode_, nullptr);
        decoder_ = std::exchange(other.decoder_, nullptr);
    }
    return *this;
}

OpusPeriodDecoder::~OpusPeriodDecoder() { release(); }

void OpusPeriodDecoder::release() {
    if (decoder_ != nullptr) opus_custom_decoder_destroy(decoder_);
    if (mode_ != nullptr) opus_custom_mode_destroy(mode_);
    decoder_ = nullptr;
    mode_ = nullptr;
    frames_ = 0;
}

int32_t OpusPeriodDecoder::decode(const uint8_t* packet, int32_t bytes, float* out, int32_t maxFrames) {
    if (decoder_ == nullptr || bytes < 0) return OPUS_BAD_ARG;
    return opus_custom_decode_float(decoder_, bytes > 0 ? packet : nullptr, bytes, out, maxFrames);
}

// ---- Encoder ------------------------------------------------------------------------------------

OpusPeriodEncoder OpusPeriodEncoder::New::create(int32_t framesPerPeriod) {
    OpusPeriodEncoder made;
    if (refused(framesPerPeriod)) return made;
    int error = OPUS_OK;
    made.mode_ = make_mode(framesPerPeriod, &error);
    if (made.mode_ == nullptr) return made;
    made.encoder_ = opus_custom_encoder_create(made.mode_, kAudioChannels, &error);
    if (made.encoder_ == nullptr || error != OPUS_OK) {
        MIRN_LOG_ERROR("Failed to create Opus encoder (%d)", error);
        made.release();
        return made;
    }
    made.frames_ = framesPerPeriod;
    return made;
}

OpusPeriodEncoder::OpusPeriodEncoder(OpusPeriodEncoder&& other) noexcept
    : frames_(std::exchange(other.frames_, 0)),
      mode_(std::exchange(other.mode_, nullptr)),
      encoder_(std::exchange(other.encoder_, nullptr)) {}

OpusPeriodEncoder& OpusPeriodEncoder::operator=(OpusPeriodEncoder&& other) noexcept {
    if (this != &other) {
        release();
        frames_ = std::exchange(other.frames_, 0);
        mode_ = std::exchange(other.mode_, nullptr);
        encoder_ = std::exchange(other.encoder_, nullptr);
    }
    return *this;
}

OpusPeriodEncoder::~OpusPeriodEncoder() { release(); }

void OpusPeriodEncoder::release() {
    if (encoder_ != nullptr) opus_custom_encoder_destroy(encoder_);
    if (mode_ != nullptr) opus_custom_mode_destroy(mode_);
    encoder_ = nullptr;
    mode_ = nullptr;
    frames_ = 0;
}

void OpusPeriodEncoder::setVariableBitrate(bool variable) {
    if (encoder_ != nullptr) opus_custom_encoder_ctl(encoder_, OPUS_SET_VBR(variable ? 1 : 0));
}

void OpusPeriodEncoder::setBitrate(int32_t bitsPerSecond) {
    if (encoder_ != nullptr) opus_custom_encoder_ctl(encoder_, OPUS_SET_BITRATE(bitsPerSecond));
}

int32_t OpusPeriodEncoder::encode(const float* period, uint8_t* out, int32_t maxBytes) {
    if (encoder_ == nullptr) return OPUS_BAD_ARG;
    return opus_custom_encode_float(encoder_, period, frames_, out, maxBytes);
}

}  // namespace Mirn
