#pragma once

// A plugin: named commands reachable from pages as "plugin:<name>|<command>", after the page-command check.

#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/app_handle.hpp"
#include "framework/invoke.hpp"
#include "framework/unit.hpp"
#include "framework/window.hpp"

namespace fw {

class Plugin {
  public:
    virtual ~Plugin() = default;

    // The plugin's name as pages spell it in "plugin:<name>|...".
    virtual std::string_view name() const = 0;

    // Called once while the application is built, before any window exists, with the plugin's entry of the
    // configuration's plugin settings (null when there is none). An error fails the build.
    virtual Status initialize(const AppHandle& app, const nlohmann::json& config) {
        (void)app;
        (void)config;
        return ok();
    }

    // Answers a command (invoke.command() is the command name alone). Return false, leaving the call
    // unanswered, for a command the plugin does not have: the page then gets "Command {} not found".
    // Called on the event-loop thread; move the call into a task to answer later.
    virtual bool handle(Invoke invoke) = 0;

    // Every page-load event of every web view, before the application's page-load handler.
    virtual void on_page_load(const Webview& webview, const PageLoadEvent& event) {
        (void)webview;
        (void)event;
    }

    // A document has ended (see DocumentId): drop what it registered. Called on the event-loop thread, after
    // the document's listeners are gone and before the page-load event of a new page, if there is one.
    virtual void on_document_ended(DocumentId document) { (void)document; }

    // The orderly exit: called on the exiting thread just before the process ends.
    virtual void on_exit() {}
};

}  // namespace fw
