// minisign files on any text: the public-key and signature readers, and the signature check with whatever
// they read (the Ed25519 check must refuse any key or signature bytes without ending the process). The input
// is the public-key file (two lines), the signature file (four lines), then the signed data.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "framework/base64.hpp"
#include "fuzz_check.hpp"
#include "minisign.hpp"

namespace updater = fw::updater;

namespace {

// The first `count` lines of text (each with its line feed), taken off its front.
std::string_view take_lines(std::string_view& text, int count) {
    std::size_t end = 0;
    for (int i = 0; i < count && end < text.size(); ++i) {
        const std::size_t feed = text.find('\n', end);
        end = feed == std::string_view::npos ? text.size() : feed + 1;
    }
    const std::string_view lines = text.substr(0, end);
    text.remove_prefix(end);
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    const std::string_view key_file = take_lines(rest, 2);
    const std::string_view signature_file = take_lines(rest, 4);
    const std::span<const std::uint8_t> signed_data(reinterpret_cast<const std::uint8_t*>(rest.data()),
                                                    rest.size());

    const auto key = updater::read_minisign_public_key(key_file);
    const auto signature = updater::read_minisign_signature(signature_file);
    if (signature) {
        FUZZ_CHECK(signature->trusted_comment.size() <= updater::max_trusted_comment_size);
    }
    if (key) {
        (void)updater::check_ed25519_public_key(key->key);
    }
    if (key && signature) {
        (void)updater::verify_minisign(*key, *signature, signed_data);
    }
    // The same files as the updater gets them: Base64 of their text.
    const auto key_base64 = fw::base64_encode(key_file);
    (void)updater::check_configured_key(key_base64);
    const auto checked =
        updater::check_update_signature(signed_data, key_base64, fw::base64_encode(signature_file), "1.2.3");
    FUZZ_CHECK(checked.ok() || !checked.error().message.empty());
    return 0;
}
