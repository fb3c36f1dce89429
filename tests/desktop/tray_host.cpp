/*
 * Plays the panel's part on a test bus: claims the watcher's name, collects the items that
 * programs register, and reads or clicks them over D-Bus. Two threads share the work. The host's
 * own thread runs the main loop that answers calls to the watcher and appends to the item list,
 * while the test's thread waits on that list under the mutex and then makes blocking calls to the
 * item. The constructor must export the watcher before it asks for the name, and the destructor
 * must end the loop before it tears the connection down.
 */
#include "tray_host.h"

#include <gio/gio.h>

namespace plappino::test {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// GDBus checks incoming calls against this description before it hands them on, so on_method can
// unpack its one string without testing the type.
constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr int kCallTimeoutMs = 10000;

// Expects an array of type a(iiay); callers check the type first. The byte count is kept as sent
// and not compared with the size: a 22 by 22 picture should bring 22 * 22 * 4 = 1936 bytes, which
// is for the test to check.
std::vector<TrayPixmap> pixmaps_in(GVariant* pictures) {
  std::vector<TrayPixmap> out;
  for (gsize i = 0; i < g_variant_n_children(pictures); ++i) {
    GVariant* picture = g_variant_get_child_value(pictures, i);
    TrayPixmap pixmap;
    GVariant* bytes = nullptr;
    g_variant_get(picture, "(ii@ay)", &pixmap.width, &pixmap.height, &bytes);
    gsize size = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
    // The bytes belong to the variant, so they are copied before it is released.
    pixmap.argb.assign(data, data + size);
    out.push_back(std::move(pixmap));
    g_variant_unref(bytes);
    g_variant_unref(picture);
  }
  return out;
}

// Runs on the host's loop thread. The sender is the caller's unique bus name, which an item that
// registers only a path is reached by.
void on_method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer host) {
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    static_cast<TrayHost*>(host)->registered(sender, service);
  }
  // Neither method has a result, so an empty reply serves both; without one the caller would wait
  // until its timeout.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                      gpointer) {
  if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  return g_variant_new_strv(nullptr, 0);
}

// No setter, since the interface declares its properties as read only.
const GDBusInterfaceVTable kWatcherVTable = {on_method, on_property, nullptr, {}};

// Runs once as a source on the loop's own context, then removes itself.
gboolean quit(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

// Calls a method; its reply, or none (the error is dropped: callers see
// "nothing" and the test says what it expected).
GVariant* call(GDBusConnection* connection, const TrayItem& item, const std::string& path, const char* interface,
               const char* method, GVariant* parameters) {
  // Consumes the floating parameters, so callers do not release them. A timeout gives null just as
  // an error reply does; any other result is the caller's to release.
  return g_dbus_connection_call_sync(connection, item.bus_name.c_str(), path.c_str(), interface, method, parameters,
                                     nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
}

TrayEntry entry_from(GVariant* node) {
  TrayEntry entry;
  GVariant* properties = nullptr;
  GVariant* children = nullptr;
  // The children are unpacked only because the format needs a place for them; submenus are not
  // followed.
  g_variant_get(node, "(i@a{sv}@av)", &entry.id, &properties, &children);
  const gchar* text = nullptr;
  if (g_variant_lookup(properties, "label", "&s", &text)) entry.label = text;
  const gchar* type = nullptr;
  if (g_variant_lookup(properties, "type", "&s", &type)) entry.separator = g_strcmp0(type, "separator") == 0;
  // A lookup that finds nothing leaves the flag and the entry alone. Menus may leave out
  // properties at their default value, so a missing "enabled" or "visible" means true.
  gboolean flag = TRUE;
  if (g_variant_lookup(properties, "enabled", "b", &flag)) entry.enabled = flag;
  if (g_variant_lookup(properties, "visible", "b", &flag)) entry.visible = flag;
  g_variant_unref(properties);
  g_variant_unref(children);
  return entry;
}

}  // namespace

TrayHost::TrayHost(const std::string& bus_address) {
  connection_ = g_dbus_connection_new_for_address_sync(
      bus_address.c_str(),
      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  // The remaining members keep their null values, ok() stays false, and the destructor has nothing
  // to undo.
  if (!connection_) return;
  // Calls to the watcher are answered on a loop of the host's own.
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  // GDBus delivers an object's calls on the context that is the thread's default at registration.
  // Without this push they would go to the global context, which the host does not run.
  g_main_context_push_thread_default(context_);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  registration_ = g_dbus_connection_register_object(connection_, kWatcherPath, node->interfaces[0], &kWatcherVTable,
                                                    this, nullptr, nullptr);
  g_dbus_node_info_unref(node);
  g_main_context_pop_thread_default(context_);
  // Running before the name is requested, because a program that watches for the name may register
  // the moment it appears.
  thread_ = std::thread([loop = loop_, context = context_] {
    g_main_context_push_thread_default(context);
    g_main_loop_run(loop);
    g_main_context_pop_thread_default(context);
  });
  // 4: do not queue behind another owner; 1: now the primary owner.
  GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", kWatcherName, 4u), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr);
  if (reply) {
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    // If another watcher holds the name, the bus answers 3 (exists) and ok() stays false.
    owns_name_ = answer == 1;
    g_variant_unref(reply);
  }
}

TrayHost::~TrayHost() {
  if (!connection_) return;
  if (loop_) {
    // Through the loop itself: a loop told to quit before it ran would run on.
    g_main_context_invoke(context_, &quit, loop_);
    // After the join no callback can still be using this host, so its members may go.
    thread_.join();
  }
  if (registration_) g_dbus_connection_unregister_object(connection_, registration_);
  // The connection is private to this host, so closing it gives up the watcher's name, and
  // programs on the bus see the panel leave.
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_object_unref(connection_);
  if (loop_) g_main_loop_unref(loop_);
  if (context_) g_main_context_unref(context_);
}

// From sender ":1.42", the service "/org/example/item" becomes that path on ":1.42"; the service
// "org.example.App" becomes "/StatusNotifierItem" on "org.example.App".
void TrayHost::registered(const std::string& sender, const std::string& service) {
  // The service is an object path on the sender's connection, or a bus name
  // whose item sits at the usual path.
  TrayItem item = service.starts_with('/') ? TrayItem{sender, service} : TrayItem{service, "/StatusNotifierItem"};
  {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
  }
  arrived_.notify_all();
}

// An item that registered before the call is returned at once. It stays in the list, so a later
// call gives the same first item again.
std::optional<TrayItem> TrayHost::wait_for_item(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  if (!arrived_.wait_for(lock, limit, [&] { return !items_.empty(); })) return std::nullopt;
  return items_.front();
}

GVariant* TrayHost::property(const TrayItem& item, const char* name) {
  GVariant* reply = call(connection_, item, item.path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kItemInterface, name));
  if (!reply) return nullptr;
  GVariant* value = nullptr;
  // Get wraps the value in a variant; unpacking takes a reference of its own, so the value
  // outlives the reply.
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

std::optional<std::string> TrayHost::text_property(const TrayItem& item, const char* name) {
  GVariant* value = property(item, name);
  if (!value) return std::nullopt;
  std::optional<std::string> text;
  // A value of another type counts as unreadable, since reading it as a string would be an error
  // in GLib.
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH) || g_variant_is_of_type(value, G_VARIANT_TYPE_STRING))
    text = g_variant_get_string(value, nullptr);
  g_variant_unref(value);
  return text;
}

