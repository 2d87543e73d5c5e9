#pragma once

// The external-link plugin "shell": its command `open` {path, with?} opens http, https, mailto and tel
// targets with the desktop's default handler; every other target is refused with "not allowed to open {path}:
// only http, https, mailto and tel targets are opened".

#include <functional>
#include <memory>
#include <string>

#include "framework/plugin.hpp"
#include "framework/plugins/desktop_services.hpp"

namespace fw {

class ShellPlugin final : public Plugin {
  public:
    // Opens the URL and calls done with the outcome (at once or later, on the event-loop thread).
    using Launcher = std::function<void(const std::string& url, ServiceDone done)>;

    // Without a launcher, open_with_default_handler (desktop_services.hpp) opens the targets.
    explicit ShellPlugin(Launcher launcher = {});

    std::string_view name() const override { return "shell"; }
    bool handle(Invoke invoke) override;

    // True for the targets `open` accepts: a URL whose scheme is http, https, mailto or tel.
    static bool may_open(const std::string& target);

  private:
    Launcher launcher_;
};

}  // namespace fw
