#include "plugins/halvo/halvo_client/client_core.h"

namespace Mirn::halvo_client {

void replace_auth_state(ClientCore& core, AuthState next) {
    {
        auto auth = core.auth.lock();
        std::swap(*auth, next);
    }
    // `next` holds the old state now and is released here, outside the lock.
}

}  // namespace Mirn::halvo_client
