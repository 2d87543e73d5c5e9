/*
 * Implements the notification plugin's commands over a NotificationService that is created on
 * first use. Show requests become a Batch that is shown one notification at a time: show_next asks
 * the service's capabilities when needed, fills replaces from active_ and calls show, and the
 * shown callback records the result and moves on to the next. A failure therefore rejects the call
 * and stops the rest, while earlier notifications stay shown. active_ holds the program's open
 * notifications; closed and gone reports from the service shrink it, and it is capped at
 * kMaxActive. documents_ holds each document's action types, channels and listeners; outgoing
 * reads them to build a ServiceNotification, and deliver walks them to raise events.
 */
#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include "framework/backend.hpp"
#include "framework/command_args.hpp"
#include "framework/plugins/notification.hpp"

namespace fw {

using nlohmann::json;

namespace {

constexpr const char* kActionEvent = "actionPerformed";
constexpr const char* kShownEvent = "notification";

// A missing or non-string title or body becomes empty text rather than an error.
std::string text_field(const json& options, const char* key) {
    if (options.contains(key) && options.at(key).is_string()) {
        return options.at(key).get<std::string>();
    }
    return {};
}

// A non-empty string of at most `max` bytes.
std::optional<std::string> bounded_text(const json& value, std::size_t max) {
    // Wrong type, empty and oversize all give nullopt, so each caller reports one error for all
    // three.
    if (!value.is_string() || value.get_ref<const std::string&>().empty() ||
        value.get_ref<const std::string&>().size() > max) {
        return std::nullopt;
    }
    return value.get<std::string>();
}

// An integer id as the page's notification ids are: 32 bits, signed.
std::optional<std::int64_t> page_id_of(const json& value) {
    if (!value.is_number_integer()) {
        return std::nullopt;
    }
    // Non-negative integers parsed from JSON are stored as unsigned, so they are checked against
    // the int32 maximum: 2147483647 passes, 2147483648 does not.
    if (value.is_number_unsigned()) {
        const auto id = value.get<std::uint64_t>();
        return id <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
                   ? std::optional<std::int64_t>(static_cast<std::int64_t>(id))
                   : std::nullopt;
    }
    // For a signed value only the lower bound is checked: -2147483648 passes, -2147483649 does
    // not.
    const auto id = value.get<std::int64_t>();
    return id >= std::numeric_limits<std::int32_t>::min() ? std::optional<std::int64_t>(id) : std::nullopt;
}

// The channel's importance (None 0, Min 1, Low 2, Default 3, High 4) as the service's urgency: the quiet ones
// low, the rest normal (critical notifications never expire, which no importance asks for).
int urgency_of(const json& channel) {
    if (channel.contains("importance") && channel.at("importance").is_number_integer()) {
        // Example: importance 2 (Low) gives urgency 0, and importance 3 (Default) gives 1. A
        // missing or non-integer importance leaves the urgency unsaid (-1).
        return channel.at("importance").get<std::int64_t>() <= 2 ? 0 : 1;
    }
    return -1;
}

// An open notification as the page API lists active ones.
json active_view(const json& notification) {
    // Missing or wrongly typed fields get fixed defaults (groupSummary false, empty extra and
    // attachments), and data is always an empty object. id is always present, because shown()
    // stores either the page's id or the service's.
    json view = {
        {"id", notification.at("id")},
        {"groupSummary", notification.value("groupSummary", json()).is_boolean() &&
                             notification.at("groupSummary").get<bool>()},
        {"data", json::object()},
        {"extra",
         notification.value("extra", json()).is_object() ? notification.at("extra") : json::object()},
        {"attachments", notification.value("attachments", json()).is_array() ? notification.at("attachments")
                                                                             : json::array()}};
    // Optional text fields are copied only when they are strings; any other value is left out
    // rather than passed through.
    for (const char* key : {"tag", "title", "body", "group", "actionTypeId", "sound"}) {
        if (notification.contains(key) && notification.at(key).is_string()) {
            view[key] = notification.at(key);
        }
    }
    return view;
}

// An explicit null is treated like an absent key. The pointer points into the invoke's arguments
// and is valid only while the invoke lives.
const json* arg(const Invoke& invoke, const char* key) {
    const json& args = invoke.json();
    if (args.is_object() && args.contains(key) && !args.at(key).is_null()) {
        return &args.at(key);
    }
    return nullptr;
}

}  // namespace

// Owns the pending Invoke and the notifications to show. It is shared with the service callbacks,
// so it lives until the last of them has answered.
struct NotificationPlugin::Batch {
    Invoke call;
    std::vector<Outgoing> list;
    // Index of the notification being shown; it advances only after a successful show.
    std::size_t next = 0;
    std::optional<bool> shows_actions;  // asked of the service once per batch, when an action is to be shown
};

NotificationPlugin::NotificationPlugin(NotificationServiceFactory factory) : factory_(std::move(factory)) {
    // An empty factory falls back to the desktop service, so service() can always call factory_.
    if (!factory_) {
        factory_ = make_desktop_notification_service;
    }
}

NotificationPlugin::~NotificationPlugin() = default;

Status NotificationPlugin::initialize(const AppHandle& app, const json&) {
    app_ = app;
    return ok();
}

NotificationService& NotificationPlugin::service() {
    // Created on first use, so a plugin that never shows or closes anything never starts the
    // service. The event callbacks capture this and are held by service_, which the plugin owns.
    if (!service_) {
        service_ = factory_(NotificationService::Events{
            [this](std::uint32_t id) { on_closed(id); },
            [this](std::uint32_t id, const std::string& action) { on_action(id, action); },
            [this] { on_gone(); },
        });
    }
    return *service_;
}

Result<NotificationPlugin::Outgoing> NotificationPlugin::outgoing(const Invoke& invoke, const json& options,
                                                                  std::string_view key) const {
    // Validates one options object and builds what the service will show, reading the calling
    // document's action types and channels; nothing is shown here.
    if (!options.is_object()) {
        return Error{wrong_type(invoke, key, "an object")};
    }
    // A non-null schedule is refused as unsupported, since nothing here delays a notification.
    if (options.contains("schedule") && !options.at("schedule").is_null()) {
        return Error{unsupported_on_platform("a scheduled notification")};
    }
    // The limit applies to the compact JSON dump, which counts every field the page keeps with the
    // notification.
    if (options.dump().size() > kMaxOptionsBytes) {
        return Error{"a notification's options take at most " + std::to_string(kMaxOptionsBytes / 1024) +
                     " KiB"};
    }
    // A null id counts as no id; any other id must pass page_id_of.
    if (options.contains("id") && !options.at("id").is_null() && !page_id_of(options.at("id"))) {
        return Error{wrong_type(invoke, key, "an object whose id is a 32-bit integer")};
    }
    Outgoing out{options, {}};
    out.shown.title = text_field(options, "title");
    out.shown.body = text_field(options, "body");
    auto document = documents_.find(invoke.document());
    if (options.contains("actionTypeId") && !options.at("actionTypeId").is_null()) {
        const json& type = options.at("actionTypeId");
        if (!type.is_string()) {
            return Error{wrong_type(invoke, key, "an object whose actionTypeId is a string")};
        }
        const std::string& name = type.get_ref<const std::string&>();
        // An action type the calling document has not registered refuses the notification; the
        // message cuts the name to kMaxTextBytes.
        if (document == documents_.end() || !document->second.action_types.contains(name)) {
            return Error{"no action type \"" + name.substr(0, kMaxTextBytes) +
                         "\" is registered by this page (register it with registerActionTypes)"};
        }
        for (const Action& action : document->second.action_types.find(name)->second) {
            out.shown.actions.emplace_back(action.id, action.title);
        }
    }
    // A channelId that is not a string, or a call from a document with no entry, is ignored rather
    // than refused.
    if (options.contains("channelId") && options.at("channelId").is_string() &&
        document != documents_.end()) {
        // A channel this page has not made (say, one made by an earlier page) adds nothing.
        auto channel = document->second.channels.find(options.at("channelId").get_ref<const std::string&>());
        if (channel != document->second.channels.end()) {
            out.shown.category = channel->first;
            out.shown.urgency = urgency_of(channel->second);
        }
    }
    return out;
}

void NotificationPlugin::show_next(std::shared_ptr<Batch> batch) {
    // Reaching the end resolves the call with null; for an empty batch this happens at once.
    if (batch->next == batch->list.size()) {
        batch->call.resolve(nullptr);
        return;
    }
    Outgoing& next = batch->list[batch->next];
    // Capabilities are asked at most once per batch, and only when a notification with actions
    // comes up. The answer re-enters show_next for the same notification.
    if (!next.shown.actions.empty() && !batch->shows_actions) {
        service().capabilities([this, batch](Result<std::vector<std::string>> capabilities) {
            // A failed capabilities query counts as no support for actions.
            batch->shows_actions = capabilities && std::find(capabilities->begin(), capabilities->end(),
                                                             "actions") != capabilities->end();
            show_next(batch);
        });
        return;
    }
    // nullopt can reach this line only for a notification without actions, so only an explicit
    // "no" strips actions.
    if (batch->shows_actions == false) {
        next.shown.actions.clear();  // shown all the same, without them
    }
    if (next.options.contains("id") && !next.options.at("id").is_null()) {
        const std::optional<std::int64_t> id = page_id_of(next.options.at("id"));
        // If several open entries share the page id, the last one in active_ (the newest) supplies
        // replaces.
        for (const Shown& open : active_) {
            if (open.page_id == id) {
                next.shown.replaces = open.service_id;
            }
        }
    }
    // The callback holds the batch, which keeps it alive until the service answers.
    service().show(next.shown, [this, batch](Result<std::uint32_t> id) { shown(batch, std::move(id)); });
}

void NotificationPlugin::shown(std::shared_ptr<Batch> batch, Result<std::uint32_t> id) {
    // On failure the call is rejected and the batch stops; notifications already shown stay open
    // and stay listed in active_.
    if (!id) {
        batch->call.reject(id.error().message);
        return;
    }
    Outgoing& made = batch->list[batch->next++];
    Shown entry;
    entry.service_id = *id;
    entry.notification = std::move(made.options);
    if (entry.notification.contains("id") && !entry.notification.at("id").is_null()) {
        entry.page_id = page_id_of(entry.notification.at("id"));
    } else {
        // Without a page id the service's id becomes the notification's id, so get_active and
        // remove_active can name it; page_id stays empty then.
        entry.notification["id"] = *id;
    }
    // The one it took the place of, and any the service had under the same id, are gone.
    std::erase_if(active_, [&](const Shown& open) {
        return open.service_id == entry.service_id || (entry.page_id && open.page_id == entry.page_id);
    });
    // The notification is copied before the move so the event can be delivered after active_ is
    // updated.
    const json notification = entry.notification;
    active_.push_back(std::move(entry));
    // Past kMaxActive the oldest entries are closed and dropped: with 256 open, showing a 257th
    // closes the first one shown.
    while (active_.size() > kMaxActive) {
        service().close(active_.front().service_id);
        active_.erase(active_.begin());
    }
    // Listeners hear of a notification only once it is recorded; then the batch continues.
    deliver(kShownEvent, notification);
    show_next(std::move(batch));
}

void NotificationPlugin::forget(std::uint32_t service_id) {
    // Drops the entry without asking the service to close anything; used for closed reports and
    // before close requests.
    std::erase_if(active_, [&](const Shown& open) { return open.service_id == service_id; });
}

// Sends the payload to every listener of the event in every document, not only the document that
// showed the notification. Nothing is sent before initialize sets app_.
void NotificationPlugin::deliver(std::string_view event, const json& payload) const {
    if (!app_) {
        return;
    }
    for (const auto& [document, registered] : documents_) {
        for (const Listener& listener : registered.listeners) {
            if (listener.event == event) {
                app_->call_page_callback(document, listener.handler, payload);
            }
        }
    }
}

void NotificationPlugin::on_closed(std::uint32_t service_id) {
    forget(service_id);
}

void NotificationPlugin::on_action(std::uint32_t service_id, const std::string& action) {
    auto it = std::find_if(active_.begin(), active_.end(),
                           [&](const Shown& open) { return open.service_id == service_id; });
    // Actions on notifications that are no longer in active_ (closed, evicted, or cleared by
    // on_gone) are dropped.
    if (it != active_.end()) {
        deliver(kActionEvent, json{{"actionId", action}, {"notification", it->notification}});
    }
}

void NotificationPlugin::on_gone() {
    // The service has lost every notification, so all entries go without close requests.
    active_.clear();
}

void NotificationPlugin::on_document_ended(DocumentId document) {
    // Erasing the entry removes the document's action types, channels and listeners together.
    documents_.erase(document);
}

Result<NotificationPlugin::Registered*> NotificationPlugin::registered(const Invoke& invoke) {
    if (invoke.document() == DocumentId::none) {
        return Error{
            "notification action types, channels and listeners belong to a page's document, and this "
            "call comes from none"};
    }
    // operator[] creates the document's entry on first use, so any registration (even a delete) is
    // what makes a document appear in documents_.
    return &documents_[invoke.document()];
}

void NotificationPlugin::register_action_types(Invoke invoke) {
    const json* types = arg(invoke, "types");
    const std::string expected = "an array of action types {id, actions: [{id, title}]} with at most " +
                                 std::to_string(kMaxActionsPerType) + " actions each";
    if (types == nullptr || !types->is_array()) {
        invoke.reject(types == nullptr ? missing_key(invoke, "types")
                                       : wrong_type(invoke, "types", expected));
        return;
    }
    Result<Registered*> document = registered(invoke);
    if (!document) {
        invoke.reject(document.error().message);
        return;
    }
    // Works on a copy and commits only after every type is valid, so a rejected call leaves
    // earlier registrations unchanged.
    std::map<std::string, std::vector<Action>, std::less<>> made = (*document)->action_types;
    for (const json& type : *types) {
        std::optional<std::string> id =
            type.is_object() ? bounded_text(type.value("id", json()), kMaxTextBytes) : std::nullopt;
        // A type without actions gets an empty list; an actions value that is not an array is
        // refused.
        const json actions = type.is_object() ? type.value("actions", json::array()) : json();
        if (!id || !actions.is_array() || actions.size() > kMaxActionsPerType) {
            invoke.reject(wrong_type(invoke, "types", expected));
            return;
        }
        std::vector<Action> list;
        for (const json& action : actions) {
            std::optional<std::string> action_id =
                action.is_object() ? bounded_text(action.value("id", json()), kMaxTextBytes) : std::nullopt;
            std::optional<std::string> title =
                action.is_object() ? bounded_text(action.value("title", json()), kMaxTextBytes)
                                   : std::nullopt;
            if (!action_id || !title) {
                invoke.reject(wrong_type(invoke, "types", expected));
                return;
            }
            list.push_back({std::move(*action_id), std::move(*title)});
        }
        // A repeated id replaces its earlier action list. The limit is checked after insertion, so
        // replacing an existing type never reaches it, while a 65th distinct type refuses the
        // whole call.
        made[*id] = std::move(list);
        if (made.size() > kMaxActionTypes) {
            invoke.reject("too many notification action types: a page registers at most " +
                          std::to_string(kMaxActionTypes));
            return;
        }
    }
    (*document)->action_types = std::move(made);
    invoke.resolve(nullptr);
}

void NotificationPlugin::create_channel(Invoke invoke) {
    // The whole argument object is the channel; it is stored as given and listed as given by
    // list_channels.
    const json& channel = invoke.json();
    const std::string expected =
        "a channel {id, name, ...} of at most " + std::to_string(kMaxChannelBytes / 1024) + " KiB";
    std::optional<std::string> id =
        channel.is_object() ? bounded_text(channel.value("id", json()), kMaxTextBytes) : std::nullopt;
    std::optional<std::string> name =
        channel.is_object() ? bounded_text(channel.value("name", json()), kMaxTextBytes) : std::nullopt;
    if (!id || !name || channel.dump().size() > kMaxChannelBytes) {
        invoke.reject(wrong_type(invoke, "channel", expected));
        return;
    }
    Result<Registered*> document = registered(invoke);
    if (!document) {
        invoke.reject(document.error().message);
        return;
    }
    auto& channels = (*document)->channels;
    // Re-creating an existing id replaces it even at the limit; only a new id counts against
    // kMaxChannels.
    if (!channels.contains(*id) && channels.size() >= kMaxChannels) {
        invoke.reject("too many notification channels: a page makes at most " + std::to_string(kMaxChannels));
        return;
    }
    channels[*id] = channel;
    invoke.resolve(nullptr);
}

void NotificationPlugin::delete_channel(Invoke invoke) {
    Result<std::string> id = string_arg(invoke, "id");
    if (!id) {
        invoke.reject(id.error().message);
        return;
    }
    Result<Registered*> document = registered(invoke);
    if (!document) {
        invoke.reject(document.error().message);
        return;
    }
    (*document)->channels.erase(*id);
    invoke.resolve(nullptr);
}

void NotificationPlugin::list_channels(Invoke invoke) {
    json list = json::array();
    // Reads without registered(), so a call from no document, or from one that made no channel,
    // gets an empty list rather than an error.
    if (auto document = documents_.find(invoke.document()); document != documents_.end()) {
        for (const auto& [id, channel] : document->second.channels) {
            list.push_back(channel);
        }
    }
    invoke.resolve(list);
}

void NotificationPlugin::register_listener(Invoke invoke) {
    Result<std::string> event = string_arg(invoke, "event");
    if (!event) {
        invoke.reject(event.error().message);
        return;
    }
    // Only the two event names that deliver raises are accepted; the message cuts an unknown name
    // to kMaxTextBytes.
    if (*event != kActionEvent && *event != kShownEvent) {
        invoke.reject("the notification plugin raises no event \"" + event->substr(0, kMaxTextBytes) +
                      "\" (only actionPerformed and notification)");
        return;
    }
    Result<std::uint32_t> handler = id_arg(invoke, "handler");
    if (!handler) {
        invoke.reject(handler.error().message);
        return;
    }
    Result<Registered*> document = registered(invoke);
    if (!document) {
        invoke.reject(document.error().message);
        return;
    }
    // Duplicates are not merged: the same event and handler registered twice count twice and are
    // called twice.
    if ((*document)->listeners.size() >= kMaxListeners) {
        invoke.reject("too many notification listeners: a page registers at most " +
                      std::to_string(kMaxListeners));
        return;
    }
    (*document)->listeners.push_back({std::move(*event), *handler});
    invoke.resolve(nullptr);
}

void NotificationPlugin::remove_listener(Invoke invoke) {
    Result<std::string> event = string_arg(invoke, "event");
    // The handler id is read from the "channelId" argument, and only once the event argument has
    // parsed. A listener goes only when both its event and its handler match; an unknown document
    // or listener still resolves.
    Result<std::uint32_t> handler =
        event ? id_arg(invoke, "channelId") : Result<std::uint32_t>(event.error());
    if (!handler) {
        invoke.reject(handler.error().message);
        return;
    }
    if (auto document = documents_.find(invoke.document()); document != documents_.end()) {
        std::erase_if(document->second.listeners, [&](const Listener& listener) {
            return listener.event == *event && listener.handler == *handler;
        });
    }
    invoke.resolve(nullptr);
}

void NotificationPlugin::remove_active(Invoke invoke) {
    const json* given = arg(invoke, "notifications");
    const char* expected = "an array of notifications {id, tag}";
    // A missing or null list means close all; a list that is not an array is refused.
    if (given != nullptr && !given->is_array()) {
        invoke.reject(wrong_type(invoke, "notifications", expected));
        return;
    }
    // Which open notifications go: those with a listed id (and tag, when one is given); all without a list.
    std::vector<std::pair<std::int64_t, std::optional<std::string>>> wanted;
    for (const json& entry : given != nullptr ? *given : json::array()) {
        // An entry may be a bare id instead of an object.
        const json id = entry.is_object() ? entry.value("id", json()) : entry;
        const std::optional<std::int64_t> page_id = page_id_of(id);
        const json tag = entry.is_object() ? entry.value("tag", json()) : json();
        if (!page_id || !(tag.is_null() || tag.is_string())) {
            invoke.reject(wrong_type(invoke, "notifications", expected));
            return;
        }
        wanted.emplace_back(*page_id, tag.is_string() ? std::optional(tag.get<std::string>()) : std::nullopt);
    }
    // An empty array closes nothing; only an absent list closes every open notification.
    auto goes = [&](const Shown& open) {
        if (given == nullptr) {
            return true;
        }
        const json& notification = open.notification;
        return std::any_of(wanted.begin(), wanted.end(), [&](const auto& want) {
            // Ids are compared as JSON values, so a page's id and a service-assigned id are
            // matched alike.
            return notification.at("id") == want.first &&
                   (!want.second || notification.value("tag", json()) == *want.second);
        });
    };
    // Ids are collected first because forget erases from active_, which would otherwise be under
    // iteration.
    std::vector<std::uint32_t> closing;
    for (const Shown& open : active_) {
        if (goes(open)) {
            closing.push_back(open.service_id);
        }
    }
    for (const std::uint32_t id : closing) {
        // Forgotten before the close request, so active_ stops listing the notification even
        // before the service's closed report arrives.
        forget(id);
        service().close(id);
    }
    invoke.resolve(nullptr);
}

bool NotificationPlugin::handle(Invoke invoke) {
    const std::string& command = invoke.command();
    const json& args = invoke.json();
    if (command == "notify" || command == "show" || command == "batch") {
        const bool batch = command == "batch";
        const char* key = batch ? "notifications" : "options";
        // When the key is missing, notify and show get an empty options object (a notification
        // with no title or body), while batch gets an object and is refused as not an array.
        const json given = args.is_object() && args.contains(key) ? args.at(key) : json::object();
        const json list = batch ? given : json::array({given});
        if (!list.is_array() || list.size() > kMaxBatch) {
            invoke.reject(wrong_type(invoke, key, "an array of at most 64 notifications"));
            return true;
        }
        std::vector<Outgoing> outgoing_list;
        // Every notification is validated before any is shown, so one bad entry refuses the whole
        // batch with nothing shown.
        for (const json& options : list) {
            Result<Outgoing> out = outgoing(invoke, options, key);
            if (!out) {
                invoke.reject(out.error().message);
                return true;
            }
            outgoing_list.push_back(std::move(*out));
        }
        show_next(
            std::make_shared<Batch>(Batch{std::move(invoke), std::move(outgoing_list), 0, std::nullopt}));
    } else if (command == "is_permission_granted") {
        invoke.resolve(true);
    } else if (command == "request_permission" || command == "permission_state") {
        invoke.resolve("granted");
    } else if (command == "check_permissions") {
        invoke.resolve({{"display", "granted"}});
    } else if (command == "get_pending") {
        // Every notification is shown at once: none waits.
        invoke.resolve(json::array());
    } else if (command == "cancel") {
        // Nothing waits, so nothing is left to cancel.
        invoke.resolve(nullptr);
    } else if (command == "get_active") {
        json list = json::array();
        for (const Shown& open : active_) {
            list.push_back(active_view(open.notification));
        }
        invoke.resolve(list);
    } else if (command == "remove_active") {
        remove_active(std::move(invoke));
    } else if (command == "register_action_types") {
        register_action_types(std::move(invoke));
    } else if (command == "create_channel") {
        create_channel(std::move(invoke));
    } else if (command == "delete_channel") {
        delete_channel(std::move(invoke));
    } else if (command == "list_channels") {
        list_channels(std::move(invoke));
    } else if (command == "register_listener") {
        register_listener(std::move(invoke));
    } else if (command == "remove_listener") {
        remove_listener(std::move(invoke));
    } else {
        return false;
    }
    return true;
}

}  // namespace fw
