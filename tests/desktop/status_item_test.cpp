// The tray item's own answers on a bus of the test's own, as another
// process on the session bus meets them: a stand-in for the indicator
// library answers the item's properties on a loop that the test holds when
// it wants the library slow, and callers on connections of their own count
// what comes back.
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "desktop/status_item_additions.h"
#include "support/eventually.h"
#include "support/session_bus.h"

namespace plappino {
namespace {

using test_support::eventually;

constexpr const char* kItemPath = "/org/ayatana/NotificationItem/plappino";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuPath = "/org/ayatana/NotificationItem/plappino/Menu";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
// The library as it might one day be: offering two of the added properties itself.
constexpr const char* kItemXml = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <method name="Scroll"><arg type="i" direction="in"/><arg type="s" direction="in"/></method>
    <method name="SecondaryActivate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
    <property name="Id" type="s" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
  </interface>
</node>)xml";
constexpr const char* kMenuXml = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <method name="Event">
      <arg type="i" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="in"/>
      <arg type="u" direction="in"/>
    </method>
  </interface>
</node>)xml";

GDBusConnection* connect_to(const std::string& address) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
}

// The indicator library's side: the item's object, its properties answered
// on a loop of its own, which the test may hold.
class StandInLibrary {
 public:
  explicit StandInLibrary(const std::string& address) : connection_(connect_to(address)) {
    if (!connection_) return;
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    g_main_context_push_thread_default(context_);
    GDBusNodeInfo* item = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
    registration_ = g_dbus_connection_register_object(connection_, kItemPath, item->interfaces[0], &kVTable, this,
                                                      nullptr, nullptr);
    g_dbus_node_info_unref(item);
    GDBusNodeInfo* menu = g_dbus_node_info_new_for_xml(kMenuXml, nullptr);
    menu_registration_ = g_dbus_connection_register_object(connection_, kMenuPath, menu->interfaces[0], &kVTable,
                                                           this, nullptr, nullptr);
    g_dbus_node_info_unref(menu);
    g_main_context_pop_thread_default(context_);
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
  }

  ~StandInLibrary() {
    if (!connection_) return;
    release();
    // Through the loop itself: a loop told to quit before it ran would run on.
    g_main_context_invoke(context_, &StandInLibrary::quit, loop_);
    thread_.join();
    g_dbus_connection_unregister_object(connection_, registration_);
    g_dbus_connection_unregister_object(connection_, menu_registration_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  bool ok() const { return connection_ && registration_ && menu_registration_; }
  GDBusConnection* connection() const { return connection_; }
  // How many calls, for properties or methods, reached the library.
  std::size_t calls() const { return calls_; }

  // The library's loop is busy until `release`: what is handed on waits.
  void hold() {
    std::unique_lock lock(mutex_);
    held_ = true;
    busy_ = false;
    g_main_context_invoke(context_, &StandInLibrary::busy, this);
    changed_.wait(lock, [&] { return busy_; });
  }

  void release() {
    std::scoped_lock lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }

 private:
  static gboolean quit(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }

  static gboolean busy(gpointer self_pointer) {
    auto* self = static_cast<StandInLibrary*>(self_pointer);
    std::unique_lock lock(self->mutex_);
    self->busy_ = true;
    self->changed_.notify_all();
    self->changed_.wait(lock, [&] { return !self->held_; });
    return G_SOURCE_REMOVE;
  }

  // Called once per property of a call for all: the first one counts the call.
  static GVariant* property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                            gpointer self) {
    if (g_strcmp0(name, "Id") == 0) {
      ++static_cast<StandInLibrary*>(self)->calls_;
      return g_variant_new_string("plappino");
    }
    if (g_strcmp0(name, "ItemIsMenu") == 0) return g_variant_new_boolean(FALSE);
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
  }

  static void method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                     GDBusMethodInvocation* invocation, gpointer self) {
    ++static_cast<StandInLibrary*>(self)->calls_;
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static constexpr GDBusInterfaceVTable kVTable = {method, property, nullptr, {}};

  GDBusConnection* connection_ = nullptr;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  unsigned registration_ = 0;
  unsigned menu_registration_ = 0;
  std::thread thread_;
  std::atomic<std::size_t> calls_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool busy_ = false;
};

// Another process on the bus: sends calls to the item and counts what
// comes back, without a loop of its own (a filter sees every answer).
class Caller {
 public:
  // What came back for all properties: the names, in order.
  using Names = std::vector<std::string>;

  Caller(const std::string& address, std::string item_owner)
      : connection_(connect_to(address)), item_owner_(std::move(item_owner)) {
    if (connection_) filter_ = g_dbus_connection_add_filter(connection_, &Caller::heard, this, nullptr);
  }

