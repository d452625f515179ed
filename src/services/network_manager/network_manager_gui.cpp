#include "services/network_manager/network_manager_impl.h"

namespace Mirn {

void NetworkManager::drawLinksGui(std::vector<Config::LinkSettings>& /*links*/, bool /*sendingSide*/) {}

}  // namespace Mirn
