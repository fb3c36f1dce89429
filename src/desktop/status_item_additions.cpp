#include "desktop/status_item_additions.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace plappino::desktop {
namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
// Longer than a caller waits for an answer by default.
constexpr std::chrono::seconds kAnswerGivenUp{30};
// The properties answered here, not by the library.
constexpr std::array<const char*, 2> kAdded = {"IconPixmap", "ItemIsMenu"};

bool is(const char* text, const char* expected) { return text && g_strcmp0(text, expected) == 0; }

// The property interface's call names this item's interface as its first argument.
bool asks_item(GDBusMessage* message) {
  GVariant* body = g_dbus_message_get_body(message);
  if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE_TUPLE) || g_variant_n_children(body) < 1) return false;
  GVariant* interface = g_variant_get_child_value(body, 0);
  const bool item =
      g_variant_is_of_type(interface, G_VARIANT_TYPE_STRING) && is(g_variant_get_string(interface, nullptr), kItemInterface);
  g_variant_unref(interface);
  return item;
}

bool is_added(const char* name) {
  return std::any_of(kAdded.begin(), kAdded.end(), [&](const char* added) { return is(name, added); });
}

// The second argument of a call for one property: its name.
std::string asked_name(GDBusMessage* message) {
  GVariant* body = g_dbus_message_get_body(message);
  if (!body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(ss)"))) return {};
  const gchar* name = nullptr;
  g_variant_get(body, "(&s&s)", nullptr, &name);
  return name;
}

// Nothing goes to a caller that wants no answer.
void answer(GDBusConnection* connection, GDBusMessage* call, GVariant* body) {
  if ((g_dbus_message_get_flags(call) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED) != 0) {
    if (body) g_variant_unref(g_variant_ref_sink(body));
    return;
  }
  GDBusMessage* reply = g_dbus_message_new_method_reply(call);
  if (body) g_dbus_message_set_body(reply, body);
  g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
  g_object_unref(reply);
}

// The icon as the status notifier protocol carries pixels: one picture,
// its width, height and ARGB32 pixels in network byte order, unpremultiplied.
GVariant* pixmap_of(GdkPixbuf* pixels) {
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(pixels, FALSE, 0, 0, 0);
  const int width = gdk_pixbuf_get_width(rgba);
  const int height = gdk_pixbuf_get_height(rgba);
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guchar* rows = gdk_pixbuf_read_pixels(rgba);
  std::vector<guchar> argb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  guchar* out = argb.data();
  for (int y = 0; y < height; ++y) {
    const guchar* in = rows + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < width; ++x, in += 4, out += 4) {
      out[0] = in[3];
      out[1] = in[0];
      out[2] = in[1];
      out[3] = in[2];
    }
  }
  g_object_unref(rgba);
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
  GVariant* picture = g_variant_new("(ii@ay)", width, height, bytes);
  return g_variant_ref_sink(g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &picture, 1));
}

}  // namespace

struct StatusItemAdditions::Answers {
  // What becomes of the library's answer to a call handed on.
  enum class Answer {
    as_given,
    with_added_properties,  // the answer for all the item's properties
    swallowed,              // the caller wants none
  };

  // A call handed on to the library: who asked, under which serial, when,
  // and what becomes of its answer.
  struct HandedOn {
    std::string caller;
    std::uint32_t serial = 0;
    Answer answer = Answer::as_given;
    std::chrono::steady_clock::time_point at;
  };

  const std::string path;
  std::mutex mutex;
  GVariant* pixmap = nullptr;
  std::deque<HandedOn> handed_on;
  // Held while a click is passed on, so that ending activation waits for it.
  std::mutex activation_mutex;
  std::function<void()> on_activate;

  Answers(std::string item_path, std::function<void()> activate)
      : path(std::move(item_path)), on_activate(std::move(activate)) {}

  ~Answers() {
    if (pixmap) g_variant_unref(pixmap);
  }

  void activate() {
    std::scoped_lock lock(activation_mutex);
    if (on_activate) on_activate();
  }

  // The item's own object, or one the library puts below it (its menu).
  bool serves(const char* object_path) const {
    if (!object_path) return false;
    const std::string_view asked = object_path;
    return asked == path || (asked.starts_with(path) && asked.substr(path.size()).starts_with('/'));
  }

