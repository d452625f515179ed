#include "plugins/halvo/halvo_plugin/player/player.h"

#include <system_error>

#include "plugin_sdk/panic.h"
#include "plugins/halvo/halvo_plugin/core/links.h"

namespace Mirn::halvo_plugin {

Player::Player(const Sdk::InitParams&) {
    std::optional<std::filesystem::path> dir = key_pair_path(false);
    if (!dir) Sdk::panic("No private folder for the link keys of the operator");
    keyDir_ = *dir;
}

void Player::update(const Sdk::UpdateParams&) {}
void Player::drawConnectionUi(const Sdk::GuiParams&) {}
void Player::paintFrame(const Sdk::DrawParams&) {}

void Player::shutdown() {
    std::error_code ignored;
    std::filesystem::remove_all(keyDir_, ignored);
}

}  // namespace Mirn::halvo_plugin
