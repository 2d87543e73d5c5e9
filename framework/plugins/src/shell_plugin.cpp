/*
 * Answers "open" invocations by passing a URL to a launcher, which falls back to
 * open_with_default_handler when the given one is empty. handle reads the "path" argument, accepts
 * only http, https, mailto and tel URLs, then hands the parsed href to the launcher and settles
 * the invocation from the launcher's callback.
 */
#include <memory>

#include "framework/command_args.hpp"
#include "framework/plugins/desktop_services.hpp"
#include "framework/plugins/shell.hpp"
#include "framework/url.hpp"

namespace fw {

ShellPlugin::ShellPlugin(Launcher launcher) : launcher_(std::move(launcher)) {
    if (!launcher_) {
        launcher_ = open_with_default_handler;
    }
}

// Text that the URL parser rejects is refused, so a bare file path never reaches the launcher.
bool ShellPlugin::may_open(const std::string& target) {
    const std::optional<Url> url = parse_url(target);
    if (!url) {
        return false;
    }
    const std::string& scheme = url->scheme();
    return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel";
}

bool ShellPlugin::handle(Invoke invoke) {
    if (invoke.command() != "open") {
        return false;
    }
    Result<std::string> path_arg = string_arg(invoke, "path");
    if (!path_arg) {
        invoke.reject(path_arg.error().message);
        // True means the command was taken, even though it was rejected; false is returned only
        // for other commands.
        return true;
    }
    const std::string path = *path_arg;
    if (!may_open(path)) {
        invoke.reject("not allowed to open " + path +
                      ": only http, https, mailto and tel targets are opened");
        return true;
    }
    // Open what the URL parser made of the text, so that the handler sees exactly the URL that was checked.
    const std::string href = parse_url(path)->href();
    // The invocation moves into a shared pointer so that the callback, which may run after handle
    // returns, can still resolve or reject it.
    auto call = std::make_shared<Invoke>(std::move(invoke));
    launcher_(href, [call](Status opened) {
        if (opened) {
            call->resolve(nullptr);
        } else {
            call->reject(opened.error().message);
        }
    });
    return true;
}

}  // namespace fw
