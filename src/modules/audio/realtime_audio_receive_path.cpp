// The receive path's order and decoding (realtime_audio_receive_path.h).

#include "modules/audio/realtime_audio_receive_path.h"

#include <algorithm>
#include <optional>

#include "utils/log.h"
#include "utils/mirn_assert.h"
#include "utils/timer.h"

namespace Mirn {

// ---- Order --------------------------------------------------------------------------------------

AudioReceiveSequencer::AudioReceiveSequencer(int32_t capacity) {
    MIRN_ASSERT(capacity >= 0);
    buffer_.reserve(static_cast<size_t>(capacity));
}

bool AudioReceiveSequencer::isRun() const {
    for (size_t i = 1; i < buffer_.size(); ++i) {
        if (buffer_[i].sequence() != static_cast<uint16_t>(buffer_[i - 1].sequence() + 1)) return false;
    }
    return true;
}

void AudioReceiveSequencer::sort() {
    // A handful of records: exchange neighbours while the earlier one is newer.
    for (size_t pass = 0; pass < buffer_.size(); ++pass) {
        bool swapped = false;
        for (size_t i = 1; i < buffer_.size(); ++i) {
            if (audio_sequence_newer(buffer_[i - 1].sequence(), buffer_[i].sequence())) {
                std::swap(buffer_[i - 1], buffer_[i]);
                swapped = true;
            }
        }
        if (!swapped) break;
    }
}

void AudioReceiveSequencer::take(const RealtimeAudioPacket& packet, const Params& params,
                                 const std::function<void(const RealtimeAudioPacket&)>& play) {
    MIRN_ASSERT(params.maxInvalid >= 0);
    const uint16_t s = packet.sequence();
    if (resync_) {
        resync_ = false;
        last_ = static_cast<uint16_t>(s - 1);
        stale_ = 0;
    }
    if (!audio_sequence_newer(s, last_)) {
        if (stale_ < static_cast<uint32_t>(params.maxInvalid)) {
            ++stale_;
            return;
        }
    }
    stale_ = 0;
    // The usual case, nothing held back and this one plays at once: played from where it is,
    // without a copy into the buffer and out again.
    if (buffer_.empty() && (!params.reorder || params.reorderPackets <= 1 || s == static_cast<uint16_t>(last_ + 1))) {
        last_ = s;
        pending_ = false;
        play(packet);
        return;
    }
    const bool duplicate =
        std::any_of(buffer_.begin(), buffer_.end(), [s](const RealtimeAudioPacket& p) { return p.sequence() == s; });
    if (!duplicate) buffer_.push_back(packet);
    const int32_t n = static_cast<int32_t>(buffer_.size());
    bool playNow = false;
    if (!params.reorder) {
        playNow = true;
    } else if (n >= params.reorderPackets) {
        sort();
        playNow = true;
    } else if (s == static_cast<uint16_t>(last_ + 1)) {
        pending_ = true;
        sort();
        playNow = isRun();
    } else if (pending_) {
        sort();
        playNow = isRun();
    }
    if (!playNow) return;
    for (const RealtimeAudioPacket& p : buffer_) {
        last_ = p.sequence();
        play(p);
    }
    buffer_.clear();
    pending_ = false;
}

// ---- Announcements and decoding ------------------------------------------------------------------

AudioReceivePath::AudioReceivePath(int32_t reorderCapacity)
    : samples_(2 * static_cast<size_t>(kAudioDecodeMaxFrames), 0.0f), sequencer_(reorderCapacity) {}

void AudioReceivePath::resumeWith(int32_t period) {
    if (!opus_period_supported(period)) return;
    decoder_ = OpusPeriodDecoder::New::create(period);  // failures logged
    if (!decoder_) return;
    announcedPeriod_ = period;
    sequencer_.resync();
}

bool AudioReceivePath::take(const RealtimeAudioPacket& packet, const AudioReceiveSequencer::Params& params,
                            const Play& play) {
    const std::optional<AudioDatagramView> view =
        parse_audio_datagram(packet.data.data(), static_cast<size_t>(std::max(packet.length, 0)));
    if (!view) return true;
    if (view->kind == AudioDatagramView::Kind::period) {
        if (view->value == announcedPeriod_) return true;
        announcedPeriod_ = view->value;
        // A period the codec refuses (one this libopus aborts on, or none of the seven) is
        // ignored, once per change, and the audio coded with it is dropped until the peer
        // announces one it takes: a peer could otherwise end the station or keep the receiver
        // down.
        if (!opus_period_supported(view->value)) {
            MIRN_LOG_WARN("Ignoring the peer's audio period of %d frames: only %s frames can be decoded here",
                          view->value, opus_supported_periods_text());
            decoder_ = OpusPeriodDecoder();
            return true;
        }
        const bool first = !decoder_;
        decoder_ = OpusPeriodDecoder::New::create(view->value);  // failures logged
        if (!decoder_) return false;
        // A new period is a sender that started again: its next datagram is its first (64535).
        // The first period this receiver hears may come from a sender that has run for hours,
        // whose numbers lie anywhere: its next datagram plays whatever its number (taken as the
        // expected 64535, half of the numbers would count as stale, and be dropped until
        // `maxInvalid` of them in a row, ten seconds of them at the default).
        if (first) {
            sequencer_.resync();
        } else {
            sequencer_.restart();
        }
        return true;
    }
    if (!decoder_) return true;  // no period yet: nothing can decode it
    // The callback captures one pointer, so that std::function keeps it without allocating.
    struct Pass {
        AudioReceivePath* path;
        const Play* play;
        bool going;
    } pass{this, &play, true};
    sequencer_.take(packet, params, [state = &pass](const RealtimeAudioPacket& p) {
        if (!state->going) return;
        AudioReceivePath& m = *state->path;
        const Timer decodeTimer;
        const int32_t frames = m.decoder_.decode(p.data.data() + kAudioDatagramHeaderBytes,
                                                 p.length - kAudioDatagramHeaderBytes, m.samples_.data(),
                                                 kAudioDecodeMaxFrames);
        const double decodeSeconds = decodeTimer.elapsed();
        if (frames <= 0) return;
        state->going = (*state->play)(m.samples_.data(), frames, p, decodeSeconds);
    });
    return pass.going;
}

}  // namespace Mirn
