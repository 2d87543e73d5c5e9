#pragma once

// Values compiled in from the build's settings (CMake cache variables CHORVO_WEB_APP_URL,
// CHORVO_UPDATE_ENDPOINT, CHORVO_UPDATE_PUBKEY).

#include <string_view>

namespace desktop {

// The remote web app's origin URL text, e.g. "https://app.chorvo.example/".
std::string_view web_app_origin_text();
// The update plugin's release manifest URL.
std::string_view update_endpoint_text();
// The Base64 text of the minisign public key file that verifies release packages.
std::string_view update_public_key_text();

}  // namespace desktop
