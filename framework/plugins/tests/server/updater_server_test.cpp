// The update plugin against a real HTTPS server (update_server.py) with packages signed by the minisign tool.

#include <gtest/gtest.h>

#include <cstdlib>

#include "update_fixture.hpp"

namespace fw {
namespace {

using testing::publish;
using testing::trusting;
using testing::UpdaterApp;
using testing::UpdateServer;

// Runs one whole check on a new app and reduces it to one comparable string: a build failure, a
// check error, "no update", or the version found with its download URL.
std::string check_outcome(const UpdateServer& server, const std::vector<std::string>& endpoints) {
    // A new UpdaterApp for every call, on its own FakeWorld, so nothing from an earlier check
    // carries over. Its app version is 2.3.2.
    UpdaterApp app(server.settings(endpoints), trusting(server));
    Result<Updater> updater = app.plugin->build_updater(app.handle());
    if (!updater) {
        return "build: " + updater.error().message;
    }
    Result<std::optional<Update>> found = updater->check();
    if (!found) {
        return "error: " + found.error().message;
    }
    if (!*found) {
        return "no update";
    }
    return "update " + (*found)->version + " from " + (*found)->download_url;
}

// Writes manifests into the served folder and fetches them over HTTPS. Each case lists endpoints
// in the order they are tried, together with the outcome expected.
TEST(UpdaterCheck, ManifestsEndpointsAndTheirTexts) {
    UpdateServer server;
    const std::string package = server.https("package.bin");
    const std::string signature = publish(server, "package.bin", "package bytes");
    // Writes json under name and returns its HTTPS URL, so every endpoint is known before the case
    // table.
    auto manifest = [&](const std::string& name, nlohmann::json json) {
        UpdateServer::write(server.www(name), json.dump());
        return server.https(name);
    };
    // The leading "v" is dropped: the outcome reports 2.3.3. A date with fractional seconds and an
    // offset is accepted.
    const std::string newer = manifest("newer.json", {{"version", "v2.3.3"},
                                                      {"notes", "fixes"},
                                                      {"pub_date", "2024-05-01T12:30:00.25+02:00"},
                                                      {"url", package},
                                                      {"signature", signature}});
    // Equal to the running 2.3.2, which is not newer.
    const std::string same =
        manifest("same.json", {{"version", "2.3.2"}, {"url", package}, {"signature", signature}});
    // The signature "x" is not looked at during a check, so an older release with a bad signature
    // still ends in "no update" rather than an error.
    const std::string older =
        manifest("older.json", {{"version", "2.3.1"}, {"url", package}, {"signature", "x"}});
    // 2.3.2-rc.1 ranks below 2.3.2 because it is a prerelease, so it is not an update.
    const std::string prerelease =
        manifest("pre.json", {{"version", "2.3.2-rc.1"}, {"url", package}, {"signature", signature}});
    // Without "version" the "name" field is read. Both leading v's go, giving "3.0.0+b.1" with its
    // build part kept.
    const std::string named =
        manifest("named.json", {{"name", "vv3.0.0+b.1"}, {"url", package}, {"signature", "x"}});
    // The linux-x86_64 entry wins over the top-level url and signature, which point to an
    // unreachable host, and the nsis entry is ignored on this target.
    const std::string platforms =
        manifest("platforms.json",
                 {{"version", "2.4.0"},
                  {"url", "https://elsewhere.invalid/top"},
                  {"signature", "top"},
                  {"platforms",
                   {{"windows-x86_64-nsis", {{"url", "https://elsewhere.invalid/nsis"}, {"signature", "n"}}},
                    {"linux-x86_64", {{"url", package}, {"signature", signature}}}}}});
    // A key with an -msi suffix does not count: the only fallback looked up is exactly
    // "linux-x86_64", and the error quotes that list.
    const std::string msi_only =
        manifest("msi-only.json",
                 {{"version", "2.4.0"},
                  {"platforms", {{"linux-x86_64-msi", {{"url", package}, {"signature", signature}}}}}});
    const std::string no_url = manifest("no-url.json", {{"version", "2.4.0"}, {"signature", signature}});
    const std::string no_signature = manifest("no-signature.json", {{"version", "2.4.0"}, {"url", package}});
    const std::string bad_date = manifest(
        "bad-date.json",
        {{"version", "2.4.0"}, {"pub_date", "2024-13-01 12:00"}, {"url", package}, {"signature", signature}});
    const std::string no_version = manifest("no-version.json", {{"url", package}, {"signature", signature}});
    const std::string bad_version =
        manifest("bad-version.json", {{"version", "2.4"}, {"url", package}, {"signature", signature}});
    const std::string number_version =
        manifest("number.json", {{"version", 3}, {"url", package}, {"signature", "x"}});
    // An HTML body, so the first byte '<' fails JSON parsing.
    UpdateServer::write(server.www("not-json.json"), "<html>no JSON</html>");
    const std::string not_json = server.https("not-json.json");
    // One million opening brackets then as many closing ones. Parsing stops at depth 32 instead of
    // descending through them.
    UpdateServer::write(server.www("deep.json"), std::string(1'000'000, '[') + std::string(1'000'000, ']'));
    const std::string deep = server.https("deep.json");
    // Port 1 on localhost, where the request is expected to get no response at all.
    const std::string refused = "https://localhost:1/nothing.json";

    // A 204 ends the check with "no update" even though a newer manifest follows. A 404 alone is
    // an error, but after a 500 the next endpoint is tried. A redirect is followed to the
    // manifest.
    const struct {
        std::vector<std::string> endpoints;
        std::string outcome;
    } cases[] = {
        {{newer}, "update 2.3.3 from " + package},
        {{same}, "no update"},
        {{older}, "no update"},
        {{prerelease}, "no update"},
        {{named}, "update 3.0.0+b.1 from " + package},
        {{platforms}, "update 2.4.0 from " + package},
        {{msi_only},
         "error: None of the fallback platforms `[\"linux-x86_64\"]` were found in the response `platforms` "
         "object"},
        {{server.https("status/204"), newer}, "no update"},
        {{server.https("status/404")}, "error: Could not fetch a valid release JSON from the remote"},
        {{server.https("status/500"), newer}, "update 2.3.3 from " + package},
        {{server.https("redirect/newer.json")}, "update 2.3.3 from " + package},
        {{no_url}, "error: the `url` field was not set on the updater response"},
        {{no_signature}, "error: the `signature` field was not set on the updater response"},
        {{bad_date}, "error: invalid `pub_date`: \"2024-13-01 12:00\" is no RFC 3339 date-time"},
        {{no_version}, "error: missing field `version`"},
        {{bad_version}, "error: invalid semantic version \"2.4\": expected major.minor.patch"},
        {{number_version}, "error: invalid type: integer `3`, expected a string"},
        // A manifest error is remembered, and forgotten by a later manifest that fits.
        {{no_url, newer}, "update 2.3.3 from " + package},
        {{newer, no_url}, "update 2.3.3 from " + package},
        {{no_url, server.https("status/404")}, "error: the `url` field was not set on the updater response"},
        // A body that is no JSON ends the check at once: the next endpoint is not asked.
        {{not_json, newer},
         "error: error decoding response body: [json.exception.parse_error.101] parse error at "
         "line 1, column 1: syntax error while parsing value - invalid literal; last read: '<'"},
        // A deeply nested body is refused while it is parsed, like one that is no JSON.
        {{deep, newer},
         "error: error decoding response body: the release JSON is nested deeper than 32 levels"},
    };
    // The first endpoint labels a failing case.
    for (const auto& c : cases) {
        EXPECT_EQ(check_outcome(server, c.endpoints), c.outcome) << c.endpoints.front();
    }

    // No response: the client's text is remembered and given when no later endpoint has a manifest.
    const std::string unreachable = check_outcome(server, {refused, server.https("status/404")});
    // Only the prefix is compared, because the reason after it comes from the HTTP client and
    // varies.
    EXPECT_TRUE(
        unreachable.starts_with("error: error sending request for url (https://localhost:1/nothing.json): "))
        << unreachable;
    // A connection failure is not final: a later endpoint with a fitting manifest still gives the
    // update.
    EXPECT_EQ(check_outcome(server, {refused, newer}), "update 2.3.3 from " + package);
    // A redirect that leads nowhere is no response either.
    const std::string redirected = server.https("redirect/" + refused);
    // A redirect to the unreachable address fails like a direct connection failure and names the
    // redirecting URL.
    const std::string lost = check_outcome(server, {redirected, server.https("status/404")});
    EXPECT_TRUE(lost.starts_with("error: error sending request for url (" + redirected + "): ")) << lost;

    // The certificate is checked: without the test authority the server is not trusted.
    UpdaterApp untrusting(server.settings({newer}), UpdaterOptions{});
    // Default options carry no trusted_ca_file, so the server's test certificate is unknown to the
    // client.
    Result<std::optional<Update>> refused_tls =
        untrusting.plugin->build_updater(untrusting.handle())->check();
    ASSERT_FALSE(refused_tls.ok());
    // Only the word "certificate" is required, since the rest of the text comes from the TLS
    // layer.
    EXPECT_NE(refused_tls.error().message.find("certificate"), std::string::npos)
        << refused_tls.error().message;
}

// The endpoint mixes percent-encoded and literal placeholders, and the two forms are replaced
// alike. {{target}} becomes linux, {{arch}} x86_64, {{current_version}} 2.3.2 in both path and
// query, and {{bundle_type}} unknown, which is the path the manifest was written to.
TEST(UpdaterCheck, PlaceholdersAndHeaders) {
    UpdateServer server;
    const std::string signature = publish(server, "p.bin", "p");
    UpdateServer::write(
        server.www("linux/x86_64/2.3.2/unknown.json"),
        nlohmann::json{{"version", "2.5.0"}, {"url", server.https("p.bin")}, {"signature", signature}}
            .dump());
    const std::string endpoint = server.https(
        "%7B%7Btarget%7D%7D/{{arch}}/{{current_version}}/{{bundle_type}}.json?v={{current_version}}");
    UpdaterApp app(server.settings({endpoint}), trusting(server));
    // The request log grows over the whole program, so only entries past this count belong to this
    // check.
    const std::size_t before = server.requests().size();
    Result<std::optional<Update>> found = app.plugin->build_updater(app.handle())->check();
    ASSERT_TRUE(found.ok()) << found.error().message;
    ASSERT_TRUE(found->has_value());
    ASSERT_TRUE((*found)->download().ok());
    const std::vector<std::string> requests = server.requests();
    // Exactly two requests: the manifest, then the package, with nothing repeated.
    ASSERT_EQ(requests.size(), before + 2);
    // Each log line has the path, then application/json for the manifest or
    // application/octet-stream for the package, then fw-updater/ with the app's version.
    EXPECT_EQ(requests[before], "/linux/x86_64/2.3.2/unknown.json?v=2.3.2 application/json fw-updater/2.3.2");
    EXPECT_EQ(requests[before + 1], "/p.bin application/octet-stream fw-updater/2.3.2");
}

// Checks an update announced as `version` for the package and signature given, and downloads it.
std::string download_outcome(const UpdateServer& server, const std::string& version, const std::string& url,
                             const std::string& signature, const std::string& pubkey = "") {
    // The endpoint is always m.json. The test key is swapped out only when a pubkey is given.
    nlohmann::json settings = server.settings({server.https("m.json")});
    if (!pubkey.empty()) {
        settings["pubkey"] = pubkey;
    }
    // m.json is rewritten on each call, and the new app built below fetches this content.
    UpdateServer::write(server.www("m.json"),
                        nlohmann::json{{"version", version}, {"url", url}, {"signature", signature}}.dump());
    UpdaterApp app(settings, trusting(server));
    Result<std::optional<Update>> found = app.plugin->build_updater(app.handle())->check();
    // A failed check and a check with nothing newer both give "no update". Since 2.4.0 is above
    // 2.3.2, the cases here expect an update to be found.
    if (!found || !*found) {
        return "no update";
    }
    Result<std::vector<std::uint8_t>> bytes = (*found)->download();
    if (!bytes) {
        return bytes.error().message;
    }
    // The bytes become text so that each outcome compares as one string.
    return "bytes " + std::string(bytes->begin(), bytes->end());
}

// Publishes packages with several kinds of minisign signature, then downloads each through a check
// and compares the verification outcome or its error text.
TEST(UpdaterDownload, SignatureCheckAndItsTexts) {
    UpdateServer server;
    const std::string good = publish(server, "good.bin", "good package");
    // legacy adds -l, so this signature is of the non-prehashed kind, and it is accepted like the
    // default one.
    const std::string legacy = publish(server, "legacy.bin", "legacy package", "timestamp:1", true);
    // The trusted comment names version v2.4.0, which must match the announced v2.4.0 for the
    // download to pass.
    const std::string bound =
        publish(server, "bound.bin", "bound package", "timestamp:1\tversion:v2.4.0\tfile:x");
    // Two version entries: the mismatch text names 2.3.9, so the first one is compared even though
    // 2.4.0 follows.
    const std::string other_version =
        publish(server, "other.bin", "other", "file:x\tversion:2.3.9\tversion:2.4.0");
    // "2.4" is not read as 2.4.0: the text names 2.4 as a different version.
    const std::string odd_version = publish(server, "odd.bin", "odd", "version:2.4");
    const std::string spaced = publish(server, "with space.bin", "spaced package");

    // Tampered bytes: the signature of "good package" over other bytes.
    UpdateServer::write(server.www("tampered.bin"), "good packagE");
    // A tampered trusted comment: the file's own signature line with a changed comment.
    std::string minisig = UpdateServer::read(server.www("good.bin.minisig"));
    // 18 is the length of "\ntrusted comment: ", so the insert lands at the start of the comment's
    // text.
    const std::size_t comment = minisig.find("\ntrusted comment: ");
    // The inserted version matches the announced one, so only the global signature over the
    // comment can catch the change, and it fails.
    minisig.insert(comment + 18, "version:2.4.0\t");
    const std::string tampered_comment = base64_encode(minisig);

    // A key of another pair.
    const std::filesystem::path other_key = server.folder() / "other";
    std::filesystem::create_directories(other_key);
    // -W writes the secret key without a password, so no prompt waits on the input from /dev/null.
    const std::string generate =
        "cd '" + other_key.string() + "' && minisign -G -W -p k.pub -s k.key >/dev/null </dev/null";
    ASSERT_EQ(std::system(generate.c_str()), 0);
    const std::string wrong_key = base64_encode(UpdateServer::read(other_key / "k.pub"));

    const std::string mismatch =
        "The update was signed for version 2.3.9 but the update endpoint announced version 2.4.0. The "
        "endpoint "
        "response may have been tampered with to force installing a different release.";
    // Base64 of the wrong length is refused before decoding. Two raw bytes that decode fine are
    // still not a signature file. A two-line file passes as Base64 but fails minisign decoding.
    const struct {
        std::string version;
        std::string file;
        std::string signature;
        std::string pubkey;
        std::string outcome;
    } cases[] = {
        {"2.4.0", "good.bin", good, "", "bytes good package"},
        {"2.4.0", "legacy.bin", legacy, "", "bytes legacy package"},
        {"v2.4.0", "bound.bin", bound, "", "bytes bound package"},
        {"2.4.0", "redirect/good.bin", good, "", "bytes good package"},
        {"2.4.0", "with space.bin", spaced, "", "bytes spaced package"},
        {"2.4.0", "tampered.bin", good, "", "The signature verification failed"},
        {"2.4.0", "good.bin", tampered_comment, "", "The signature verification failed"},
        {"2.4.0", "good.bin", good, wrong_key,
         "The signature was created with a different key than the one provided"},
        {"2.4.0", "other.bin", other_version, "", mismatch},
        {"2.4.0", "odd.bin", odd_version, "",
         "The update was signed for version 2.4 but the update endpoint announced version 2.4.0. The "
         "endpoint "
         "response may have been tampered with to force installing a different release."},
        {"2.4.0", "status/404", good, "", "`Download request failed with status: 404 Not Found`"},
        {"2.4.0", "good.bin", "not Base64!", "", "invalid Base64: length 11 is not a multiple of 4"},
        {"2.4.0", "good.bin", base64_encode(std::string("\xff\xfe", 2)), "",
         "`//4=` is not a valid Base64 signature file"},
        {"2.4.0", "good.bin", base64_encode(std::string("untrusted comment: x\nshort\n")), "",
         "Invalid encoding in minisign data"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(download_outcome(server, c.version, server.https(c.file), c.signature, c.pubkey), c.outcome)
            << c.file;
    }
    // The download address may use plain http.
    EXPECT_EQ(download_outcome(server, "2.4.0", server.http("good.bin"), good), "bytes good package");
    // A redirect that leads nowhere fails with the client's text, not with the redirect's status.
    const std::string lost = server.https("redirect/https://localhost:1/good.bin");
    // The redirect fails with the client's send error naming the first URL, not with the
    // redirect's own status.
    const std::string outcome = download_outcome(server, "2.4.0", lost, good);
    EXPECT_TRUE(outcome.starts_with("error sending request for url (" + lost + "): ")) << outcome;
    // A redirect from https to plain http is not followed.
    const std::string downgraded = server.https("redirect/" + server.http("good.bin"));
    // A plain http URL is downloaded when given directly, but an https-to-http redirect to the
    // same file is refused.
    const std::string refused = download_outcome(server, "2.4.0", downgraded, good);
    EXPECT_TRUE(refused.starts_with("error sending request for url (" + downgraded + "): ")) << refused;
}

// A package of the size given, its bytes varied.
std::string package_of_size(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        // The index is multiplied as std::size_t and bits 24 to 31 are kept. So byte 0 is 0 and
        // byte 1 is 158, and the same content comes out every time.
        bytes[i] = static_cast<char>((i * 2654435761u) >> 24);
    }
    return bytes;
}

// A 700,000-byte package is signed in both the legacy and the prehashed way, and a 4,000-character
// trusted comment is signed too.
TEST(UpdaterDownload, PackagesOfAnySizeAndLongTrustedComments) {
    UpdateServer server;
    const std::string large = package_of_size(700'000);
    const std::string legacy = publish(server, "large-legacy.bin", large, "timestamp:1", true);
    const std::string prehashed = publish(server, "large.bin", large);
    // minisign writes trusted comments of up to about 4 KiB.
    const std::string commented = publish(server, "commented.bin", "commented", std::string(4000, 'c'));

    // The large package with one byte changed in its middle.
    std::string changed = large;
    // Flipping one bit at the middle offset must fail both kinds of signature.
    changed[350'000] ^= 1;
    UpdateServer::write(server.www("tampered.bin"), changed);

    // A prehashed signature file whose trusted comment is 70 KB long (its global signature cannot match).
    std::string minisig = UpdateServer::read(server.www("large.bin.minisig"));
    const std::size_t comment = minisig.find("\ntrusted comment: ") + 18;
    // With 70,000 extra characters the file is refused as badly encoded before any signature is
    // checked, which is why the text differs from a failed verification.
    minisig.insert(comment, std::string(70'000, 'c'));
    const std::string long_comment = base64_encode(minisig);

    const std::string downloaded = "bytes of size " + std::to_string(large.size());
    const struct {
        std::string file;
        std::string signature;
        std::string outcome;
    } cases[] = {
        {"large-legacy.bin", legacy, downloaded},
        {"large.bin", prehashed, downloaded},
        {"commented.bin", commented, "bytes of size 9"},
        {"tampered.bin", legacy, "The signature verification failed"},
        {"tampered.bin", prehashed, "The signature verification failed"},
        {"large.bin", long_comment, "Invalid encoding in minisign data"},
    };
    for (const auto& c : cases) {
        std::string outcome = download_outcome(server, "2.4.0", server.https(c.file), c.signature);
        // The large contents are compared here and reduced to their size, so a failure message
        // stays short.
        if (outcome.starts_with("bytes ")) {
            const std::string content = outcome.substr(6);
            const std::string& expected = c.file == "commented.bin" ? std::string("commented") : large;
            outcome = content == expected ? "bytes of size " + std::to_string(content.size()) : "other bytes";
        }
        EXPECT_EQ(outcome, c.outcome) << c.file;
    }
}

// Sets an environment variable (or removes it) while it lives.
class ScopedEnvironment {
  public:
    // Keeps the earlier value, if any, before changing it. A null value removes the variable.
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    // Puts back the saved value, or removes the variable if it was unset before.
    ~ScopedEnvironment() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
    // No copies, so the old value is restored only once.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    // Only the pointer is kept, so the name must outlive this object. String literals do.
    const char* name_;
    std::optional<std::string> old_;
};

// The check first succeeds without a proxy. The same updater is then used with proxy variables
// set.
TEST(UpdaterCheck, AProxyThatRefusesTheTunnelGivesNoResponse) {
    UpdateServer server;
    const std::string signature = publish(server, "p.bin", "p");
    UpdateServer::write(
        server.www("m.json"),
        nlohmann::json{{"version", "2.4.0"}, {"url", server.https("p.bin")}, {"signature", signature}}
            .dump());
    UpdaterApp app(server.settings({server.https("m.json")}), trusting(server));
    const Result<Updater> updater = app.plugin->build_updater(app.handle());
    const Result<std::optional<Update>> found = updater->check();
    ASSERT_TRUE(found.ok() && found->has_value());

    // The plain server answers CONNECT with 407: the proxy's answer is no response of the endpoint, so the
    // check fails with the client's text and the download does not report the proxy's status as its own.
    const ScopedEnvironment https_proxy("https_proxy", server.http("").c_str());
    const ScopedEnvironment no_proxy("no_proxy", nullptr);
    const ScopedEnvironment no_proxy_upper("NO_PROXY", nullptr);
    // The updater was built before the variables were set, yet the proxy is used, so it is read
    // when each request is made.
    const Result<std::optional<Update>> proxied = updater->check();
    ASSERT_FALSE(proxied.ok());
    EXPECT_TRUE(proxied.error().message.starts_with("error sending request for url (" +
                                                    server.https("m.json") + "): "))
        << proxied.error().message;
    // The Update found earlier also goes through the proxy when it downloads.
    const Result<std::vector<std::uint8_t>> bytes = (*found)->download();
    ASSERT_FALSE(bytes.ok());
    EXPECT_TRUE(
        bytes.error().message.starts_with("error sending request for url (" + server.https("p.bin") + "): "))
        << bytes.error().message;
}

TEST(UpdaterDownload, AStalledTransferIsGivenUp) {
    UpdateServer server;
    UpdateServer::write(
        server.www("m.json"),
        nlohmann::json{{"version", "2.4.0"}, {"url", server.https("stall")}, {"signature", "x"}}.dump());
    UpdaterOptions options = trusting(server);
    // A stall limit of 2 seconds keeps the test short.
    options.stall_limit = std::chrono::seconds(2);
    UpdaterApp app(server.settings({server.https("m.json")}), options);
    Result<Updater> updater = app.plugin->build_updater(app.handle());
    // Signature "x" is never reached, because the transfer fails first.
    Result<std::optional<Update>> found = updater->check();
    ASSERT_TRUE(found.ok() && found->has_value());
    Result<std::vector<std::uint8_t>> bytes = (*found)->download();
    ASSERT_FALSE(bytes.ok());
    EXPECT_TRUE(bytes.error().message.starts_with("error reading response body: Operation too slow"))
        << bytes.error().message;

    // A server that trickles a byte every 1.5 seconds makes too little progress too.
    UpdateServer::write(
        server.www("m.json"),
        nlohmann::json{{"version", "2.4.0"}, {"url", server.https("trickle")}, {"signature", "x"}}.dump());
    // The same updater fetches the rewritten manifest, so every check asks the server again.
    Result<std::optional<Update>> trickled = updater->check();
    ASSERT_TRUE(trickled.ok() && trickled->has_value());
    bytes = (*trickled)->download();
    ASSERT_FALSE(bytes.ok());
    EXPECT_TRUE(bytes.error().message.starts_with("error reading response body: Operation too slow"))
        << bytes.error().message;

    // The same stall on the manifest's body ends the check with the client's text.
    UpdaterApp stalled(server.settings({server.https("stall")}), options);
    Result<std::optional<Update>> check = stalled.plugin->build_updater(stalled.handle())->check();
    ASSERT_FALSE(check.ok());
    EXPECT_TRUE(check.error().message.starts_with("error reading response body: Operation too slow"))
        << check.error().message;
}

TEST(UpdaterInstall, VerifiesAgainThenHasNoInstallerOnLinux) {
    UpdateServer server;
    const std::string signature = publish(server, "good.bin", "MZ good package");
    UpdateServer::write(
        server.www("m.json"),
        nlohmann::json{{"version", "2.4.0"}, {"url", server.https("good.bin")}, {"signature", signature}}
            .dump());
    UpdaterApp app(server.settings({server.https("m.json")}), trusting(server));
    Result<std::optional<Update>> found = app.plugin->build_updater(app.handle())->check();
    ASSERT_TRUE(found.ok() && found->has_value());
    Result<std::vector<std::uint8_t>> bytes = (*found)->download();
    ASSERT_TRUE(bytes.ok());
    // The bytes verify, and install then fails only because this build has no installer.
    Status installed = (*found)->install(*bytes);
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(
        installed.error().message,
        "this Linux build has no installer: it checks, downloads and verifies updates but does not install "
        "them");
    std::vector<std::uint8_t> changed = *bytes;
    // With the last byte changed, install reports a failed verification instead of the missing
    // installer, so it checks the signature again first.
    changed.back() ^= 1;
    EXPECT_EQ((*found)->install(changed).error().message, "The signature verification failed");
}

}  // namespace
}  // namespace fw
