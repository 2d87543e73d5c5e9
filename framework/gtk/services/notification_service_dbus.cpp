// The desktop's notification service on Linux: org.freedesktop.Notifications on the session bus, over one
// lasting connection. It is made on first use without waiting (GIO calls back on the event-loop thread) and
// kept: its signals report notifications closed and actions invoked, and a watch on the service's name tells
// when the service went away or another took its place. Without a session bus the next call tries again.

#include <gio/gio.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/backend.hpp"
#include "framework/handle.hpp"
#include "framework/plugins/notification_service.hpp"
#include "gobject_ptr.hpp"

namespace fw {
namespace {

// Used as the bus name, the interface name and the signal sender in every call and subscription
// below.
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// The connection and what was subscribed on it; shared with every callback in flight, which finds it ended
// once the service object has gone.
struct Link {
    NotificationService::Events events;
    // Empty until connected() succeeds. Once set, method calls go straight to the bus instead of
    // waiting.
    gtk::GObjectPtr<GDBusConnection> bus;
    // True while one g_bus_get is in flight, so calls made meanwhile join the waiting list instead
    // of starting a second connection.
    bool connecting = false;
    // Set by the service's destructor. Every callback checks it and does nothing once it is set.
    bool ended = false;
    std::string owner;  // the unique name of the service's current owner, empty while there is none
    // The two signal subscriptions, kept so that the destructor can unsubscribe them.
    std::vector<guint> subscriptions;
    // 0 while no name watch exists, which the destructor checks before unwatching.
    guint watch = 0;
    std::vector<std::function<void(GDBusConnection*)>> waiting;  // calls that wait for the connection
};

using LinkPtr = std::shared_ptr<Link>;
using VariantPtr = Handle<GVariant*, &g_variant_unref>;

// A copy of the shared link as GLib user data, released by GLib.
gpointer hold(const LinkPtr& link) {
    // Each hold allocates its own copy of the shared pointer, keeping the Link alive until the
    // matching release runs.
    return new LinkPtr(link);
}
void release(gpointer data) {
    delete static_cast<LinkPtr*>(data);
}
// Borrows the copy without taking ownership; the pointer stays valid until release deletes it.
const LinkPtr& held(gpointer data) {
    return *static_cast<LinkPtr*>(data);
}

// Clears the error so callers need not. Returns the fallback text when there was no GError.
std::string error_text(GError* error, const char* otherwise) {
    std::string text = error != nullptr ? error->message : otherwise;
    g_clear_error(&error);
    return text;
}

std::string no_service(const std::string& why) {
    return unsupported_on_platform("showing a notification") + ": " + why;
}

// Signals with other members or argument types are ignored, because g_variant_get with a format
// that does not match the value would not be valid.
void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* member,
               GVariant* parameters, gpointer data) {
    const LinkPtr& link = held(data);
    if (link->ended) {
        return;
    }
    if (g_strcmp0(member, "NotificationClosed") == 0 &&
        g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        guint32 id = 0;
        guint32 reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
        link->events.closed(id);
    } else if (g_strcmp0(member, "ActionInvoked") == 0 &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        guint32 id = 0;
        const gchar* action = nullptr;
        // The "&s" format borrows the action string from parameters, so it is valid only during
        // this callback.
        g_variant_get(parameters, "(u&s)", &id, &action);
        link->events.action_invoked(id, action);
    }
}

void name_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
    const LinkPtr& link = held(data);
    if (link->ended) {
        return;
    }
    // Learning the first owner reports nothing. A different unique name after one was known means
    // another process took the service's place, which is reported as gone. For example, ":1.5"
    // followed by ":1.9" reports gone once.
    const bool replaced = !link->owner.empty() && link->owner != owner;
    link->owner = owner;
    if (replaced) {
        link->events.gone();
    }
}

void name_vanished(GDBusConnection*, const gchar*, gpointer data) {
    const LinkPtr& link = held(data);
    // A vanish with no known owner reports nothing, so a service that was never there, or that
    // already vanished, gives no second gone.
    if (link->ended || link->owner.empty()) {
        return;
    }
    link->owner.clear();
    link->events.gone();
}

