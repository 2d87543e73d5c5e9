#include "framework/access.hpp"

namespace fw {

// WebKitGTK sends "*.localhost" to the loopback address; the framework registers no handler for that host.
bool web_view_serves_local_host() {
    return false;
}

}  // namespace fw
