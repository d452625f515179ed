/*
 * Builds and runs one libopus custom-mode codec per object. Both factories go the same way: check
 * the period, make the mode, make the codec on that mode, and move the two into the result only
 * when both exist. A failure on the way returns an empty object, on which coding gives
 * OPUS_BAD_ARG and the bitrate setters do nothing.
 */
#include "modules/audio/opus_period_codec.h"

#include <opus_custom.h>

#include <memory>
#include <utility>

#include "modules/audio/realtime_audio_datagram.h"
#include "utils/log.h"

namespace Mirn {

namespace {

// The periods libopus 1.3.1 decodes in custom mode at 48000 Hz. 256, 512 and 1024 frames (the
// other three periods of the datagram format) abort the process in its CELT decoder.
constexpr int32_t kSupportedPeriods[] = {120, 240, 480, 960};

// Called before make_mode in both factories, so that libopus never sees a refused size; the
// message is logged here and the callers only return.
bool refused(int32_t frames) {
    if (opus_period_supported(frames)) return false;
    MIRN_LOG_ERROR("Opus custom mode of %d frames per period refused: this system's Opus library codes only %s frames",
                   frames, opus_supported_periods_text());
    return true;
}

// Returns a mode the caller owns, or null with *error set to something other than OPUS_OK, so a
// caller can log the code without checking it.
OpusCustomMode* make_mode(int32_t frames, int* error) {
    *error = OPUS_OK;
    OpusCustomMode* mode = opus_custom_mode_create(kAudioSampleRate, frames, error);
    if (mode != nullptr && *error == OPUS_OK) return mode;
    // The caller gets only null, so a mode that came along with an error has to be freed here.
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

void OpusCustomDeleter::operator()(OpusCustomMode* mode) const { opus_custom_mode_destroy(mode); }
void OpusCustomDeleter::operator()(OpusCustomEncoder* encoder) const { opus_custom_encoder_destroy(encoder); }
void OpusCustomDeleter::operator()(OpusCustomDecoder* decoder) const { opus_custom_decoder_destroy(decoder); }

// ---- Decoder ------------------------------------------------------------------------------------

OpusPeriodDecoder OpusPeriodDecoder::New::create(int32_t framesPerPeriod) {
    OpusPeriodDecoder made;
    if (refused(framesPerPeriod)) return made;
    int error = OPUS_OK;
    // Declared before the decoder, so that on an early return the decoder is destroyed first and
    // its mode after it.
    std::unique_ptr<OpusCustomMode, OpusCustomDeleter> mode(make_mode(framesPerPeriod, &error));
    if (!mode) {
        MIRN_LOG_ERROR("Failed to create Opus decoder (%d)", error);
        return made;
    }
    std::unique_ptr<OpusCustomDecoder, OpusCustomDeleter> decoder(
        opus_custom_decoder_create(mode.get(), kAudioChannels, &error));
    if (!decoder || error != OPUS_OK) {
        MIRN_LOG_ERROR("Failed to create Opus decoder (%d)", error);
        MIRN_LOG_ERROR("Failed to create Opus decoder (%d)", error);
        return made;
    }
    // Nothing is stored before this point; decoder_ alone decides whether the object counts as
    // usable.
    made.frames_ = framesPerPeriod;
    made.mode_ = std::move(mode);
    made.decoder_ = std::move(decoder);
    return made;
}

int32_t OpusPeriodDecoder::decode(const uint8_t* packet, int32_t bytes, float* out, int32_t maxFrames) {
    if (!decoder_ || bytes < 0) return OPUS_BAD_ARG;
    // libopus takes a null packet as a lost one, so a zero length discards whatever pointer came
    // with it.
    return opus_custom_decode_float(decoder_.get(), bytes > 0 ? packet : nullptr, bytes, out, maxFrames);
}

// ---- Encoder ------------------------------------------------------------------------------------

OpusPeriodEncoder OpusPeriodEncoder::New::create(int32_t framesPerPeriod) {
    OpusPeriodEncoder made;
    if (refused(framesPerPeriod)) return made;
    int error = OPUS_OK;
    std::unique_ptr<OpusCustomMode, OpusCustomDeleter> mode(make_mode(framesPerPeriod, &error));
    if (!mode) return made;
    std::unique_ptr<OpusCustomEncoder, OpusCustomDeleter> encoder(
        opus_custom_encoder_create(mode.get(), kAudioChannels, &error));
    if (!encoder || error != OPUS_OK) {
        MIRN_LOG_ERROR("Failed to create Opus encoder (%d)", error);
        return made;
    }
    made.frames_ = framesPerPeriod;
    made.mode_ = std::move(mode);
    made.encoder_ = std::move(encoder);
    return made;
}

void OpusPeriodEncoder::setVariableBitrate(bool variable) {
    if (encoder_) opus_custom_encoder_ctl(encoder_.get(), OPUS_SET_VBR(variable ? 1 : 0));
}

void OpusPeriodEncoder::setBitrate(int32_t bitsPerSecond) {
    if (encoder_) opus_custom_encoder_ctl(encoder_.get(), OPUS_SET_BITRATE(bitsPerSecond));
}

int32_t OpusPeriodEncoder::encode(const float* period, uint8_t* out, int32_t maxBytes) {
    if (!encoder_) return OPUS_BAD_ARG;
    // frames_ counts frames per channel: at 240 the encoder reads 480 floats from the period.
    return opus_custom_encode_float(encoder_.get(), period, frames_, out, maxBytes);
}

}  // namespace Mirn
