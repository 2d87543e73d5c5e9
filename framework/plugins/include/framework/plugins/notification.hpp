#pragma once

// The notification plugin "notification", over the desktop's notification service (notification_service.hpp).
//
// `notify` and `show` {options} show a notification and answer once the service has; `batch` {notifications:
// [options...]} shows each in turn (at most 64). Options: title, body, id (an integer: a notification with
// the id of one still open takes its place), actionTypeId (the page's action type whose actions it carries,
// when the service shows actions), channelId (a channel of the page: its id is the category, its importance
// the urgency), and anything else the page keeps with it (at most 64 KiB in all); one with a `schedule` is
// refused. The notifications this program showed are remembered until the service reports them closed, at
// most 256 (showing one more closes the oldest): `get_active` lists them, `remove_active` {notifications:
// [{id, tag}]} closes those (all of them without a list). Nothing is scheduled, so `get_pending` answers []
// and `cancel` has nothing to cancel.
//
// A page's action types (`register_action_types` {types: [{id, actions: [{id, title}]}]}), channels
// (`create_channel` {id, name, ...}, `delete_channel` {id}, `list_channels`) and listeners
// (`register_listener` {event, handler}, `remove_listener` {event, channelId}) belong to its document, are
// bounded, and end with it. Listeners of "actionPerformed" get {actionId, notification} when the user picks
// an action of a notification; listeners of "notification" get each notification the service has shown.
// Permissions: `is_permission_granted` answers true, `request_permission` and `permission_state` "granted",
// `check_permissions` {"display": "granted"}.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/plugin.hpp"
#include "framework/plugins/notification_service.hpp"

namespace fw {

class NotificationPlugin final : public Plugin {
  public:
    // Without a factory the desktop's service (make_desktop_notification_service) shows the notifications.
    explicit NotificationPlugin(NotificationServiceFactory factory = {});
    ~NotificationPlugin() override;

    std::string_view name() const override { return "notification"; }
    Status initialize(const AppHandle& app, const nlohmann::json& config) override;
    bool handle(Invoke invoke) override;
    void on_document_ended(DocumentId document) override;

    static constexpr std::size_t kMaxBatch = 64;
    static constexpr std::size_t kMaxActive = 256;              // open notifications of the program
    static constexpr std::size_t kMaxOptionsBytes = 64 * 1024;  // one notification's options, as JSON
    static constexpr std::size_t kMaxActionTypes = 64;          // of a document
    static constexpr std::size_t kMaxActionsPerType = 16;
    static constexpr std::size_t kMaxChannels = 64;            // of a document
    static constexpr std::size_t kMaxListeners = 64;           // of a document
    static constexpr std::size_t kMaxTextBytes = 1024;         // an id, title or name
    static constexpr std::size_t kMaxChannelBytes = 4 * 1024;  // one channel, as JSON

  private:
    struct Action {
        std::string id;
        std::string title;
    };
    struct Listener {
        std::string event;
        std::uint32_t handler = 0;
    };
    // What a document registered.
    struct Registered {
        std::map<std::string, std::vector<Action>, std::less<>> action_types;
        std::map<std::string, nlohmann::json, std::less<>> channels;
        std::vector<Listener> listeners;
    };
    // A notification the service shows for this program.
    struct Shown {
        std::uint32_t service_id = 0;
        std::optional<std::int64_t> page_id;  // the id the page gave, if any
        nlohmann::json notification;          // the page's options with the id it is known by
    };
    // A notification on its way to the service.
    struct Outgoing {
        nlohmann::json options;
        ServiceNotification shown;
    };
    struct Batch;

    NotificationService& service();
    void show_next(std::shared_ptr<Batch> batch);
    void shown(std::shared_ptr<Batch> batch, Result<std::uint32_t> id);
    Result<Outgoing> outgoing(const Invoke& invoke, const nlohmann::json& options,
                              std::string_view key) const;
    void forget(std::uint32_t service_id);
    void deliver(std::string_view event, const nlohmann::json& payload) const;

    void register_action_types(Invoke invoke);
    void create_channel(Invoke invoke);
    void delete_channel(Invoke invoke);
    void list_channels(Invoke invoke);
    void register_listener(Invoke invoke);
    void remove_listener(Invoke invoke);
    void remove_active(Invoke invoke);
    Result<Registered*> registered(const Invoke& invoke);

    void on_closed(std::uint32_t service_id);
    void on_action(std::uint32_t service_id, const std::string& action);
    void on_gone();

    NotificationServiceFactory factory_;
    std::unique_ptr<NotificationService> service_;
    std::optional<AppHandle> app_;
    std::vector<Shown> active_;  // oldest first
    std::map<DocumentId, Registered> documents_;
    // Lets callbacks of the service that come after the plugin has gone find it gone.
    std::shared_ptr<NotificationPlugin*> self_;
};

}  // namespace fw
