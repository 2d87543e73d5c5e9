/*
 * Returns the build-setting macros as text; the two optional settings fall back to none or false
 * when their macro is not defined at compile time.
 */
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
std::optional<std::string_view> update_test_authority_file() {
#ifdef CHORVO_UPDATE_TEST_CA_FILE
    return CHORVO_UPDATE_TEST_CA_FILE;
#else
    return std::nullopt;
#endif
}

bool developer_tools_enabled() {
#ifdef CHORVO_DEVELOPER_TOOLS
    return true;
#else
    return false;
#endif
}

}  // namespace desktop