  // A value of one of the added properties, owned by the caller.
  GVariant* property(const char* name) {
    if (is(name, "ItemIsMenu")) return g_variant_ref_sink(g_variant_new_boolean(TRUE));
    std::scoped_lock lock(mutex);
    return pixmap ? g_variant_ref(pixmap) : g_variant_ref_sink(g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0));
  }

  // False when the library has as many calls waiting as it may.
  bool take_place(GDBusMessage* call, Answer answer) {
    const auto now = std::chrono::steady_clock::now();
    const char* sender = g_dbus_message_get_sender(call);
    std::scoped_lock lock(mutex);
    // A caller gave up on an answer this late long ago; one that never went
    // out must not hold its place for good.
    while (!handed_on.empty() && now - handed_on.front().at > kAnswerGivenUp) handed_on.pop_front();
    if (handed_on.size() >= kMaxCallsHandedOn) return false;
    handed_on.push_back({sender ? sender : "", g_dbus_message_get_serial(call), answer, now});
    return true;
  }

  // What becomes of an answer: none when it belongs to no call handed on.
  std::optional<Answer> answered(GDBusMessage* answer) {
    const char* destination = g_dbus_message_get_destination(answer);
    const std::string_view caller = destination ? destination : "";
    const std::uint32_t serial = g_dbus_message_get_reply_serial(answer);
    std::scoped_lock lock(mutex);
    const auto it = std::find_if(handed_on.begin(), handed_on.end(),
                                 [&](const HandedOn& call) { return call.serial == serial && call.caller == caller; });
    if (it == handed_on.end()) return std::nullopt;
    const Answer what = it->answer;
    handed_on.erase(it);
    return what;
  }

  // The call as it goes on to the library; null when the library has as
  // many waiting as it may (a caller who wants an answer is refused).
  GDBusMessage* hand_on(GDBusConnection* connection, GDBusMessage* call, Answer answer) {
    // The library answers only a call that wants an answer, and its answer
    // is what frees the call's place: it gets a copy that asks for one.
    GDBusMessage* handed = call;
    if (answer == Answer::swallowed) {
      handed = g_dbus_message_copy(call, nullptr);
      g_object_unref(call);
      if (!handed) return nullptr;
      g_dbus_message_set_flags(handed, GDBusMessageFlags(g_dbus_message_get_flags(handed) &
                                                         ~G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED));
    }
    if (take_place(handed, answer)) return handed;
    if (answer != Answer::swallowed) refuse(connection, handed);
    g_object_unref(handed);
    return nullptr;
  }

  static void refuse(GDBusConnection* connection, GDBusMessage* call) {
    GDBusMessage* refusal = g_dbus_message_new_method_error_literal(call, "org.freedesktop.DBus.Error.LimitsExceeded",
                                                                    "Zu viele Anfragen auf einmal.");
    g_dbus_connection_send_message(connection, refusal, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(refusal);
  }

  // Every call to the item or below it reaches the library through here.
  GDBusMessage* take_incoming(GDBusConnection* connection, GDBusMessage* message) {
    if (g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
        !serves(g_dbus_message_get_path(message)))
      return message;
    const bool on_item = is(g_dbus_message_get_path(message), path.c_str());
    const char* interface = g_dbus_message_get_interface(message);
    const char* member = g_dbus_message_get_member(message);
    if (on_item && is(interface, kItemInterface) && (is(member, "Activate") || is(member, "ContextMenu"))) {
      // Answered once passed on: the answer tells the host the click was taken.
      activate();
      answer(connection, message, nullptr);
      g_object_unref(message);
      return nullptr;
    }
    const bool properties = on_item && is(interface, kProperties) && asks_item(message);
    const bool wants_answer = (g_dbus_message_get_flags(message) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED) == 0;
    if (properties && is(member, "Get")) {
      if (const std::string name = asked_name(message); is_added(name.c_str())) {
        // The answer holds a place until it goes out, as the library's do:
        // a caller that asks and never reads would heap up copies of the
        // picture in the connection's queue.
        if (wants_answer) {
          if (take_place(message, Answer::as_given)) {
            GVariant* value = property(name.c_str());
            answer(connection, message, g_variant_new("(v)", value));
            g_variant_unref(value);
          } else {
            refuse(connection, message);
          }
        }
        g_object_unref(message);
        return nullptr;
      }
    }
    if (!wants_answer) {
      // A property asked for without wanting the answer is not worth the main thread's time.
      if (properties) {
        g_object_unref(message);
        return nullptr;
      }
      return hand_on(connection, message, Answer::swallowed);
    }
    return hand_on(connection, message,
                   properties && is(member, "GetAll") ? Answer::with_added_properties : Answer::as_given);
  }

  // The library's answer to a call handed on frees the call's place; one to
  // a call for all properties gets the added ones, in place of any of the
  // same name it gives itself, and one the caller did not want goes nowhere.
  GDBusMessage* take_outgoing(GDBusMessage* message) {
    const GDBusMessageType type = g_dbus_message_get_message_type(message);
    if (type != G_DBUS_MESSAGE_TYPE_METHOD_RETURN && type != G_DBUS_MESSAGE_TYPE_ERROR) return message;
    const auto what = answered(message);
    if (what == Answer::swallowed) {
      g_object_unref(message);
      return nullptr;
    }
    if (what != Answer::with_added_properties) return message;
    GVariant* body = g_dbus_message_get_body(message);
    if (type != G_DBUS_MESSAGE_TYPE_METHOD_RETURN || !body || !g_variant_is_of_type(body, G_VARIANT_TYPE("(a{sv})")))
      return message;
    GVariantBuilder all;
    g_variant_builder_init(&all, G_VARIANT_TYPE("a{sv}"));
    GVariant* given = g_variant_get_child_value(body, 0);
    GVariantIter iter;
    g_variant_iter_init(&iter, given);
    while (GVariant* entry = g_variant_iter_next_value(&iter)) {
      const gchar* name = nullptr;
      g_variant_get_child(entry, 0, "&s", &name);
      if (!is_added(name)) g_variant_builder_add_value(&all, entry);
      g_variant_unref(entry);
    }
    g_variant_unref(given);
    for (const char* name : kAdded) {
      GVariant* value = property(name);
      g_variant_builder_add(&all, "{sv}", name, value);
      g_variant_unref(value);
    }
    // A message on its way out is locked: the changed answer goes as a copy.
    GDBusMessage* changed = g_dbus_message_copy(message, nullptr);
    g_object_unref(message);
    if (!changed) {
      g_variant_builder_clear(&all);
      return nullptr;
    }
    g_dbus_message_set_body(changed, g_variant_new("(a{sv})", &all));
    return changed;
  }
};