std::optional<std::vector<TrayPixmap>> TrayHost::pixmaps(const TrayItem& item) {
  GVariant* value = property(item, "IconPixmap");
  if (!value) return std::nullopt;
  // An empty list from the item gives an empty vector; none means the property was unreadable or
  // of another type.
  std::optional<std::vector<TrayPixmap>> pictures;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE("a(iiay)"))) pictures = pixmaps_in(value);
  g_variant_unref(value);
  return pictures;
}

// Properties the item leaves out keep their defaults, so item_is_menu tells "not sent" apart from
// false.
std::optional<TrayProperties> TrayHost::all_properties(const TrayItem& item) {
  GVariant* reply = call(connection_, item, item.path, "org.freedesktop.DBus.Properties", "GetAll",
                         g_variant_new("(s)", kItemInterface));
  if (!reply) return std::nullopt;
  GVariant* all = g_variant_get_child_value(reply, 0);
  TrayProperties properties;
  const gchar* name = nullptr;
  if (g_variant_lookup(all, "IconName", "&s", &name)) properties.icon_name = name;
  gboolean is_menu = FALSE;
  if (g_variant_lookup(all, "ItemIsMenu", "b", &is_menu)) properties.item_is_menu = is_menu;
  if (GVariant* pictures = g_variant_lookup_value(all, "IconPixmap", G_VARIANT_TYPE("a(iiay)"))) {
    properties.pixmaps = pixmaps_in(pictures).size();
    g_variant_unref(pictures);
  }
  g_variant_unref(all);
  g_variant_unref(reply);
  return properties;
}

bool TrayHost::activate(const TrayItem& item) {
  GVariant* reply = call(connection_, item, item.path, kItemInterface, "Activate", g_variant_new("(ii)", 0, 0));
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

std::optional<std::string> TrayHost::id(const TrayItem& item) { return text_property(item, "Id"); }

std::optional<std::string> TrayHost::icon_name(const TrayItem& item) { return text_property(item, "IconName"); }

std::optional<std::string> TrayHost::icon_theme_path(const TrayItem& item) {
  return text_property(item, "IconThemePath");
}

std::optional<std::string> TrayHost::menu_path(const TrayItem& item) { return text_property(item, "Menu"); }

std::optional<std::vector<TrayEntry>> TrayHost::menu(const TrayItem& item) {
  const auto path = menu_path(item);
  if (!path) return std::nullopt;
  // The root (0), one level deep, every property.
  GVariant* reply = call(connection_, item, *path, "com.canonical.dbusmenu", "GetLayout",
                         g_variant_new("(ii@as)", 0, 1, g_variant_new_strv(nullptr, 0)));
  if (!reply) return std::nullopt;
  guint32 revision = 0;
  GVariant* root = nullptr;
  g_variant_get(reply, "(u@(ia{sv}av))", &revision, &root);
  // A node is its id, its properties and its children, so index 2 holds the entries.
  GVariant* children = g_variant_get_child_value(root, 2);
  std::vector<TrayEntry> entries;
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    // Each child comes boxed in a variant of its own and must be unwrapped before entry_from can
    // unpack it.
    GVariant* node = g_variant_get_variant(boxed);
    entries.push_back(entry_from(node));
    g_variant_unref(node);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(reply);
  return entries;
}

// Reads the menu afresh, so the id sent belongs to the current layout rather than to one read
// before the labels changed.
bool TrayHost::click(const TrayItem& item, const std::string& label) {
  const auto path = menu_path(item);
  const auto entries = menu(item);
  if (!path || !entries) return false;
  for (const auto& entry : *entries) {
    // A hidden entry with the same label is passed over and the search goes on; the first visible
    // match takes the click.
    if (entry.label != label || !entry.visible) continue;
    GVariant* reply = call(connection_, item, *path, "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", entry.id, "clicked", g_variant_new_int32(0), 0u));
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
  }
  return false;
}

}  // namespace plappino::test
