// The update plugin on Windows (under Wine): check and download through WinHTTP against the local release
// server (update_server.py --wine), and the hand-off of signed packages to a stand-in installer that records
// the parameters it receives. A hand-off ends its process, so each one runs in a child: this program started
// again with "--hand-off PACKAGE ARGS...".

#include <windows.h>
// after windows.h
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "framework/failure.hpp"
#include "framework/wide_text.hpp"
#include "update_fixture.hpp"

namespace fw {
namespace {

using testing::UpdaterApp;
using testing::UpdateServer;
using namespace std::chrono_literals;

std::string manifest_for(const std::string& key, const std::string& url, const std::string& signature) {
    return nlohmann::json{{"version", "2.4.0"},
                          {"platforms", {{key, {{"url", url}, {"signature", signature}}}}}}
        .dump();
}

// The plugin's options: WinHTTP trusts the system's store (the test authority is added there).
UpdaterOptions options() {
    return UpdaterOptions{};
}

std::string check_and_download(const UpdateServer& server, const std::string& manifest_name) {
    UpdaterApp app(server.settings({server.https(manifest_name)}), options());
    Result<std::optional<Update>> found = app.plugin->build_updater(app.handle())->check();
    if (!found) {
        return "check: " + found.error().message;
    }
    if (!*found) {
        return "no update";
    }
    Result<std::vector<std::uint8_t>> bytes = (*found)->download();
    if (!bytes) {
        return "download: " + bytes.error().message;
    }
    return "downloaded " + std::to_string(bytes->size()) + " bytes of " + (*found)->version;
}

// Trusts the server's test authority in this Wine prefix's CurrentUser "Root" store while it lives. The store
// is committed at once, so that child processes see the authority; a process's chain engine reads the store
// at its first certificate check, so a process trusts the authority only when that check comes after this.
class TrustedAuthority {
  public:
    explicit TrustedAuthority(const std::filesystem::path& pem_file) {
        const std::string pem = UpdateServer::read(pem_file);
        DWORD size = 0;
        CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr);
        std::vector<BYTE> der(size);
        CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr);
        store_ = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
        EXPECT_NE(store_, nullptr);
        EXPECT_TRUE(CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, der.data(), size,
                                                     CERT_STORE_ADD_REPLACE_EXISTING, &certificate_));
        EXPECT_TRUE(CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr));
    }
    ~TrustedAuthority() {
        if (certificate_ != nullptr) {
            CertDeleteCertificateFromStore(certificate_);
        }
        if (store_ != nullptr) {
            CertControlStore(store_, 0, CERT_STORE_CTRL_COMMIT, nullptr);
            CertCloseStore(store_, 0);
        }
    }

  private:
    HCERTSTORE store_ = nullptr;
    PCCERT_CONTEXT certificate_ = nullptr;
};

std::wstring windows_argument(const std::string& argument) {
    const std::wstring wide = to_wide(argument);
    // The rules that the C run-time's argument splitting undoes.
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : wide) {
        if (c == L'\\') {
            ++backslashes;
        } else {
            if (c == L'"') {
                quoted.append(backslashes + 1, L'\\');
            }
            backslashes = 0;
        }
        quoted += c;
    }
    quoted.append(backslashes, L'\\');
    return quoted + L"\"";
}

// Starts this program again with the arguments; its exit code.
DWORD run_child(const std::vector<std::string>& args) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\"";
    for (const std::string& arg : args) {
        line += L" " + windows_argument(arg);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        ADD_FAILURE() << "the child did not start: " << GetLastError();
        return 255;
    }
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 120000), WAIT_OBJECT_0);
    DWORD code = 255;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