void connected(GObject*, GAsyncResult* result, gpointer data) {
    // The pointer is copied before release deletes the held one. This local copy keeps the Link
    // alive for the rest of the callback.
    LinkPtr link = held(data);
    release(data);
    link->connecting = false;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    // The waiting calls are moved out before any of them run, so a call that queues again adds to
    // a fresh list and not to the one being walked.
    std::vector<std::function<void(GDBusConnection*)>> waiting = std::move(link->waiting);
    link->waiting.clear();
    // If there is no bus, every waiting call gets nullptr and answers "there is no session bus".
    // Since connecting is now false, the next call starts a new attempt. A bus that arrives after
    // the service has ended is released unused.
    if (bus == nullptr || link->ended) {
        g_clear_error(&error);
        if (bus != nullptr) {
            g_object_unref(bus);
        }
        for (auto& call : waiting) {
            call(nullptr);
        }
        return;
    }
    link->bus.reset(bus);
    for (const char* member : {"NotificationClosed", "ActionInvoked"}) {
        // Each subscription gets its own held copy of the link, which GLib releases when the
        // subscription ends.
        link->subscriptions.push_back(
            g_dbus_connection_signal_subscribe(bus, kService, kService, member, kPath, nullptr,
                                               G_DBUS_SIGNAL_FLAGS_NONE, on_signal, hold(link), release));
    }
    // The watch reports the current owner and each later change through name_appeared and
    // name_vanished.
    link->watch = g_bus_watch_name_on_connection(bus, kService, G_BUS_NAME_WATCHER_FLAGS_NONE, name_appeared,
                                                 name_vanished, hold(link), release);
    for (auto& call : waiting) {
        call(bus);
    }
}

// How a method call ended: its answer, or the error's text and whether the service was not there at all.
struct Answer {
    // Borrowed from the reply, which answered unreferences after done returns, so done must not
    // keep it.
    GVariant* value = nullptr;
    std::string error;
    bool no_service = false;
};

// A method call in flight, for its completion.
struct Call {
    LinkPtr link;
    std::function<void(const Answer&)> done;
};

void answered(GObject* bus, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call> call(static_cast<Call*>(data));
    GError* error = nullptr;
    // VariantPtr unreferences the reply when answered returns, after done has used it.
    const VariantPtr value(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error));
    Answer answer;
    answer.value = value.get();
    if (answer.value == nullptr) {
        // Only a missing service or an unowned name counts as no service. show turns that into an
        // "unsupported on this platform" error, and every other error keeps its own text.
        answer.no_service =
            error != nullptr && (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                                 g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER));
        answer.error = error_text(error, "no answer");
        if (answer.no_service) {
            answer.error = "the session bus has no notification service (" + answer.error + ")";
        }
    }
    // The Call keeps the Link alive, but once the service has ended its completion is dropped
    // without being called.
    if (!call->link->ended) {
        call->done(answer);
    }
}

class DbusNotificationService final : public NotificationService {
  public:
    explicit DbusNotificationService(Events events) : link_(std::make_shared<Link>()) {
        link_->events = std::move(events);
    }

    DbusNotificationService(const DbusNotificationService&) = delete;
    DbusNotificationService& operator=(const DbusNotificationService&) = delete;

    // ended is set first, so callbacks still in flight find the link ended. Clearing waiting drops
    // the calls that were queued for the connection.
    ~DbusNotificationService() override {
        link_->ended = true;
        link_->waiting.clear();
        if (link_->watch != 0) {
            g_bus_unwatch_name(link_->watch);
        }
        // Subscriptions exist only after a successful connection, so this loop is empty when no
        // bus was ever set.
        for (const guint subscription : link_->subscriptions) {
            g_dbus_connection_signal_unsubscribe(link_->bus.get(), subscription);
        }
    }

