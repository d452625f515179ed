// The plug-in SDK's typed host slots against the program's own host functions: every function
// the SDK names has, with the SDK's records in place of the host's, the very signature the host
// implements it with (checked at compile time), and in every phase record the host fills, each
// typed slot holds that function and every filled slot is one the SDK names.

#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

#include "entity/plugin_entity/plugin_host_detail.h"
#include "entity/plugin_entity/plugin_host_functions.h"
#include "plugin_sdk/host_functions.h"

namespace Mirn {
namespace {

namespace h = plugin_host;

// The host's type with each of its interface records replaced by the SDK's record of that layout.
template <typename T>
struct AsSdk {
    using type = T;
};
template <typename T>
struct AsSdk<T*> {
    using type = typename AsSdk<T>::type*;
};
template <typename T>
struct AsSdk<const T> {
    using type = const typename AsSdk<T>::type;
};
template <typename R, typename... A>
struct AsSdk<R(A...)> {
    using type = typename AsSdk<R>::type(typename AsSdk<A>::type...);
};
#define MIRN_SAME_RECORD(host, sdk)      \
    template <>                          \
    struct AsSdk<h::host> {              \
        using type = Sdk::sdk;           \
    };                                   \
    static_assert(sizeof(h::host) == sizeof(Sdk::sdk) && alignof(h::host) == alignof(Sdk::sdk), #sdk);
MIRN_SAME_RECORD(PluginViewportInfo, HostViewportInfo)
MIRN_SAME_RECORD(PluginViewport, HostViewport)
MIRN_SAME_RECORD(PluginFrameMetadata, HostFrameMetadata)
MIRN_SAME_RECORD(PluginNeuralNetworkInfo, HostNeuralNetworkInfo)
MIRN_SAME_RECORD(PluginLinkStatsEntry, HostLinkStatsEntry)
MIRN_SAME_RECORD(PluginStreamStats, HostStreamStats)
MIRN_SAME_RECORD(PluginRemoteStreamRef, HostRemoteStreamRef)
MIRN_SAME_RECORD(PluginStreamPacking, HostStreamPacking)
#undef MIRN_SAME_RECORD

// Fields the plug-ins read at the same places.
#define MIRN_SAME_FIELD(host, sdk, hostField, sdkField) \
    static_assert(offsetof(h::host, hostField) == offsetof(Sdk::sdk, sdkField), #sdk "." #sdkField);
MIRN_SAME_FIELD(PluginViewportInfo, HostViewportInfo, scale, scale)
MIRN_SAME_FIELD(PluginFrameMetadata, HostFrameMetadata, bytes, bytes)
MIRN_SAME_FIELD(PluginNeuralNetworkInfo, HostNeuralNetworkInfo, networkPath, networkPath)
MIRN_SAME_FIELD(PluginNeuralNetworkInfo, HostNeuralNetworkInfo, manuallyTrigger, manuallyTrigger)
MIRN_SAME_FIELD(PluginNeuralNetworkInput, HostNeuralNetworkInput, videoStreamUuid, videoStreamUuid)
MIRN_SAME_FIELD(PluginStatsEntry, HostStatsEntry, firstArrival, firstArrival)
MIRN_SAME_FIELD(PluginStatsEntry, HostStatsEntry, wireBytes, wireBytes)
MIRN_SAME_FIELD(PluginLinkStatsEntry, HostLinkStatsEntry, expectedBytes, expectedBytes)
MIRN_SAME_FIELD(PluginLinkStatsEntry, HostLinkStatsEntry, firstArrival, firstArrival)
MIRN_SAME_FIELD(PluginSenderStats, HostSenderStats, port, port)
MIRN_SAME_FIELD(PluginSenderStats, HostSenderStats, entries, entries)
MIRN_SAME_FIELD(PluginRemoteStreamRef, HostRemoteStreamRef, uuid, uuid)
MIRN_SAME_FIELD(PluginStreamPacking, HostStreamPacking, rotation, rotation)
#undef MIRN_SAME_FIELD

// The host function of each slot name: the program's own host functions, the two constant ones
// behind the unavailable slots, and load_scenes_from_file, declared here with the signature the
// SDK calls it with (a definition of another signature would not compile beside it).
}  // namespace
namespace plugin_host {
bool load_scenes_from_file(const char* path, int32_t* range);
}
namespace {
namespace lookup {
using namespace plugin_host;
#define MIRN_UNAVAILABLE(n, function) constexpr auto unavailable_##n = &plugin_host::function;
MIRN_UNAVAILABLE(1, unavailable_false)
MIRN_UNAVAILABLE(2, unavailable_all_ones)
MIRN_UNAVAILABLE(3, unavailable_false)
MIRN_UNAVAILABLE(4, unavailable_all_ones)
MIRN_UNAVAILABLE(5, unavailable_false)
MIRN_UNAVAILABLE(6, unavailable_false)
MIRN_UNAVAILABLE(7, unavailable_false)
MIRN_UNAVAILABLE(8, unavailable_false)
MIRN_UNAVAILABLE(9, unavailable_false)
MIRN_UNAVAILABLE(10, unavailable_false)
MIRN_UNAVAILABLE(11, unavailable_false)
MIRN_UNAVAILABLE(12, unavailable_false)
#undef MIRN_UNAVAILABLE
}  // namespace lookup

template <typename T>
using FunctionOf = std::remove_cv_t<std::remove_pointer_t<std::remove_cv_t<T>>>;

#define MIRN_CHECK_SIGNATURE(name, result, parameters)                                                       \
    static_assert(std::is_same_v<Sdk::HostFn::name, AsSdk<FunctionOf<decltype(&lookup::name)>>::type> ||      \
                      std::is_same_v<Sdk::HostFn::name, AsSdk<FunctionOf<decltype(lookup::name)>>::type>,     \
                  "the SDK's signature of " #name " differs from the host's");
MIRN_SDK_HOST_FUNCTIONS(MIRN_CHECK_SIGNATURE)
#undef MIRN_CHECK_SIGNATURE

// The number of host-function slots of a record that the SDK names, and of those the host fills.
template <typename Record>
struct SlotCount {
    int32_t named = 0;
    int32_t filled = 0;
};
template <typename Record>
SlotCount<Record> count_named_slots(const Record& record) {
    SlotCount<Record> count;
    const Sdk::HostSlots<Record> slots(&record);
#define MIRN_COUNT_SLOT(slot, result, parameters)                                             \
    if constexpr (requires { record.slot; }) {                                                \
        ++count.named;                                                                        \
        count.filled += slots.slot() ? 1 : 0;                                                 \
        EXPECT_EQ(reinterpret_cast<MirnPluginHostFn>(slots.slot().get()), record.slot) << #slot; \
        EXPECT_STREQ(slots.slot().name(), #slot);                                             \
    }
    MIRN_SDK_HOST_FUNCTIONS(MIRN_COUNT_SLOT)
#undef MIRN_COUNT_SLOT
    return count;
}

// Non-zero 8-byte words of a filled record outside its data fields: the filled slots.
template <typename Record>
int32_t filled_words(const Record& record, size_t end) {
    int32_t n = 0;
    for (size_t at = 8; at + 8 <= end; at += 8) {
        uint64_t word = 0;
        std::memcpy(&word, reinterpret_cast<const uint8_t*>(&record) + at, 8);
        n += word != 0 ? 1 : 0;
    }
    return n;
}

template <typename Record>
void expect_every_filled_slot_typed(size_t slotsEnd, int32_t expectedNamed, Record record = {}) {
    std::memset(&record, 0, sizeof record);
    fill_plugin_record(record);
    if constexpr (std::is_same_v<Record, MirnPluginGuiParams>) std::memset(&record.gui, 0, sizeof record.gui);
    const SlotCount<Record> count = count_named_slots(record);
    EXPECT_EQ(count.named, expectedNamed);
    EXPECT_GT(count.filled, 0);
    EXPECT_EQ(count.filled, filled_words(record, slotsEnd));
}

TEST(SdkHostSignatures, EverySlotTheHostFillsIsTypedInTheSdk) {
    // Slot counts of the record layouts; the data fields after the slots are left out.
    expect_every_filled_slot_typed<MirnPluginInitParams>(sizeof(MirnPluginInitParams), 30);
    expect_every_filled_slot_typed<MirnPluginUpdateParams>(offsetof(MirnPluginUpdateParams, world), 283);
    expect_every_filled_slot_typed<MirnPluginDrawParams>(offsetof(MirnPluginDrawParams, model_view), 210);
    expect_every_filled_slot_typed<MirnPluginGuiParams>(sizeof(MirnPluginGuiParams), 208);
    expect_every_filled_slot_typed<MirnPluginShutdownParams>(sizeof(MirnPluginShutdownParams), 20);
}

}  // namespace
}  // namespace Mirn