TEST(UpdaterWindows, CheckAndDownloadThroughWinHttp) {
    UpdateServer server;
    const std::string setup_signature = server.signature_of("setup.exe");
    const std::string msi_signature = server.signature_of("package.msi");
    UpdateServer::write(server.www("nsis.json"),
                        manifest_for("windows-x86_64-nsis", server.https("setup.exe"), setup_signature));
    const std::string setup_size = std::to_string(std::filesystem::file_size(server.www("setup.exe")));

    // Without the test authority the certificate is refused (in a child: this process trusts it from here
    // on).
    EXPECT_EQ(run_child({"--check", "nsis.json"}), 3u);
    const std::string untrusted = UpdateServer::read(server.folder() / "check-outcome");
    EXPECT_TRUE(
        untrusted.starts_with("check: error sending request for url (" + server.https("nsis.json") + "): "))
        << untrusted;

    const TrustedAuthority trusted(server.folder() / "ca.pem");
    UpdateServer::write(server.www("plain.json"),
                        manifest_for("windows-x86_64", server.https("setup.exe"), setup_signature));
    UpdateServer::write(server.www("msi-only.json"),
                        manifest_for("windows-x86_64-msi", server.https("package.msi"), msi_signature));
    UpdateServer::write(server.www("tampered.json"),
                        manifest_for("windows-x86_64-nsis", server.https("setup.exe"), msi_signature));
    UpdateServer::write(server.www("missing.json"),
                        manifest_for("windows-x86_64", server.https("status/404"), setup_signature));
    UpdateServer::write(server.www("http.json"),
                        manifest_for("windows-x86_64", server.http("setup.exe"), setup_signature));
    const struct {
        std::string manifest;
        std::string outcome;
    } cases[] = {
        {"nsis.json", "downloaded " + setup_size + " bytes of 2.4.0"},
        {"plain.json", "downloaded " + setup_size + " bytes of 2.4.0"},
        {"http.json", "downloaded " + setup_size + " bytes of 2.4.0"},
        {"msi-only.json",
         "check: None of the fallback platforms `[\"windows-x86_64-nsis\", \"windows-x86_64\"]` "
         "were found in the response `platforms` object"},
        {"tampered.json", "download: The signature verification failed"},
        {"missing.json", "download: `Download request failed with status: 404 Not Found`"},
        {"status/204", "no update"},
        {"status/404", "check: Could not fetch a valid release JSON from the remote"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(check_and_download(server, c.manifest), c.outcome) << c.manifest;
    }
}

TEST(UpdaterWindows, AStalledOrTricklingTransferIsGivenUp) {
    UpdateServer server;
    const TrustedAuthority trusted(server.folder() / "ca.pem");
    UpdaterOptions stall_soon;
    stall_soon.stall_limit = std::chrono::seconds(2);
    const std::string too_slow =
        "error reading response body: the transfer moved less than 1 byte a second over the last 2 seconds";
    // One byte and then nothing; one byte every 1.5 seconds, which WinHTTP's time-out of each read never
    // trips; over HTTPS, one byte of the body and then a TLS record that grows by a byte every 1.5 seconds
    // and never completes (the server closes the connection after a minute, which would end the download with
    // another text).
    for (const std::string path : {"stall", "trickle", "trickle-record"}) {
        const std::string url = path == "trickle-record" ? server.https(path) : server.http(path);
        UpdateServer::write(server.www(path + ".json"), manifest_for("windows-x86_64", url, "x"));
        nlohmann::json settings = server.settings({server.http(path + ".json")});
        settings["dangerousInsecureTransportProtocol"] = true;
        UpdaterApp app(settings, stall_soon);
        Result<std::optional<Update>> found = app.plugin->build_updater(app.handle())->check();
        ASSERT_TRUE(found.ok() && found->has_value()) << (found.ok() ? "no update" : found.error().message);
        Result<std::vector<std::uint8_t>> bytes = (*found)->download();
        ASSERT_FALSE(bytes.ok()) << path;
        EXPECT_EQ(bytes.error().message, too_slow) << path;
        // The next cycle's check goes through as ever.
        EXPECT_TRUE(app.plugin->build_updater(app.handle())->check().ok()) << path;
    }
}

// The child's part: checks, downloads and installs the package; returns only when the installation failed.
int hand_off_child(const std::string& package) {
    UpdateServer server;
    const std::string manifest = "hand-off-" + package + ".json";
    UpdateServer::write(server.www(manifest), manifest_for("windows-x86_64-nsis", server.https(package),
                                                           server.signature_of(package)));
    wchar_t systemroot[MAX_PATH];
    if (GetEnvironmentVariableW(L"CHORVO_TEST_SYSTEMROOT", systemroot, MAX_PATH) > 0) {
        SetEnvironmentVariableW(L"SYSTEMROOT", systemroot);
    }

    // A plugin whose exit clean-up leaves a mark: the hand-off runs the clean-up step before the installer.
    struct ExitMark final : Plugin {
        std::filesystem::path mark;
        std::string_view name() const override { return "exit-mark"; }
        bool handle(Invoke) override { return false; }
        void on_exit() override { UpdateServer::write(mark, "clean-up ran"); }
    };
    UpdaterApp app(server.settings({server.https(manifest)}), options(), [&](AppBuilder& builder) {
        auto mark = std::make_unique<ExitMark>();
        mark->mark = server.folder() / ("exit-mark-" + package);
        builder.plugin(std::move(mark));
    });
    Result<std::optional<Update>> found = app.plugin->build_updater(app.handle())->check();
    std::string error;
    if (!found || !*found) {
        error = found ? "no update" : found.error().message;
    } else if (Result<std::vector<std::uint8_t>> bytes = (*found)->download(); !bytes) {
        error = bytes.error().message;
    } else {
        error = (*found)->install(*bytes).error().message;
    }
    UpdateServer::write(server.folder() / ("hand-off-error-" + package), error);
    return 3;
}

struct HandOffOutcome {
    DWORD exit_code = 0;
    std::string record;  // the stand-in's file name, a line feed and its parameters
    std::string error;
    bool cleaned_up = false;
};

HandOffOutcome hand_off(const UpdateServer& server, const std::string& package,
                        const std::vector<std::string>& args,
                        const std::optional<std::filesystem::path>& systemroot = std::nullopt) {
    const std::filesystem::path record = server.folder() / ("record-" + package);
    std::filesystem::remove(record);
    SetEnvironmentVariableW(L"CHORVO_TEST_STANDIN_RECORD", record.wstring().c_str());
    SetEnvironmentVariableW(L"CHORVO_TEST_SYSTEMROOT", systemroot ? systemroot->wstring().c_str() : nullptr);

    std::vector<std::string> child_args = {"--hand-off", package};
    child_args.insert(child_args.end(), args.begin(), args.end());
    HandOffOutcome outcome;
    outcome.exit_code = run_child(child_args);
    if (outcome.exit_code == 0) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!std::filesystem::exists(record) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        outcome.record = UpdateServer::read(record);
    }
    outcome.error = UpdateServer::read(server.folder() / ("hand-off-error-" + package));
    outcome.cleaned_up = std::filesystem::exists(server.folder() / ("exit-mark-" + package));
    return outcome;
}