namespace {

// On the bus's own thread, for every message in and out.
GDBusMessage* filter(GDBusConnection* connection, GDBusMessage* message, gboolean incoming, gpointer data) {
  auto& answers = **static_cast<std::shared_ptr<StatusItemAdditions::Answers>*>(data);
  return incoming ? answers.take_incoming(connection, message) : answers.take_outgoing(message);
}

void forget(gpointer data) { delete static_cast<std::shared_ptr<StatusItemAdditions::Answers>*>(data); }

}  // namespace

StatusItemAdditions::StatusItemAdditions(GDBusConnection* connection, std::string item_path,
                                         std::function<void()> on_activate)
    : answers_(std::make_shared<Answers>(std::move(item_path), std::move(on_activate))) {
  if (!connection) return;
  connection_ = G_DBUS_CONNECTION(g_object_ref(connection));
  filter_ = g_dbus_connection_add_filter(connection_, filter, new std::shared_ptr<Answers>(answers_), forget);
}

StatusItemAdditions::~StatusItemAdditions() {
  end_activation();
  if (!connection_) return;
  g_dbus_connection_remove_filter(connection_, filter_);
  g_object_unref(connection_);
}

void StatusItemAdditions::set_pixels(GdkPixbuf* pixels) {
  GVariant* pixmap = pixmap_of(pixels);
  std::scoped_lock lock(answers_->mutex);
  if (answers_->pixmap) g_variant_unref(answers_->pixmap);
  answers_->pixmap = pixmap;
}

void StatusItemAdditions::end_activation() {
  std::scoped_lock lock(answers_->activation_mutex);
  answers_->on_activate = nullptr;
}

std::size_t StatusItemAdditions::calls_awaiting_answer() const {
  std::scoped_lock lock(answers_->mutex);
  return answers_->handed_on.size();
}

}  // namespace plappino::desktop
