#include "plugins/halvo/halvo_client/client_error.h"

namespace Mirn::halvo_client {

std::string HalvoClientError::text() const {
    switch (kind) {
    case Kind::IoError: return "Io Error: `" + detail + "`";
    case Kind::SendError: return "SendError: `channel closed`";
    case Kind::TlsError: return "TlsError " + detail;
    case Kind::AddressError: return "AddressError " + detail;
    case Kind::AuthenticationError: break;
    }
    return "Halvo Client is not authenticated";
}

}  // namespace Mirn::halvo_client