TEST(UpdaterWindows, HandsPackagesToTheirInstallers) {
    UpdateServer server;
    const TrustedAuthority trusted(server.folder() / "ca.pem");
    const std::vector<std::string> args = {"a b", R"(say "hi")", "-x=y", "", R"(C:\my dir\)"};

    // An NSIS installer (MZ): started itself with the passive switches and the program's arguments.
    HandOffOutcome nsis = hand_off(server, "setup.exe", args);
    EXPECT_EQ(nsis.exit_code, 0u) << nsis.error;
    EXPECT_TRUE(nsis.cleaned_up);
    EXPECT_EQ(nsis.record,
              "Quibly Vell-installer.exe\n"
              R"(/P /UPDATE /R /ARGS --hand-off setup.exe "a b" "say \"hi\"" -x=y "" "C:\my dir\\")");

    // A large installer whose signature covers its whole bytes (minisign's legacy form).
    HandOffOutcome large = hand_off(server, "large-setup.exe", {});
    EXPECT_EQ(large.exit_code, 0u) << large.error;
    EXPECT_EQ(large.record, "Quibly Vell-installer.exe\n/P /UPDATE /R /ARGS --hand-off large-setup.exe");

    // The same installer inside a zip archive, found among the archive's top-level files.
    HandOffOutcome zip = hand_off(server, "package.zip", {});
    EXPECT_EQ(zip.exit_code, 0u) << zip.error;
    EXPECT_EQ(zip.record, "setup.exe\n/P /UPDATE /R /ARGS --hand-off package.zip");

    // An MSI package: msiexec.exe under SYSTEMROOT (here the stand-in) with the package and the properties.
    const std::filesystem::path root = server.folder() / "fake-root";
    std::filesystem::create_directories(root / "System32");
    std::filesystem::copy_file(server.www("setup.exe"), root / "System32" / "msiexec.exe");
    HandOffOutcome msi = hand_off(server, "package.msi", args, root);
    EXPECT_EQ(msi.exit_code, 0u) << msi.error;
    const std::string expected_tail =
        R"(-installer.msi" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="--hand-off package.msi )"
        R"(""a b"" ""say """"hi"""""" -x=y """" ""C:\my dir\""")";
    EXPECT_TRUE(msi.record.starts_with("msiexec.exe\n/i \"")) << msi.record;
    EXPECT_TRUE(msi.record.ends_with(expected_tail)) << msi.record;
    EXPECT_NE(msi.record.find("\\Quibly Vell-update-"), std::string::npos) << msi.record;

    // Failures: the child's install returns its text and the process goes on.
    HandOffOutcome no_installer = hand_off(server, "no-installer.zip", {});
    EXPECT_EQ(no_installer.exit_code, 3u);
    EXPECT_EQ(no_installer.error, "binary for the current target not found in the archive");
    HandOffOutcome text = hand_off(server, "plain.txt", {});
    EXPECT_EQ(text.exit_code, 3u);
    EXPECT_EQ(text.error, "invalid updater binary format");
    EXPECT_FALSE(text.cleaned_up);
    HandOffOutcome no_msiexec = hand_off(server, "package.msi", {}, server.folder() / "empty-root");
    EXPECT_EQ(no_msiexec.exit_code, 3u);
    EXPECT_TRUE(no_msiexec.error.ends_with("(os error 2)")) << no_msiexec.error;
}

}  // namespace
}  // namespace fw

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--hand-off") {
        return fw::hand_off_child(argv[2]);
    }
    if (argc >= 3 && std::string(argv[1]) == "--check") {
        const fw::testing::UpdateServer server;
        fw::testing::UpdateServer::write(server.folder() / "check-outcome",
                                         fw::check_and_download(server, argv[2]));
        return 3;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
