// The update plugin's inner parts that need no server: settings, dates, minisign files, installer arguments
// and the zip reader.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <random>
#include <span>

#include "../../core/tests/app_fixture.hpp"
#include "framework/base64.hpp"
#include "framework/plugins/updater.hpp"
#include "installer.hpp"
#include "minisign.hpp"
#include "release_manifest.hpp"
#include "stall_watch.hpp"
#include "zip_archive.hpp"

namespace fw {
namespace {

// Each case feeds one updater entry to UpdaterSettings::read and compares one outcome string: the
// error text if reading fails, otherwise the first endpoint as stored. So one column covers both
// refusals and the accepted form.
TEST(UpdaterSettings, EndpointsMustBeHttpsUnlessInsecureTransportIsOn) {
    const std::string https_rule = "The configured updater endpoint must use a secure protocol like `https`.";
    const struct {
        nlohmann::json entry;
        std::string outcome;
    } cases[] = {
        {{{"endpoints", {"https://r.example/{{target}}/latest.json"}}, {"pubkey", "k"}},
         "https://r.example/%7B%7Btarget%7D%7D/latest.json"},
        {{{"endpoints", {"https://a.example/x", "http://b.example/y"}}, {"pubkey", "k"}}, https_rule},
        {{{"endpoints", {"ftp://b.example/y"}}, {"pubkey", "k"}}, https_rule},
        {{{"endpoints", {"http://b.example/y"}},
          {"pubkey", "k"},
          {"dangerousInsecureTransportProtocol", true}},
         "http://b.example/y"},
        {{{"endpoints", {"no url"}}, {"pubkey", "k"}}, "invalid endpoint URL `no url`"},
        {{{"endpoints", {"https://a.example/"}}}, "missing field `pubkey`"},
        {{{"pubkey", "k"}, {"windows", {{"installMode", "loud"}}}},
         "unknown variant `loud`, expected one of `basicUi`, `quiet`, `passive`"},
        {3, "the updater entry must be an object"},
    };
    for (const auto& c : cases) {
        Result<UpdaterSettings> settings = UpdaterSettings::read(c.entry);
        // The chained conditional puts every result into one string: an error message, "no
        // endpoints" for an accepted entry without endpoints, or the first endpoint. The "no
        // endpoints" branch matches no listed case, so any entry that unexpectedly parses without
        // endpoints fails visibly.
        const std::string outcome = !settings                     ? settings.error().message
                                    : settings->endpoints.empty() ? "no endpoints"
                                                                  : settings->endpoints.front();
        // Dumping the JSON entry on failure names the case, since the cases have no names of their
        // own.
        EXPECT_EQ(outcome, c.outcome) << c.entry.dump();
    }
    // An accepted Windows block: installMode picks the enum value and installerArgs is kept as
    // given, backslash included.
    Result<UpdaterSettings> windows = UpdaterSettings::read(
        {{"pubkey", "k"}, {"windows", {{"installMode", "basicUi"}, {"installerArgs", {"/D=C:\\x"}}}}});
    ASSERT_TRUE(windows.ok());
    EXPECT_EQ(windows->install_mode, InstallMode::BasicUi);
    EXPECT_EQ(windows->installer_args, std::vector<std::string>{"/D=C:\\x"});

    // The plugin refuses the settings when the application is built, and has no updater without endpoints.
    UpdaterPlugin plugin;
    // A handle over nullptr is enough here: initialize only reads the settings and build_updater
    // fails before touching the application.
    const AppHandle app(nullptr);
    // initialize applies the same https rule as UpdaterSettings::read and returns its text, so a
    // bad endpoint stops the plugin when the application is built rather than at the first check.
    const Status refused = plugin.initialize(app, {{"endpoints", {"http://b.example/y"}}, {"pubkey", "k"}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, https_rule);
    // Settings without endpoints are accepted at initialisation; the missing endpoints only
    // surface when an updater is requested.
    ASSERT_TRUE(plugin.initialize(app, {{"pubkey", "k"}}).ok());
    EXPECT_EQ(plugin.build_updater(app).error().message, "Updater does not have any endpoints set.");
}

TEST(ReleaseManifest, PubDateIsRfc3339) {
    // Accepted forms include a lower-case t and z, a leap second of 60 on 29 February of a leap
    // year, a +14:00 offset and a one-digit fraction with a half-hour negative offset.
    for (const char* good : {"2024-05-01T12:30:00Z", "2024-02-29t23:59:60.123456z",
                             "1999-12-31T00:00:00+14:00", "2023-01-01T00:00:00.5-08:30"}) {
        EXPECT_TRUE(updater::check_rfc3339(good).ok()) << good;
    }
    // Each bad string breaks one rule: empty, date only, a space as separator, 29 February in a
    // non-leap year, hour 24, no offset, an empty fraction, an offset without its colon, a
    // one-digit month and trailing text.
    for (const char* bad : {"", "2024-05-01", "2024-05-01 12:30:00Z", "2023-02-29T00:00:00Z",
                            "2024-05-01T24:00:00Z", "2024-05-01T12:30:00", "2024-05-01T12:30:00.Z",
                            "2024-05-01T12:30:00+0200", "2024-5-01T12:30:00Z", "2024-05-01T12:30:00Z "}) {
        EXPECT_FALSE(updater::check_rfc3339(bad).ok()) << bad;
    }
}

// Builds a key file from the algorithm name and 40 bytes of 0x01, so the key id and key bytes are
// all 0x01 and match the key id that signature_file writes.
std::string key_file(std::string_view algorithm) {
    std::string bytes(algorithm);
    bytes += std::string(40, '\1');
    return "untrusted comment: minisign public key\n" + base64_encode(bytes) + "\n";
}

// The signature line is the algorithm and 72 bytes of 0x01, followed by the trusted comment line
// and a 64-byte global signature of 0x02 bytes. The comment line is a parameter so tests can break
// its prefix or its length.
std::string signature_file(std::string_view algorithm, std::string_view comment = "trusted comment: t") {
    std::string bytes(algorithm);
    bytes += std::string(72, '\1');
    return "untrusted comment: s\n" + base64_encode(bytes) + "\n" + std::string(comment) + "\n" +
           base64_encode(std::string(64, '\2')) + "\n";
}

TEST(Minisign, FileFormsAndTheirTexts) {
    // "Ed" is the only algorithm a key file may name; "ED" is refused for keys, though signatures
    // accept it below as the prehashed form.
    EXPECT_TRUE(updater::read_minisign_public_key(key_file("Ed")).ok());
    EXPECT_EQ(updater::read_minisign_public_key(key_file("ED")).error().message,
              "Unexpected signature algorithm");
    EXPECT_EQ(updater::read_minisign_public_key("untrusted comment: x\n").error().message,
              "Invalid encoding in minisign data");
    // The prefix "untrusted comment: minisign public key\n" is 39 characters, so substr(39) keeps
    // only the base64 line, and the file starts with a comment line lacking "untrusted ".
    EXPECT_EQ(updater::read_minisign_public_key("comment: x\n" + key_file("Ed").substr(39)).error().message,
              "Invalid encoding in minisign data");

    Result<updater::MinisignSignature> plain = updater::read_minisign_signature(signature_file("Ed"));
    ASSERT_TRUE(plain.ok());
    EXPECT_FALSE(plain->prehashed);
    EXPECT_EQ(plain->trusted_comment, "t");
    // "ED" reads as a prehashed signature, "Ed" as a plain one, and any other algorithm such as
    // "EC" is refused with its own text.
    EXPECT_TRUE(updater::read_minisign_signature(signature_file("ED")).value().prehashed);
    EXPECT_EQ(updater::read_minisign_signature(signature_file("EC")).error().message,
              "This signature algorithm is not supported by this implementation");
    EXPECT_EQ(updater::read_minisign_signature(signature_file("Ed", "comment: t")).error().message,
              "Invalid encoding in minisign data");

    // The key id decides before any signature is checked.
    updater::MinisignPublicKey key = updater::read_minisign_public_key(key_file("Ed")).value();
    // Both files carry a key id of 0x01 bytes, so flipping one bit of the key's id makes them
    // differ. The error names the key mismatch whatever the data and signature bytes are.
    key.key_id[0] ^= 1;
    const std::vector<std::uint8_t> data{1, 2, 3};
    EXPECT_EQ(updater::verify_minisign(key, *plain, data).error().message,
              "The signature was created with a different key than the one provided");
}

// Reads two hex digits at a time; a trailing odd digit is ignored because the loop needs both
// characters of a pair.
std::vector<std::uint8_t> from_hex(std::string_view hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

// Copies at most N bytes and leaves the rest zero, so a short hex string gives a zero-padded array
// rather than an error.
template <std::size_t N>
std::array<std::uint8_t, N> array_from_hex(std::string_view hex) {
    const std::vector<std::uint8_t> bytes = from_hex(hex);
    std::array<std::uint8_t, N> out{};
    std::copy_n(bytes.begin(), std::min(N, bytes.size()), out.begin());
    return out;
}

// The initializer list's spans are passed as one span of parts. This lets the verifier be tested
// on a message split into pieces without joining them first.
bool verify_parts(const updater::Ed25519PublicKey& key, const updater::Ed25519Signature& signature,
                  std::initializer_list<std::span<const std::uint8_t>> parts) {
    return updater::ed25519_verify(key, signature, std::span(parts.begin(), parts.size()));
}

TEST(Ed25519, Rfc8032VectorsWholeAndInParts) {
    // RFC 8032, 7.1, tests 1 and 2.
    const auto key1 = array_from_hex<32>("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    const auto signature1 = array_from_hex<64>(
        "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd2"
        "5bf5f0595bbe24655141438e7a100b");
    const auto key2 = array_from_hex<32>("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
    const auto signature2 = array_from_hex<64>(
        "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c38"
        "7b2eaeb4302aeeb00d291612bb0c00");
    const std::vector<std::uint8_t> message2{0x72};
    // An empty parts list verifies as the empty message of the first vector.
    EXPECT_TRUE(verify_parts(key1, signature1, {}));
    EXPECT_TRUE(verify_parts(key2, signature2, {message2}));
    // The message may come in parts, empty ones among them.
    EXPECT_TRUE(verify_parts(key2, signature2, {{}, message2, {}}));
    EXPECT_FALSE(verify_parts(key1, signature2, {message2}));
    // Sending the one-byte message twice makes a different message, so the valid signature no
    // longer matches.
    EXPECT_FALSE(verify_parts(key2, signature2, {message2, message2}));
    auto changed_r = signature2;
    // Byte 3 lies in R, the first 32 bytes of the signature, so the check on R is what fails.
    changed_r[3] ^= 0x10;
    EXPECT_FALSE(verify_parts(key2, changed_r, {message2}));
    // S + n verifies the same equation but is not reduced: refused.
    auto unreduced = signature1;
    const std::vector<std::uint8_t> n =
        from_hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
    unsigned carry = 0;
    // Adds n to S, the last 32 bytes, as little-endian numbers with a carry between bytes; the
    // carry out of the top byte is dropped.
    for (std::size_t i = 0; i < 32; ++i) {
        const unsigned sum = unreduced[32 + i] + n[i] + carry;
        unreduced[32 + i] = static_cast<std::uint8_t>(sum);
        carry = sum >> 8;
    }
    EXPECT_FALSE(verify_parts(key1, unreduced, {}));
    // An S of zero (the identity as [S]B) and an R of zeros are checked, not fatal.
    auto zero_s = signature1;
    std::fill(zero_s.begin() + 32, zero_s.end(), 0);
    // With S zeroed and then R zeroed as well, verification must return false rather than fail
    // inside the point arithmetic.
    EXPECT_FALSE(verify_parts(key1, zero_s, {}));
    std::fill(zero_s.begin(), zero_s.begin() + 32, 0);
    EXPECT_FALSE(verify_parts(key1, zero_s, {}));
}

// Keys that are no usable Ed25519 point are refused with a text, never by ending the process.
TEST(Ed25519, KeysThatAreNoUsablePointAreRefused) {
    // The table gives each key's expected text from check_ed25519_public_key, or "usable"; the
    // last key is the first RFC vector's key, which must pass.
    const std::string small = "it is a point of small order";
    const struct {
        std::string key;
        std::string outcome;
    } cases[] = {
        {"0100000000000000000000000000000000000000000000000000000000000000", small},  // the identity
        {"0000000000000000000000000000000000000000000000000000000000000000", small},  // order 4
        {"0000000000000000000000000000000000000000000000000000000000000080", small},
        {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", small},  // order 2
        {"c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a", small},  // order 8
        {"26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85", small},
        {"0200000000000000000000000000000000000000000000000000000000000000",
         "it is not a point on the curve"},
        {"0100000000000000000000000000000000000000000000000000000000000080",
         "its x coordinate is not reduced"},
        {"edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
         "its y coordinate is not reduced"},
        {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "usable"},
    };
    // An all-zero signature with every key, the usable one included, must give false. This checks
    // that a refused key, too, only makes verification fail.
    const updater::Ed25519Signature signature{};
    for (const auto& c : cases) {
        const auto key = array_from_hex<32>(c.key);
        const Status usable = updater::check_ed25519_public_key(key);
        // Status converts to true when it holds no error, so usable keys print as "usable" and
        // others as their refusal text.
        EXPECT_EQ(usable ? "usable" : usable.error().message, c.outcome) << c.key;
        EXPECT_FALSE(verify_parts(key, signature, {})) << c.key;
    }

    // A minisign key file that holds such a point stops the application's start with the plugin's text.
    for (const char fill : {'\0', '\1'}) {
        // The 42 bytes are the algorithm, an 8-byte key id of 0x07, then 32 key bytes starting
        // with fill. Fill 0 gives the all-zero key and fill 1 the key whose only non-zero byte is
        // 1, both listed as small order above.
        const std::string key_bytes = "Ed" + std::string(8, '\7') + fill + std::string(31, '\0');
        const std::string key_text =
            "untrusted comment: minisign public key\n" + base64_encode(key_bytes) + "\n";
        AppBuilder builder;
        builder.plugin(std::make_unique<UpdaterPlugin>());
        Context context = testing::make_context();
        // The pubkey setting holds the whole key file, base64 encoded again, which is how the
        // plugin reads it.
        context.plugin_config["updater"] = {{"endpoints", {"https://r.example/latest.json"}},
                                            {"pubkey", base64_encode(key_text)}};
        const Result<App> app = std::move(builder).build(
            std::move(context),
            std::make_unique<testing::FakeBackend>(std::make_shared<testing::FakeWorld>()));
        // The build must fail with the plugin's text, so the key is checked at initialisation and
        // not first at download.
        ASSERT_FALSE(app.ok());
        EXPECT_EQ(
            app.error().message,
            "plugin updater failed to initialise: the configured `pubkey` holds no usable Ed25519 public "
            "key: it is a point of small order");
    }
}

TEST(Minisign, TrustedCommentsAreBounded) {
    // A comment of exactly max_trusted_comment_size characters is accepted and one character more
    // is refused, so the bound is inclusive.
    const std::string longest(updater::max_trusted_comment_size, 'c');
    EXPECT_TRUE(updater::read_minisign_signature(signature_file("ED", "trusted comment: " + longest)).ok());
    EXPECT_EQ(updater::read_minisign_signature(signature_file("ED", "trusted comment: " + longest + "c"))
                  .error()
                  .message,
              "Invalid encoding in minisign data");
    // A far longer comment under the plain algorithm gives the same text, so the bound holds for
    // both signature forms.
    EXPECT_EQ(
        updater::read_minisign_signature(signature_file("Ed", "trusted comment: " + std::string(70'000, 'c')))
            .error()
            .message,
        "Invalid encoding in minisign data");
}

TEST(StallWatch, GivesUpOnLessThanAByteASecondOverTheLimit) {
    using namespace std::chrono_literals;
    // The watch takes explicit times, so the test drives its clock by hand instead of waiting.
    const auto start = updater::StallWatch::Clock::now();
    updater::StallWatch watch(10s, start);
    // With no bytes yet, remaining counts down from the 10-second limit: 4 seconds in, 6 are left.
    EXPECT_EQ(watch.remaining(start + 4s), 6s);
    // Nine bytes within the ten seconds are too few, however they are spread.
    watch.arrived(5, start + 4s);
    watch.arrived(4, start + 9s);
    // Five bytes at 4 s and four at 9 s make 9, short of 1 byte a second over 10 seconds, so at 10
    // s nothing remains and the transfer is given up.
    EXPECT_EQ(watch.remaining(start + 10s), 0s);
    // Ten bytes start a new window.
    updater::StallWatch fed(10s, start);
    fed.arrived(9, start + 2s);
    fed.arrived(1, start + 9s);
    // The tenth byte arrives at 9 s and opens a new window there, so at 10 s there are 10 - 1 = 9
    // seconds left.
    EXPECT_EQ(fed.remaining(start + 10s), 9s);
    // The text names the limit in seconds, matching the 2-second form the Windows test expects.
    EXPECT_EQ(fed.text(), "the transfer moved less than 1 byte a second over the last 10 seconds");
}

TEST(InstallerHandOff, PackageKindByFirstBytes) {
    using updater::PackageKind;
    // The kind comes from leading bytes alone. A signature cut short by even one byte gives
    // Unknown, and a zip may start with the "PK00" marker as long as a full local header signature
    // follows it.
    const struct {
        std::vector<std::uint8_t> bytes;
        PackageKind kind;
    } cases[] = {
        {{0x50, 0x4B, 0x03, 0x04, 0}, PackageKind::Zip},
        {{0x50, 0x4B, 0x05, 0x06}, PackageKind::Zip},
        {{0x50, 0x4B, 0x07, 0x08}, PackageKind::Zip},
        {{0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04}, PackageKind::Zip},
        {{0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03}, PackageKind::Unknown},
        {{'M', 'Z'}, PackageKind::Nsis},
        {{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1}, PackageKind::Msi},
        {{0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A}, PackageKind::Unknown},
        {{'M'}, PackageKind::Unknown},
        {{}, PackageKind::Unknown},
    };
    // The byte count printed on failure tells the cases apart, since two cases never share a
    // length within one kind.
    for (const auto& c : cases) {
        EXPECT_EQ(updater::package_kind(c.bytes), c.kind) << c.bytes.size();
    }
}

// Each argument is quoted two ways. In the NSIS form, arguments that are empty, contain a space or
// tab, or start with '/' are wrapped in quotes, and backslashes before a quote or the closing
// quote are doubled. In the MSI form, every quote is doubled again for the LAUNCHAPPARGS property.
TEST(InstallerHandOff, QuotingTables) {
    const struct {
        std::string argument;
        std::string nsis;
        std::string msi;
    } cases[] = {
        {"", R"("")", R"("""")"},
        {"plain", "plain", "plain"},
        {"two words", R"("two words")", R"(""two words"")"},
        {"tab\there", "\"tab\there\"", "tab\there"},
        {"/flag", R"("/flag")", "/flag"},
        {R"(say "hi")", R"("say \"hi\"")", R"(""say """"hi"""""")"},
        {R"(a"b)", R"(a\"b)", R"(""a""""b"")"},
        {"-x=y", "-x=y", "-x=y"},
        {"-x=a b", R"("-x=a b")", R"(-x=""a b"")"},
        {"-x a=b c", R"("-x a=b c")", R"(-x a=""b c"")"},
        {"x=a b", R"("x=a b")", R"(""x=a b"")"},
        {R"(C:\dir\)", R"(C:\dir\)", R"(C:\dir\)"},
        {R"(C:\my dir\)", R"("C:\my dir\\")", R"(""C:\my dir\"")"},
        {R"(a\"b)", R"(a\\\"b)", R"(""a\""""b"")"},
        {R"(a\\b)", R"(a\\b)", R"(a\\b)"},
    };
    // "-x=a b" shows the MSI rule for options: only the value after '=' is quoted, while "x=a b"
    // without the dash is quoted whole.
    for (const auto& c : cases) {
        EXPECT_EQ(updater::quote_nsis_argument(c.argument), c.nsis) << c.argument;
        EXPECT_EQ(updater::quote_msi_property_argument(c.argument), c.msi) << c.argument;
    }
}

// Passive adds /P and /R and Quiet adds /S and /R, while BasicUi adds neither switch. The
// application's arguments follow /ARGS and the installer arguments come last.
TEST(InstallerHandOff, ArgumentLists) {
    using updater::join_parameters;
    const std::vector<std::string> none;
    EXPECT_EQ(join_parameters(updater::nsis_arguments(InstallMode::Passive, none, none)),
              "/P /UPDATE /R /ARGS");
    EXPECT_EQ(
        join_parameters(updater::nsis_arguments(InstallMode::Quiet, {"--server=x", "a b"}, {"/D=C:\\x"})),
        R"(/S /UPDATE /R /ARGS --server=x "a b" /D=C:\x)");
    EXPECT_EQ(join_parameters(updater::nsis_arguments(InstallMode::BasicUi, {""}, none)),
              R"(/UPDATE /ARGS "")");

    // For MSI the package path is always quoted, the mode picks /passive, /quiet or /qb+, and
    // installer arguments come before AUTOLAUNCHAPP. The application's arguments form one quoted
    // LAUNCHAPPARGS value, empty when there are none.
    EXPECT_EQ(
        join_parameters(updater::msi_arguments(R"(C:\t\Quibly Vell.msi)", InstallMode::Passive, none, none)),
        R"(/i "C:\t\Quibly Vell.msi" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="")");
    EXPECT_EQ(
        join_parameters(updater::msi_arguments("p.msi", InstallMode::Quiet, {"-x=a b", "c"}, {"EXTRA=1"})),
        R"(/i "p.msi" /quiet /promptrestart EXTRA=1 AUTOLAUNCHAPP=True LAUNCHAPPARGS="-x=""a b"" c")");
    EXPECT_EQ(join_parameters(updater::msi_arguments("p.msi", InstallMode::BasicUi, none, none)),
              R"(/i "p.msi" /qb+ /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="")");

    // With a system root the program is its System32\msiexec.exe; without one it is the bare name,
    // left to the search path.
    EXPECT_EQ(updater::msiexec_program(std::string(R"(C:\windows)")), R"(C:\windows\System32\msiexec.exe)");
    EXPECT_EQ(updater::msiexec_program(std::nullopt), "msiexec.exe");
}

// The failure codes in the table get fixed texts, codes 27 and 31 sharing one and 28 to 30
// another. Codes 2, 3, 5, 8 and 11 take the system's text through the passed function, and any
// other code gets the generic "failed with code" text.
TEST(InstallerHandOff, ShellExecuteResultTexts) {
    const auto os_text = [](int code) { return "system text " + std::to_string(code); };
    const std::pair<std::intptr_t, std::string> cases[] = {
        {0, "the system is out of memory or resources"},
        {2, "system text 2"},
        {3, "system text 3"},
        {5, "system text 5"},
        {8, "system text 8"},
        {11, "system text 11"},
        {26, "a sharing violation occurred"},
        {27, "no application is associated with the installer"},
        {31, "no application is associated with the installer"},
        {28, "the DDE transaction failed"},
        {29, "the DDE transaction failed"},
        {30, "the DDE transaction failed"},
        {32, "the specified DLL was not found"},
        {1, "ShellExecuteW failed with code 1"},
        {4, "ShellExecuteW failed with code 4"},
    };
    for (const auto& [result, text] : cases) {
        EXPECT_EQ(updater::shell_execute_failure_text(result, os_text), text) << result;
    }
}

// A zip archive built entry by entry: stored or deflated, names as given.
class ZipWriter {
  public:
    // Writes one local header with the name and data into body_ and the matching central directory
    // entry into directory_. Entries stay in the order added, and each directory entry records
    // where its local header starts.
    void add(const std::string& name, const std::string& content, bool deflated) {
        std::string packed = content;
        if (deflated) {
            z_stream stream{};
            // A negative window size makes raw deflate output with no zlib header or trailer,
            // which is the form a zip entry's data takes.
            deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
            // deflateBound sizes the buffer so that the single Z_FINISH call can always finish;
            // total_out then trims it to the real length.
            packed.resize(deflateBound(&stream, static_cast<uLong>(content.size())));
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
            stream.avail_in = static_cast<uInt>(content.size());
            stream.next_out = reinterpret_cast<Bytef*>(packed.data());
            stream.avail_out = static_cast<uInt>(packed.size());
            deflate(&stream, Z_FINISH);
            packed.resize(stream.total_out);
            deflateEnd(&stream);
        }
        // The CRC is taken over the unpacked content, not over the deflated bytes.
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
        const std::uint16_t method = deflated ? 8 : 0;
        // The offset is read before the header is written, so it points at this entry's own local
        // header.
        const auto offset = static_cast<std::uint32_t>(body_.size());
        put32(body_, 0x04034b50);
        // Version 20, no flags, the method, and a zero time and date; the sizes and name length
        // follow, with an empty extra field.
        put16(body_, 20), put16(body_, 0), put16(body_, method), put32(body_, 0);
        put32(body_, crc), put32(body_, static_cast<std::uint32_t>(packed.size()));
        put32(body_, static_cast<std::uint32_t>(content.size()));
        put16(body_, static_cast<std::uint16_t>(name.size())), put16(body_, 0);
        body_ += name + packed;
        put32(directory_, 0x02014b50);
        // After the two version fields, flags and method, the fields match the local header.
        // Comment length, disk, attributes and the local header offset close the entry.
        put16(directory_, 20), put16(directory_, 20), put16(directory_, 0), put16(directory_, method);
        put32(directory_, 0), put32(directory_, crc),
            put32(directory_, static_cast<std::uint32_t>(packed.size()));
        put32(directory_, static_cast<std::uint32_t>(content.size()));
        put16(directory_, static_cast<std::uint16_t>(name.size())), put16(directory_, 0),
            put16(directory_, 0);
        put16(directory_, 0), put16(directory_, 0), put32(directory_, 0), put32(directory_, offset);
        directory_ += name;
        ++count_;
    }

    // What the end record claims, where it differs from the archive.
    struct EndRecord {
        // An empty optional keeps the true value, so each case overrides only the field it
        // damages.
        std::optional<std::uint16_t> count;
        std::optional<std::uint32_t> directory_start;
        bool zip64_locator = false;  // a ZIP64 end-record locator before the end record
    };

    std::vector<std::uint8_t> bytes() const { return bytes(EndRecord{}); }

    // Joins entries and directory, then appends the end record. The record's counts and directory
    // start default to the true values unless the EndRecord overrides them.
    std::vector<std::uint8_t> bytes(const EndRecord& end) const {
        std::string out = body_ + directory_;
        if (end.zip64_locator) {
            // The 20-byte locator is placed between the directory and the end record and points at
            // its own offset. The reader need only notice that it is there.
            put32(out, 0x07064b50), put32(out, 0), put32(out, static_cast<std::uint32_t>(out.size())),
                put32(out, 0), put32(out, 1);
        }
        const std::uint16_t count = end.count.value_or(count_);
        // The entry count is written twice, as this disk's count and as the total, followed by the
        // directory's size and start and an empty comment.
        put32(out, 0x06054b50), put16(out, 0), put16(out, 0), put16(out, count), put16(out, count);
        put32(out, static_cast<std::uint32_t>(directory_.size())),
            put32(out, end.directory_start.value_or(static_cast<std::uint32_t>(body_.size())));
        put16(out, 0);
        return std::vector<std::uint8_t>(out.begin(), out.end());
    }

    // Where the central directory starts in bytes().
    std::size_t directory_start() const { return body_.size(); }

  private:
    // Fields are little-endian, low byte first, as in the zip format.
    static void put16(std::string& out, std::uint16_t v) {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>(v >> 8);
    }
    static void put32(std::string& out, std::uint32_t v) {
        put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
        put16(out, static_cast<std::uint16_t>(v >> 16));
    }
    std::string body_;
    std::string directory_;
    // The count is 16 bits wide, as in the end record, so at most 65,535 entries can be written.
    std::uint16_t count_ = 0;
};

class ZipFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        // A random suffix gives each test its own folder under the temporary directory, so
        // repeated or parallel runs do not see each other's files.
        root_ =
            std::filesystem::temp_directory_path() / ("zip-test-" + std::to_string(std::random_device{}()));
        folder_ = root_ / "unpacked";
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    // Lists every regular file under root_, not just under the unpacked folder, so an entry that
    // escapes the folder would still appear. The names are sorted so the list compares equal
    // regardless of walk order.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root_)) {
            if (entry.is_regular_file()) {
                names.push_back(std::filesystem::relative(entry.path(), root_).generic_string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path root_;
    std::filesystem::path folder_;
};

// Only top-level files are written: the "docs/" folder entry and the nested "docs/inner.exe" are
// skipped. Both stored and deflated entries are unpacked, including a deflated empty entry that
// becomes an empty file.
TEST_F(ZipFolder, UnpacksTopLevelEntries) {
    ZipWriter zip;
    zip.add("setup.exe", "MZ installer", true);
    zip.add("notes.txt", std::string(5000, 'n'), false);
    zip.add("docs/", "", false);
    zip.add("docs/inner.exe", "MZ inner", true);
    zip.add("empty.txt", "", true);
    const Status unpacked = updater::unpack_zip(zip.bytes(), folder_, 1 << 20);
    ASSERT_TRUE(unpacked.ok()) << unpacked.error().message;
    EXPECT_EQ(files(),
              (std::vector<std::string>{"unpacked/empty.txt", "unpacked/notes.txt", "unpacked/setup.exe"}));
    std::ifstream in(folder_ / "setup.exe", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "MZ installer");
}

TEST_F(ZipFolder, RefusesEntriesOutsideTheFolderAndDamage) {
    // Each name escapes the folder or names a drive, root, stream or dot path. Every one must be
    // refused with its name in the text.
    for (const std::string name :
         {"../evil.exe", "/abs.exe", "\\abs.exe", "C:evil.exe", "C:\\evil.exe", "a/../../evil.exe",
          "a\\..\\..\\evil.exe", "..", "./x.exe", "x.exe:stream"}) {
        ZipWriter zip;
        zip.add("fine.exe", "MZ", false);
        zip.add(name, "MZ evil", false);
        const Status unpacked = updater::unpack_zip(zip.bytes(), folder_, 1 << 20);
        ASSERT_FALSE(unpacked.ok()) << name;
        EXPECT_EQ(unpacked.error().message,
                  "the zip entry `" + name + "` would be written outside its folder");
        // The harmless entry comes first yet is not written either, so names are checked before
        // any file is written.
        EXPECT_TRUE(files().empty()) << name;
    }
    ZipWriter big;
    big.add("big.exe", std::string(2000, 'x'), true);
    // 2000 unpacked bytes against a limit of 1000 are refused, and the text gives the limit.
    EXPECT_EQ(updater::unpack_zip(big.bytes(), folder_, 1000).error().message,
              "the zip archive unpacks to more than 1000 bytes");
    std::vector<std::uint8_t> damaged = big.bytes();
    // The local header is 30 bytes and the name 7, so byte 40 lies inside the deflated data; the
    // result is only required to be an error.
    damaged[40] ^= 0xFF;
    EXPECT_FALSE(updater::unpack_zip(damaged, folder_, 1 << 20).ok());
    // A file that cannot be written gives the system's reason.
    ZipWriter small;
    small.add("setup.exe", "MZ", false);
    // Writing into a folder that does not exist fails, and the text carries the entry name, the
    // folder and the system's reason.
    EXPECT_EQ(
        updater::unpack_zip(small.bytes(), root_ / "missing", 1 << 20).error().message,
        "could not write `setup.exe` into " + (root_ / "missing").string() + ": No such file or directory");
    // The first 30 bytes hold only part of the first entry, so the search for the end record finds
    // nothing.
    const std::vector<std::uint8_t> cut(damaged.begin(), damaged.begin() + 30);
    EXPECT_EQ(updater::unpack_zip(cut, folder_, 1 << 20).error().message,
              "the zip archive is damaged: no end of central directory record");
}

TEST_F(ZipFolder, EndRecordZip64AndEntryCounts) {
    ZipWriter two;
    two.add("setup.exe", "MZ", false);
    two.add("notes.txt", "n", false);
    const auto claiming = [](std::uint16_t count) {
        ZipWriter::EndRecord end;
        end.count = count;
        return end;
    };
    const auto directory_at = [](std::uint32_t start) {
        ZipWriter::EndRecord end;
        end.directory_start = start;
        return end;
    };
    ZipWriter::EndRecord located;
    located.zip64_locator = true;
    std::vector<std::uint8_t> huge_entry = two.bytes();
    for (std::size_t i = 0; i < 4; ++i) {
        // Bytes 24 to 27 of the first directory entry hold its unpacked size; all 0xFF there must
        // be read as the ZIP64 marker and refused.
        huge_entry[two.directory_start() + 24 + i] = 0xFF;  // the first entry's size: "in a ZIP64 record"
    }
    const std::string zip64 = "the zip archive uses ZIP64 extensions, which are not supported";
    // One archive per case, with one expected text each: "unpacked" for the true archive and a
    // distinct error for each wrong count, ZIP64 mark or directory start.
    const struct {
        std::string name;
        std::vector<std::uint8_t> archive;
        std::string outcome;
    } cases[] = {
        {"counts match", two.bytes(), "unpacked"},
        {"claims none", two.bytes(claiming(0)),
         "the zip archive is damaged: the central directory holds more than the 0 entries that its end "
         "record "
         "counts"},
        {"claims one", two.bytes(claiming(1)),
         "the zip archive is damaged: the central directory holds more than the 1 entries that its end "
         "record "
         "counts"},
        {"claims three", two.bytes(claiming(3)),
         "the zip archive is damaged: the central directory holds fewer entries than its end record counts"},
        {"ZIP64 locator", two.bytes(located), zip64},
        {"ZIP64 directory offset", two.bytes(directory_at(0xFFFFFFFF)), zip64},
        {"ZIP64 entry size", huge_entry, zip64},
        {"directory outside", two.bytes(directory_at(0x7FFFFFFF)),
         "the zip archive is damaged: the central directory lies outside the archive"},
    };
    for (const auto& c : cases) {
        // The folder is emptied for each case, so files from one case never affect the next.
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        const Status unpacked = updater::unpack_zip(c.archive, folder_, 1 << 20);
        EXPECT_EQ(unpacked ? "unpacked" : unpacked.error().message, c.outcome) << c.name;
    }

    // 65,535 entries fit the end record's count without ZIP64.
    ZipWriter full;
    full.add("setup.exe", "MZ", false);
    // One top-level file plus 65,534 nested entries make 65,535, the most a 16-bit count holds, so
    // no ZIP64 record is needed.
    for (int i = 1; i < 0xFFFF; ++i) {
        full.add("d/" + std::to_string(i), "", false);
    }
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    const Status unpacked = updater::unpack_zip(full.bytes(), folder_, 1 << 20);
    ASSERT_TRUE(unpacked.ok()) << unpacked.error().message;
    // Only setup.exe is written, since the other entries all sit under "d/" and are not at top
    // level.
    EXPECT_EQ(files(), std::vector<std::string>{"unpacked/setup.exe"});
}

// Each name starts with "../" so it is refused, and the refusal text shows how the name is
// printed.
TEST_F(ZipFolder, EntryNamesAreShownEscaped) {
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"../\x1b[2Jevil\n.exe", "../\\u{1b}[2Jevil\\u{a}.exe"},
        {"../\x7f\xc2\x9b.exe", "../\\u{7f}\\u{9b}.exe"},
        {"../\xff\xfe.exe", "../\\xff\\xfe.exe"},
        {"../caf\xc3\xa9.exe", "../caf\xc3\xa9.exe"},
    };
    for (const auto& c : cases) {
        ZipWriter zip;
        zip.add(c.name, "MZ", false);
        EXPECT_EQ(updater::unpack_zip(zip.bytes(), folder_, 1 << 20).error().message,
                  "the zip entry `" + c.shown + "` would be written outside its folder");
    }
}

}  // namespace
}  // namespace fw
