#pragma once

// What update_server.py hands to a test program: the release server's folder and ports, and helpers to
// publish files, read the request log and build an application with the update plugin on the scripted
// backend.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app_fixture.hpp"
#include "framework/base64.hpp"
#include "framework/plugins/updater.hpp"

namespace fw::testing {

class UpdateServer {
  public:
    UpdateServer() {
        const char* dir = std::getenv("CHORVO_TEST_UPDATE_DIR");
        const char* https = std::getenv("CHORVO_TEST_HTTPS_PORT");
        const char* http = std::getenv("CHORVO_TEST_HTTP_PORT");
        if (dir == nullptr || https == nullptr || http == nullptr) {
            ADD_FAILURE() << "run this program through update_server.py";
            return;
        }
        folder_ = dir;
        https_port_ = https;
        http_port_ = http;
    }

    const std::filesystem::path& folder() const { return folder_; }
    std::filesystem::path www(const std::string& name) const { return folder_ / "www" / name; }
    // "https://localhost:PORT/<path>"
    std::string https(const std::string& path) const {
        return "https://localhost:" + https_port_ + "/" + path;
    }
    std::string http(const std::string& path) const { return "http://127.0.0.1:" + http_port_ + "/" + path; }

    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void write(const std::filesystem::path& path, const std::string& content) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
    }

    // The configured key: Base64 of the whole public-key file.
    std::string pubkey() const { return base64_encode(read(folder_ / "minisign.pub")); }
    // The manifest's signature of a published file: Base64 of its .minisig file.
    std::string signature_of(const std::string& name) const {
        return base64_encode(read(www(name + ".minisig")));
    }

    // The request paths served so far, in order.
    std::vector<std::string> requests() const {
        std::vector<std::string> paths;
        std::istringstream lines(read(folder_ / "requests.log"));
        for (std::string line; std::getline(lines, line);) {
            paths.push_back(line);
        }
        return paths;
    }

    // The update plugin's configuration entry for these endpoints and the test key.
    nlohmann::json settings(const std::vector<std::string>& endpoints) const {
        return {{"endpoints", endpoints}, {"pubkey", pubkey()}, {"windows", {{"installMode", "passive"}}}};
    }

  private:
    std::filesystem::path folder_;
    std::string https_port_;
    std::string http_port_;
};

// Publishes content under name in the served folder and signs it with the minisign tool and the test key
// (prehashed unless legacy); the manifest's signature text.
inline std::string publish(const UpdateServer& server, const std::string& name, const std::string& content,
                           const std::string& trusted_comment = "timestamp:1\tfile:package",
                           bool legacy = false) {
    const std::filesystem::path file = server.www(name);
    UpdateServer::write(file, content);
    const std::string command = "minisign -S -q " + std::string(legacy ? "-l " : "") + "-s '" +
                                (server.folder() / "minisign.key").string() + "' -m '" + file.string() +
                                "' -x '" + file.string() + ".minisig' -t '" + trusted_comment +
                                "' </dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return server.signature_of(name);
}

// Options that trust the server's test authority.
inline UpdaterOptions trusting(const UpdateServer& server) {
    UpdaterOptions options;
    options.trusted_ca_file = server.folder() / "ca.pem";
    return options;
}

// An application of version 2.3.2 on the scripted backend with the update plugin and its settings.
struct UpdaterApp {
    std::shared_ptr<FakeWorld> world = std::make_shared<FakeWorld>();
    std::optional<App> app;
    UpdaterPlugin* plugin = nullptr;

    UpdaterApp(const nlohmann::json& settings, UpdaterOptions options,
               const std::function<void(AppBuilder&)>& more_plugins = {}) {
        Context context = make_context();
        context.package = {"online.quibly.vell", "Quibly Vell", "2.3.2"};
        context.plugin_config["updater"] = settings;
        auto owned = std::make_unique<UpdaterPlugin>(std::move(options));
        plugin = owned.get();
        AppBuilder builder;
        builder.plugin(std::move(owned));
        if (more_plugins) {
            more_plugins(builder);
        }
        app.emplace(start(std::move(builder), world, std::move(context)));
    }

    AppHandle handle() const { return app->handle(); }
};

}  // namespace fw::testing