    void capabilities(CapabilitiesDone done) override {
        // Passing the reply type "(as)" makes GDBus reject a differently typed answer as an error,
        // so a non-null value here always has that type.
        method("GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
               [done = std::move(done)](const Answer& answer) {
                   if (answer.value == nullptr) {
                       done(Error{answer.error});
                       return;
                   }
                   std::vector<std::string> list;
                   GVariantIter* iter = nullptr;
                   const gchar* capability = nullptr;
                   g_variant_get(answer.value, "(as)", &iter);
                   while (g_variant_iter_next(iter, "&s", &capability)) {
                       list.emplace_back(capability);
                   }
                   // The iterator comes from g_variant_get and must be freed here; the strings
                   // borrowed with "&s" were copied into list before that.
                   g_variant_iter_free(iter);
                   done(std::move(list));
               });
    }

    void show(const ServiceNotification& notification, ShowDone done) override {
        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        // The actions list alternates identifier and label, as the freedesktop notification
        // protocol expects.
        for (const auto& [id, label] : notification.actions) {
            g_variant_builder_add(&actions, "s", id.c_str());
            g_variant_builder_add(&actions, "s", label.c_str());
        }
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        if (!notification.category.empty()) {
            g_variant_builder_add(&hints, "{sv}", "category",
                                  g_variant_new_string(notification.category.c_str()));
        }
        // A negative urgency sends no urgency hint. Other values are sent as a single byte.
        if (notification.urgency >= 0) {
            g_variant_builder_add(&hints, "{sv}", "urgency",
                                  g_variant_new_byte(static_cast<guchar>(notification.urgency)));
        }
        const char* app_name = g_get_application_name();
        // The arguments are, in order: application name, the id to replace, an empty icon,
        // summary, body, actions, hints and an expiry of -1.
        method("Notify",
               g_variant_new("(susssasa{sv}i)", app_name != nullptr ? app_name : "", notification.replaces,
                             "", notification.title.c_str(), notification.body.c_str(), &actions, &hints, -1),
               G_VARIANT_TYPE("(u)"), [done = std::move(done)](const Answer& answer) {
                   if (answer.value != nullptr) {
                       guint32 id = 0;
                       g_variant_get(answer.value, "(u)", &id);
                       done(std::uint32_t{id});
                   } else if (answer.no_service) {
                       done(Error{no_service(answer.error)});
                   } else {
                       done(Error{"the desktop's notification service did not show the notification: " +
                                  answer.error});
                   }
               });
    }

    void close(std::uint32_t id) override {
        // No reply type is given, and the answer, including any error, is ignored.
        method("CloseNotification", g_variant_new("(u)", id), nullptr, [](const Answer&) {});
    }

  private:
    // Calls a method of the service (taking a floating parameters value) once the connection is there.
    void method(const char* name, GVariant* parameters, const GVariantType* reply,
                std::function<void(const Answer&)> done) {
        // g_variant_ref_sink takes ownership of a floating parameters value, keeping it alive
        // until the call is made, which may happen only after the connection arrives. Every copy
        // of the closure shares this one reference.
        auto kept =
            std::make_shared<VariantPtr>(parameters != nullptr ? g_variant_ref_sink(parameters) : nullptr);
        auto call = [link = link_, name, kept, reply, done = std::move(done)](GDBusConnection* bus) mutable {
            if (bus == nullptr) {
                // A missing bus counts as no service, so show reports it as unsupported on this
                // platform.
                done(Answer{nullptr, "there is no session bus", true});
                return;
            }
            g_dbus_connection_call(bus, kService, kPath, kService, name, kept->get(), reply,
                                   G_DBUS_CALL_FLAGS_NONE, -1, nullptr, answered,
                                   new Call{link, std::move(done)});
        };
        // With a connection already made, the call goes out at once.
        if (link_->bus) {
            call(link_->bus.get());
            return;
        }
        // Calls are queued in order, and only the first one queued while not connecting starts
        // g_bus_get.
        link_->waiting.push_back(std::move(call));
        if (!link_->connecting) {
            link_->connecting = true;
            g_bus_get(G_BUS_TYPE_SESSION, nullptr, connected, hold(link_));
        }
    }

    LinkPtr link_;
};

}  // namespace

std::unique_ptr<NotificationService> make_desktop_notification_service(NotificationService::Events events) {
    // The returned service owns the Link. Destroying it ends every callback still in flight.
    return std::make_unique<DbusNotificationService>(std::move(events));
}

}  // namespace fw