  ~Caller() {
    if (!connection_) return;
    g_dbus_connection_remove_filter(connection_, filter_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }

  bool ok() const { return connection_ != nullptr; }

  void ask_all(bool wants_answer) {
    send(kItemPath, "org.freedesktop.DBus.Properties", "GetAll", g_variant_new("(s)", kItemInterface), wants_answer);
  }
  void activate() { send(kItemPath, kItemInterface, "Activate", g_variant_new("(ii)", 0, 0), true); }
  // Every other kind of call a host makes, on the item and on its menu.
  void scroll(bool wants_answer) {
    send(kItemPath, kItemInterface, "Scroll", g_variant_new("(is)", 1, "vertical"), wants_answer);
  }
  void secondary_activate() {
    send(kItemPath, kItemInterface, "SecondaryActivate", g_variant_new("(ii)", 0, 0), true);
  }
  void introspect() { send(kItemPath, "org.freedesktop.DBus.Introspectable", "Introspect", nullptr, true); }
  // One property, as a host asks for the icon's pixels.
  void get(const char* name) {
    send(kItemPath, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", kItemInterface, name), true);
  }
  void click_menu() {
    send(kMenuPath, kMenuInterface, "Event", g_variant_new("(isvu)", 1, "clicked", g_variant_new_int32(0), 0u), true);
  }

  std::size_t answers() const {
    std::scoped_lock lock(mutex_);
    return answers_.size();
  }
  std::size_t refusals() const {
    std::scoped_lock lock(mutex_);
    return refusals_;
  }
  std::vector<Names> all_answers() const {
    std::scoped_lock lock(mutex_);
    return answers_;
  }

 private:
  void send(const char* path, const char* interface, const char* member, GVariant* body, bool wants_answer) {
    GDBusMessage* call = g_dbus_message_new_method_call(item_owner_.c_str(), path, interface, member);
    if (body) g_dbus_message_set_body(call, body);
    if (!wants_answer) g_dbus_message_set_flags(call, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
    g_dbus_connection_send_message(connection_, call, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(call);
  }

  static GDBusMessage* heard(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer self_pointer) {
    auto* self = static_cast<Caller*>(self_pointer);
    if (!incoming || g_strcmp0(g_dbus_message_get_sender(message), self->item_owner_.c_str()) != 0) return message;
    const GDBusMessageType type = g_dbus_message_get_message_type(message);
    std::scoped_lock lock(self->mutex_);
    if (type == G_DBUS_MESSAGE_TYPE_ERROR) ++self->refusals_;
    if (type != G_DBUS_MESSAGE_TYPE_METHOD_RETURN) return message;
    Names names;
    GVariant* body = g_dbus_message_get_body(message);
    if (body && g_variant_is_of_type(body, G_VARIANT_TYPE("(a{sv})"))) {
      GVariant* all = g_variant_get_child_value(body, 0);
      for (gsize i = 0; i < g_variant_n_children(all); ++i) {
        const gchar* name = nullptr;
        GVariant* entry = g_variant_get_child_value(all, i);
        g_variant_get_child(entry, 0, "&s", &name);
        names.emplace_back(name);
        if (g_strcmp0(name, "ItemIsMenu") == 0) {
          GVariant* value = nullptr;
          g_variant_get_child(entry, 1, "v", &value);
          if (!g_variant_get_boolean(value)) names.back() += "=false";
          g_variant_unref(value);
        }
        g_variant_unref(entry);
      }
      g_variant_unref(all);
    }
    self->answers_.push_back(std::move(names));
    return message;
  }

  GDBusConnection* connection_ = nullptr;
  const std::string item_owner_;
  unsigned filter_ = 0;
  mutable std::mutex mutex_;
  std::vector<Names> answers_;
  std::size_t refusals_ = 0;
};

class StatusItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus_.ok()) << "kein Sitzungsbus für den Test";
    ASSERT_TRUE(library_.ok()) << "die Stellvertretung der Bibliothek meldet sich nicht an";
    additions_.emplace(library_.connection(), kItemPath, [this] { ++activations_; });
  }

  std::string item_owner() const { return g_dbus_connection_get_unique_name(library_.connection()); }

  // Sends `flood` while the library is held: the bound's worth of calls
  // wait for it and no answer comes until `refused` in all came back
  // refused. Then the library is let go, until nothing waits any more and
  // `answered` in all came back.
  void flood_the_held_library(Caller& caller, const std::function<void()>& flood, std::size_t refused,
                              std::size_t answered) {
    const std::size_t answered_before = caller.answers();
    library_.hold();
    flood();
    ASSERT_TRUE(eventually([&] { return caller.refusals() == refused; })) << caller.refusals() << " abgewiesen";
    EXPECT_EQ(additions_->calls_awaiting_answer(), desktop::kMaxCallsHandedOn);
    EXPECT_EQ(caller.answers(), answered_before);
    library_.release();
    ASSERT_TRUE(eventually([&] { return additions_->calls_awaiting_answer() == 0 && caller.answers() == answered; }))
        << additions_->calls_awaiting_answer() << " warten noch, " << caller.answers() << " beantwortet";
  }

  test::SessionBus bus_{{"PATH=" + std::string(std::getenv("PATH"))}};
  StandInLibrary library_{bus_.address()};
  std::atomic<int> activations_{0};
  std::optional<desktop::StatusItemAdditions> additions_;
};

// A flood of calls for all properties while the library is slow: no more
// than the bound wait for it, the rest are refused at once, and those that
// want no answer never reach it. Each answer lists every name once, the
// added ones as the item answers them itself, and once the library has
// answered nothing is left waiting.
TEST_F(StatusItemTest, AFloodOfPropertyCallsLeavesAtMostTheBoundWaitingAndEachNameOnce) {
  Caller caller(bus_.address(), item_owner());
  ASSERT_TRUE(caller.ok());
  constexpr std::size_t kFlood = 2000;
  ASSERT_NO_FATAL_FAILURE(flood_the_held_library(
      caller,
      [&] {
        for (std::size_t i = 0; i < kFlood; ++i) {
          caller.ask_all(true);
          caller.ask_all(false);
        }
      },
      kFlood - desktop::kMaxCallsHandedOn, desktop::kMaxCallsHandedOn));
  EXPECT_EQ(library_.calls(), desktop::kMaxCallsHandedOn) << "Anfragen ohne Antwort erreichten die Bibliothek";
  for (const Caller::Names& names : caller.all_answers()) {
    const std::multiset<std::string> counted(names.begin(), names.end());
    for (const char* name : {"Id", "ItemIsMenu", "IconPixmap"}) EXPECT_EQ(counted.count(name), 1u) << name;
    EXPECT_EQ(counted.size(), 3u);
  }

  // The flood over, a host is answered again.
  caller.ask_all(true);
  EXPECT_TRUE(eventually([&] { return caller.answers() == desktop::kMaxCallsHandedOn + 1; }));
  EXPECT_EQ(caller.refusals(), kFlood - desktop::kMaxCallsHandedOn);
}

// The same bound holds for every other call on the item and its menu, and
// for the properties the item answers itself without the library: their
// answers wait to go out as the library's do. A call that wants no answer
// reaches the library while there is room and holds its place until the
// library is done with it; no answer goes back.
TEST_F(StatusItemTest, AFloodOfOtherCallsLeavesAtMostTheBoundWaiting) {
  Caller caller(bus_.address(), item_owner());
  ASSERT_TRUE(caller.ok());
  constexpr std::size_t kFlood = 500;
  // The places taken first, so that the calls after them all meet a full
  // library: those answered at once on the bus's thread included.
  const auto flood_of_every_kind = [&] {
    for (std::size_t i = 0; i < kFlood; ++i) caller.scroll(true);
    for (std::size_t i = 0; i < kFlood; ++i) {
      caller.scroll(false);
      caller.secondary_activate();
      caller.click_menu();
      caller.introspect();
      caller.get("IconPixmap");
      caller.get("ItemIsMenu");
    }
  };

  ASSERT_NO_FATAL_FAILURE(flood_the_held_library(
      caller,
      [&] {
        for (std::size_t i = 0; i < kFlood; ++i) caller.scroll(false);
        flood_of_every_kind();
      },
      6 * kFlood, 0));
  EXPECT_EQ(library_.calls(), desktop::kMaxCallsHandedOn);

  ASSERT_NO_FATAL_FAILURE(flood_the_held_library(caller, flood_of_every_kind, 12 * kFlood - desktop::kMaxCallsHandedOn,
                                                 desktop::kMaxCallsHandedOn));
  EXPECT_EQ(library_.calls(), 2 * desktop::kMaxCallsHandedOn);

  // The flood over, each kind is answered again.
  caller.scroll(true);
  caller.secondary_activate();
  caller.click_menu();
  caller.introspect();
  caller.get("IconPixmap");
  caller.get("ItemIsMenu");
  EXPECT_TRUE(eventually([&] { return caller.answers() == desktop::kMaxCallsHandedOn + 6; })) << caller.answers();
  EXPECT_EQ(caller.refusals(), 12 * kFlood - desktop::kMaxCallsHandedOn);
  EXPECT_TRUE(eventually([&] { return additions_->calls_awaiting_answer() == 0; }))
      << additions_->calls_awaiting_answer() << " warten noch";
}

// A click of a host without menus reaches the program until the program
// ends it; later clicks are still answered but reach nothing.
TEST_F(StatusItemTest, AClickReachesTheProgramOnlyUntilItsEnd) {
  Caller caller(bus_.address(), item_owner());
  ASSERT_TRUE(caller.ok());
  caller.activate();
  ASSERT_TRUE(eventually([&] { return caller.answers() == 1; }));
  EXPECT_EQ(activations_, 1);

  additions_->end_activation();
  caller.activate();
  ASSERT_TRUE(eventually([&] { return caller.answers() == 2; }));
  EXPECT_EQ(activations_, 1);
}

}  // namespace
}  // namespace plappino
