#include "network/com_channel_access.h"
#include "network/com_channel_manager.h"

#include <gtest/gtest.h>

#include <csignal>

#include "utils/crc32.h"

namespace Mirn {
namespace {

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Crc32, StandardCheckValues) {
    EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(crc32(""), 0u);
    EXPECT_EQ(crc32("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

TEST(ComChannels, ReceivedMessagesByIdAndLink) {
    ComChannelManager manager = ComChannelManager::New::create();
    const Uuid a = Uuid::generate(), b = Uuid::generate();
    manager.deliver({a, crc32("CLIPBOARD_MESSAGE_ID"), 0, bytes("from a")});
    manager.deliver({b, crc32("CLIPBOARD_MESSAGE_ID"), 0, bytes("from b")});
    manager.deliver({a, crc32("OTHER"), 0, bytes("other")});
    // Nothing is visible before the frame hands the arrivals over.
    EXPECT_EQ(manager.getMessageCount(Uuid{}, "CLIPBOARD_MESSAGE_ID"), 0);
    manager.endFrame();
    EXPECT_EQ(manager.getMessageCount(Uuid{}, "CLIPBOARD_MESSAGE_ID"), 2);  // nil: every link
    EXPECT_EQ(manager.getMessageCount(b, "CLIPBOARD_MESSAGE_ID"), 1);
    EXPECT_EQ(manager.getMessageCount(a, "UNKNOWN"), 0);
    Slice<const uint8_t> m = manager.getMessage(0, b, "CLIPBOARD_MESSAGE_ID");
    EXPECT_EQ(std::string(m.begin(), m.end()), "from b");
    EXPECT_TRUE(manager.getMessage(2, Uuid{}, "CLIPBOARD_MESSAGE_ID").empty());
    EXPECT_TRUE(manager.getMessage(-1, Uuid{}, "CLIPBOARD_MESSAGE_ID").empty());

    // The module side: copies in the service's order, or nothing at all.
    void* handle = &manager;
    auto all = mirn_rs_shared_types::com_channel_receive_messages(handle, std::nullopt, "CLIPBOARD_MESSAGE_ID");
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 2u);
    EXPECT_EQ((*all)[0], bytes("from a"));
    EXPECT_EQ((*all)[1], bytes("from b"));
    EXPECT_FALSE(mirn_rs_shared_types::com_channel_receive_messages(handle, a, "NONE"));
    // Reading removes nothing; the next frame releases them.
    EXPECT_EQ(manager.getMessageCount(Uuid{}, "CLIPBOARD_MESSAGE_ID"), 2);
    manager.endFrame();
    EXPECT_EQ(manager.getMessageCount(Uuid{}, "CLIPBOARD_MESSAGE_ID"), 0);
}

TEST(ComChannels, SentMessagesReachTheSendSideAtEndOfFrame) {
    ComChannelManager manager = ComChannelManager::New::create();
    const Uuid link = Uuid::generate();
    mirn_rs_shared_types::com_channel_send_message(&manager, link, "CLIPBOARD_MESSAGE_ID", bytes("text"));
    manager.sendMessage(Uuid{}, "", Slice<const uint8_t>());     // ignored
    manager.sendMessage(Uuid{}, nullptr, Slice<const uint8_t>());  // ignored
    EXPECT_TRUE(manager.takeOutgoing().empty());
    manager.endFrame();
    auto out = manager.takeOutgoing();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].link, link);
    EXPECT_EQ(out[0].idHash, crc32("CLIPBOARD_MESSAGE_ID"));
    EXPECT_EQ(out[0].body, bytes("text"));
    EXPECT_TRUE(manager.takeOutgoing().empty());
    manager.sendMessage(link, "X", Slice<const uint8_t>());
    manager.reset();
    manager.endFrame();
    EXPECT_TRUE(manager.takeOutgoing().empty());
}

TEST(ComChannels, BoundaryChecksItsPointers) {
    uint8_t link[16] = {};
    EXPECT_EXIT(com_channel_message_count(nullptr, link, "X"), testing::KilledBySignal(SIGTRAP),
                "assertion failed: !handle.is_null\\(\\)");
    ComChannelManager manager = ComChannelManager::New::create();
    EXPECT_EXIT(com_channel_message(&manager, link, "X", 0, nullptr), testing::KilledBySignal(SIGTRAP),
                "assertion failed: !out.is_null\\(\\)");
    EXPECT_EXIT(mirn_rs_shared_types::com_channel_send_message(&manager, std::nullopt, std::string_view("a\0b", 3), {}),
                testing::KilledBySignal(SIGTRAP), "assertion failed");
}

}  // namespace
}  // namespace Mirn
