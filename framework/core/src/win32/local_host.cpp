#include "framework/access.hpp"

namespace fw {

// A Windows web-view host answers the framework's local host with the framework's own content (WebView2 maps
// that host name to it), so a page there is ours.
bool web_view_serves_local_host() {
    return true;
}

}  // namespace fw
