#pragma once
// Com-channel messages that are settings records: the remote control of raw recording, the
// remote-entity protocol and the alignment message. A message is the settings text of its record
// (root group "config", only the fields that differ from their defaults), sent as bytes without
// a terminating NUL; the receiver reads the bytes back into the record. Both directions work in
// memory. The com channels carry messages below 65536 bytes, so a larger text is refused by the
// sender and a larger message by the receiver, each with an error, rather than lost on the way.
// Any thread; the functions touch only the record and the text they are given.

#include <cstddef>
#include <string>
#include <string_view>

#include "config/option.h"
#include "config/reflection.h"

namespace Mirn::Config {

struct RawRecorderRequest;
struct RawRecorderResponse;
struct RemoteEntityRequest;
struct RemoteEntityResponse;
struct AlignmentMessage;

// The largest message the com channels carry, in bytes.
inline constexpr size_t kMaxSettingsMessageBytes = 65535;

// The records that travel as messages: their com-channel id, and whether a message whose `type`
// is missing or names no value is refused (otherwise it reads as the type's default, as the
// peers of the other messages expect).
template <typename T>
struct SettingsMessage;

template <>
struct SettingsMessage<RawRecorderRequest> {
    static constexpr const char* kId = "RAW_RECORDING_REQUEST_ID";
    // The default type is start_recording: a damaged or newer request must not start one.
    static constexpr bool kTypeRequired = true;
};
template <>
struct SettingsMessage<RawRecorderResponse> {
    static constexpr const char* kId = "RAW_RECORDING_RESPONSE_ID";
    static constexpr bool kTypeRequired = false;
};
template <>
struct SettingsMessage<RemoteEntityRequest> {
    static constexpr const char* kId = "REMOTE_CONFIG_REQUEST_ID";
    static constexpr bool kTypeRequired = false;
};
template <>
struct SettingsMessage<RemoteEntityResponse> {
    static constexpr const char* kId = "REMOTE_CONFIG_RESPONSE_ID";
    static constexpr bool kTypeRequired = false;
};
template <>
struct SettingsMessage<AlignmentMessage> {
    static constexpr const char* kId = "ALIGNMENT_MESSAGE_ID";
    static constexpr bool kTypeRequired = false;
};

namespace detail {
bool encode_settings_message(const void* record, const reflection::RecordInfo& info, const char* id,
                             std::string* out);
bool decode_settings_message(std::string_view bytes, void* out, const reflection::RecordInfo& info,
                             const char* id, bool type_required);
}  // namespace detail

// The text to send (out->size() bytes, no NUL to send). False, with `out` cleared, when the
// record cannot be written or its text would exceed kMaxSettingsMessageBytes.
template <typename T>
bool encode_settings_message(const T& record, std::string* out) {
    return detail::encode_settings_message(&record, T::kInfo, SettingsMessage<T>::kId, out);
}

// The record read from received bytes, or nothing: for an empty message (silently), a message
// above kMaxSettingsMessageBytes, a text that does not parse or holds no record, and, where
// the message requires it, a missing or unknown `type`. Fields missing from the text keep
// their defaults.
template <typename T>
Option<T> decode_settings_message(std::string_view bytes) {
    Option<T> result;
    if (detail::decode_settings_message(bytes, &result.value, T::kInfo, SettingsMessage<T>::kId,
                                        SettingsMessage<T>::kTypeRequired)) {
        result.flag = 0;
    } else {
        result.value = T();  // never a partly read message
    }
    return result;
}

}  // namespace Mirn::Config
