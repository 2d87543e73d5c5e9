#include "desktop/compiled_settings.hpp"

namespace desktop {

std::string_view web_app_origin_text() {
    return CHORVO_WEB_APP_URL;
}
std::string_view update_endpoint_text() {
    return CHORVO_UPDATE_ENDPOINT;
}
std::string_view update_public_key_text() {
    return CHORVO_UPDATE_PUBKEY;
}

}  // namespace desktop
