/*
 * Tests the system notifier against a real D-Bus session bus on which a fake notification daemon
 * answers. The fake starts dbus-daemon, takes the notification name from its own thread, records
 * each Notify call and can send back the signals a user's click or dismissal would cause. A test
 * builds the fake first, then points DBUS_SESSION_BUS_ADDRESS at it, and only then touches the
 * notifier. The last test leaves the bus out and expects an error.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/notifier.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace {

// GDBus checks incoming calls and the replies against these signatures, so the argument order here
// must match the child indexes read in on_call and the types it returns. Signals are not listed,
// yet emit can still send them.
constexpr char kIntrospection[] =
    "<node><interface name='org.freedesktop.Notifications'>"
    "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/><arg type='i' direction='in'/>"
    "<arg type='u' direction='out'/></method>"
    "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' direction='out'/>"
    "<arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
    "</interface></node>";

struct Received {
    std::string application;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;  // key, label, key, label, ...
    // The id the fake answered with, not one of the call's arguments; click and dismiss need it.
    guint32 id = 0;
    std::string desktop_entry;  // the "desktop-entry" hint, when sent
};

// A notification daemon on a private session bus, served from its own thread: the notifier's
// call blocks the test's thread until the answer comes.
class FakeDaemon {
public:
    // Returns only once it is settled whether the fake owns the notification name. A failure does
    // not throw: it leaves owned() false, which the tests assert on before going further.
    FakeDaemon() {
        // A private bus; libnotify keeps its session-bus connection for the whole process, so
        // the bus is simply killed at the end.
        address_ = "unix:path=" + (dir_ / "bus").string();
        platform::ProcessOptions options;
        options.argv = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + address_};
        auto started = platform::system_process_runner().start(options);
        // Without a bus process no thread is started, so the destructor finds nothing to join.
        if (!started) {
            owned_ = false;
            return;
        }
        daemon_ = std::move(*started);
        // The socket file shows that the bus has begun to listen. After about five seconds the
        // wait gives up and serve() goes ahead anyway; a failed connection then ends as "not
        // owned".
        for (int i = 0; i < 500 && !std::filesystem::exists(dir_ / "bus"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Started here rather than in an initializer because serve() uses the mutex and condition
        // variable, which are declared after thread_ and so constructed later.
        thread_ = std::thread([this] { serve(); });
        std::unique_lock lock(mutex_);
        // The predicate looks for any answer, true or false. It also covers a notification sent
        // before this wait began, which would otherwise be missed.
        ready_.wait(lock, [this] { return owned_.has_value(); });
    }

    ~FakeDaemon() {
        if (!thread_.joinable()) return;
        // Only a daemon that owns the name runs its loop; the quit waits in its context until then.
        if (owned())
            g_main_context_invoke(
                context_,
                [](gpointer loop) {
                    // Calling quit straight from the destructor could come before g_main_loop_run,
                    // which would then mark the loop as running again and never return, hanging
                    // the join. Queued in the context, it can only run inside the loop.
                    g_main_loop_quit(static_cast<GMainLoop*>(loop));
                    return G_SOURCE_REMOVE;
                },
                loop_);
        thread_.join();
    }

    const std::string& address() const { return address_; }

    bool owned() const { return owned_.value_or(false); }

    // Gives a copy of the latest call, so the caller can keep it while the daemon's thread appends
    // more.
    std::optional<Received> received() {
        std::lock_guard lock(mutex_);
        if (received_.empty()) return std::nullopt;
        return received_.back();
    }

    // As the user would: a click on the notification (its default action), which closes it, or
    // a dismissal.
    void click(guint32 id) {
        // The close carries the same reason value as a dismissal, so only the ActionInvoked before
        // it sets a click apart.
        emit("ActionInvoked", g_variant_new("(us)", id, "default"));
        emit("NotificationClosed", g_variant_new("(uu)", id, 2u));
    }
    void dismiss(guint32 id) { emit("NotificationClosed", g_variant_new("(uu)", id, 2u)); }

private:
    // Runs on the test's thread. Takes over the floating variant the callers pass in, whether or
    // not it gets sent.
    void emit(const char* signal, GVariant* parameters) {
        GDBusConnection* connection = nullptr;
        {
            // The lock covers just the pointer copy; holding it through the flush would block
            // on_call, which needs the same mutex.
            std::lock_guard lock(mutex_);
            connection = connection_;
        }
        if (connection == nullptr) {
            // With no connection nobody consumes the floating reference; sinking and then dropping
            // it frees the variant.
            g_variant_unref(g_variant_ref_sink(parameters));
            return;
        }
        g_dbus_connection_emit_signal(connection, nullptr, "/org/freedesktop/Notifications",
                                      "org.freedesktop.Notifications", signal, parameters, nullptr);
        // Emitting only queues the message; the flush waits until it has been written out, so the
        // signal has left when click or dismiss returns.
        g_dbus_connection_flush_sync(connection, nullptr, nullptr);
    }

    // Body of the daemon's thread: connect, export the object, claim the name, publish the
    // outcome, then loop until told to quit. Every path reaches the publishing step, since the
    // constructor waits for it without a time limit.
    void serve() {
        GMainContext* context = g_main_context_new();
        // GDBus delivers method calls to the context that is the thread's default at registration,
        // so this must come before the object is registered. Otherwise the calls would go to the
        // global context, which this loop does not run.
        g_main_context_push_thread_default(context);
        GMainLoop* loop = g_main_loop_new(context, FALSE);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        // A connection of its own: the session-bus singleton is the notifier's.
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            address_.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        guint object = 0;
        guint32 answer = 0;
        if (connection != nullptr) {
            static const GDBusInterfaceVTable vtable = {&FakeDaemon::on_call, nullptr, nullptr, {}};
            // The object is exported before the name is requested, so a client that sees the name
            // finds something behind it.
            object = g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications",
                                                       node->interfaces[0], &vtable, this, nullptr, nullptr);
            // This blocking call works before the loop runs because GDBus reads replies on a
            // worker thread of its own. If it fails, answer stays 0 and the name counts as not
            // owned.
            GVariant* reply = g_dbus_connection_call_sync(
                connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.Notifications", 0u), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
            if (reply != nullptr) {
                g_variant_get(reply, "(u)", &answer);
                g_variant_unref(reply);
            }
        }
        const bool owned = answer == 1;  // the primary owner of the name
        {
            // All four fields change under one lock, so whoever sees owned_ set also sees the
            // matching context and loop.
            std::lock_guard lock(mutex_);
            owned_ = owned;
            connection_ = connection;
            context_ = context;
            loop_ = loop;
        }
        ready_.notify_all();
        // Without the name the loop is skipped and the thread cleans up and ends; it is still
        // joinable, so the destructor joins it.
        if (owned) g_main_loop_run(loop);
        {
            std::lock_guard lock(mutex_);
            // Cleared before the connection is closed and released, so a later emit drops its
            // signal instead of picking up a dead pointer.
            connection_ = nullptr;
        }
        if (connection != nullptr) {
            if (object != 0) g_dbus_connection_unregister_object(connection, object);
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
        g_dbus_node_info_unref(node);
        g_main_loop_unref(loop);
        // The pop has to happen on the thread that did the push, and before the last reference to
        // the context goes.
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    // Runs on the daemon's thread, inside its main loop. GDBus turns away methods missing from the
    // introspection data, so the final branch is left with GetServerInformation.
    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        auto* daemon = static_cast<FakeDaemon*>(self);
        const std::string name = method;
        if (name == "Notify") {
            const gchar* application = nullptr;
            const gchar* summary = nullptr;
            const gchar* body = nullptr;
            // The "&s" format lends pointers into the parameters without copying; building
            // Received below makes the copies that outlast this call.
            g_variant_get_child(parameters, 0, "&s", &application);
            g_variant_get_child(parameters, 3, "&s", &summary);
            g_variant_get_child(parameters, 4, "&s", &body);
            Received got{application, summary, body, {}, 0, {}};
            GVariant* actions = g_variant_get_child_value(parameters, 5);
            for (gsize i = 0; i < g_variant_n_children(actions); ++i) {
                const gchar* action = nullptr;
                g_variant_get_child(actions, i, "&s", &action);
                // The array is flat, so one action takes two entries: "default", "Open" is a
                // single action with its label.
                got.actions.emplace_back(action);
            }
            g_variant_unref(actions);
            GVariant* hints = g_variant_get_child_value(parameters, 6);
            const gchar* entry = nullptr;
            // A missing hint, or one that is not a string, leaves desktop_entry empty. The text is
            // copied before the hints are released.
            if (g_variant_lookup(hints, "desktop-entry", "&s", &entry)) got.desktop_entry = entry;
            g_variant_unref(hints);
            {
                std::lock_guard lock(daemon->mutex_);
                got.id = daemon->next_id_++;
                // Recorded before the reply goes out, so once the notifier has its answer
                // received() already holds the call.
                daemon->received_.push_back(got);
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", got.id));
        } else if (name == "GetCapabilities") {
            // The "^as" format reads up to the nullptr, so the array must end with one.
            const gchar* capabilities[] = {"body", "actions", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
        } else {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "test", "1", "1.2"));
        }
    }

    // Members are destroyed in reverse order, so the bus process goes before the folder that holds
    // its socket.
    test_support::TempDir dir_;
    std::string address_;
    std::unique_ptr<platform::RunningProcess> daemon_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable ready_;
    // Empty while serve() has not decided yet, then true or false for good.
    std::optional<bool> owned_;
    std::vector<Received> received_;
    // Ids count up from here: the first notification gets 7, the second 8.
    guint32 next_id_ = 7;
    GDBusConnection* connection_ = nullptr;
};

// GLib ends the process when its session-bus connection closes; the fake's bus closes at the
// end of each test, while the notifier's thread still serves that connection.
void outlive_the_bus() {
    // g_bus_get_sync hands out the process-wide shared connection, so the flag lands on the one
    // the notifier uses. Called before the bus address is set, it would tie the process to another
    // bus.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        g_object_unref(bus);
    }
}

TEST(SystemNotifier, PostsToTheSessionNotificationDaemon) {
    FakeDaemon daemon;
    ASSERT_TRUE(daemon.owned());
    test_support::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", daemon.address());
    auto& notifier = platform::system_notifier();
    notifier.set_application_id("com.drelmonte.kestrovantasks");
    notifier.set_application_id("somebody.else");  // the first identifier stays
    const auto shown = notifier.show({"Ready to Test: Fix login", "looks good"});
    // Comes before the assertion so that a failed show also leaves the process alive to report it.
    outlive_the_bus();
    ASSERT_TRUE(shown) << shown.error().message();
    const auto got = daemon.received();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->application, "com.drelmonte.kestrovantasks");
    // The desktop finds the app's name and icon through its desktop entry.
    EXPECT_EQ(got->desktop_entry, "com.drelmonte.kestrovantasks");
    EXPECT_EQ(got->summary, "Ready to Test: Fix login");
    EXPECT_EQ(got->body, "looks good");
    EXPECT_TRUE(got->actions.empty()) << "nothing to click without a handler";
}

// Each test runs in a process of its own: libnotify keeps the first session bus it reaches.
TEST(SystemNotifier, AClickRunsTheNotificationsDefaultActionADismissalDoesNot) {
    FakeDaemon daemon;
    ASSERT_TRUE(daemon.owned());
    test_support::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", daemon.address());
    // The click handler runs on another thread than the test, so the list it fills needs a lock
    // and a way to wake the waiting test.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> clicked;
    auto notification = [&](std::string name) {
        // The name is captured by value because the parameter is gone when the handler runs; the
        // rest is captured by reference and lives in the test body.
        return platform::DesktopNotification{.summary = name, .body = "", .on_click = [&, name] {
            std::lock_guard lock(mutex);
            clicked.push_back(name);
            changed.notify_all();
        }};
    };
    auto& notifier = platform::system_notifier();
    ASSERT_TRUE(notifier.show(notification("dismissed")));
    outlive_the_bus();
    const auto first = daemon.received();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->actions, (std::vector<std::string>{"default", "Open"}));
    ASSERT_TRUE(notifier.show(notification("clicked")));
    const auto second = daemon.received();
    ASSERT_TRUE(second);
    // With equal ids the two signals below could not be told apart.
    ASSERT_NE(first->id, second->id);

    // The dismissal goes first. Both signals travel over one connection in order, so a handler
    // wrongly run by it would put "dismissed" in the list ahead of "clicked".
    daemon.dismiss(first->id);
    daemon.click(second->id);
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return !clicked.empty(); }));
    EXPECT_EQ(clicked, std::vector<std::string>{"clicked"});
}

TEST(SystemNotifier, WithoutASessionBusShowingFailsWithTheReason) {
    test_support::TempDir dir;
    // The folder exists but nothing ever made a socket in it, so connecting to this address fails.
    test_support::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string());
    test_support::ScopedEnv display("DISPLAY", std::nullopt);
    const auto shown = platform::system_notifier().show({"Needs Feedback: Fix login", ""});
    ASSERT_FALSE(shown);
    EXPECT_TRUE(shown.error().message().starts_with("cannot show notification")) << shown.error().message();
}

}  // namespace
