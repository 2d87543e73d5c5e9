#pragma once

// Values compiled in from the build's settings (CMake cache variables CHORVO_WEB_APP_URL,
// CHORVO_UPDATE_ENDPOINT, CHORVO_UPDATE_PUBKEY).

#include <optional>
#include <string_view>

namespace desktop {

// The remote web app's origin URL text, e.g. "https://app.chorvo.example/".
std::string_view web_app_origin_text();
// The update plugin's release manifest URL.
std::string_view update_endpoint_text();
// The Base64 text of the minisign public key file that verifies release packages.
std::string_view update_public_key_text();
// A certificate authority file that the update plugin trusts in place of the system's store: set only in the
// end-to-end test build (CHORVO_UPDATE_TEST_CA_FILE), none in the program.
std::optional<std::string_view> update_test_authority_file();
// Whether the web view offers its web inspector: only in the end-to-end test build (CHORVO_DEVELOPER_TOOLS).
bool developer_tools_enabled();

}  // namespace desktop
