/*
 * Keeps secrets in the desktop's keyring through blocking libsecret calls. Storing, reading and
 * removing all name an item by the same schema and the same service and account attributes, so
 * what one call stores the others find. A call's failure comes back as a GError, which take_error
 * turns into a message and frees; only storing passes that message on to the caller.
 */
#include "platform/secret_service.h"

#include <libsecret/secret.h>

#include "platform/keychain.h"

namespace plappino::platform {
namespace {

// The schema's name is our service; its attributes say whose item it is, so
// other programs' items never match and ours can be found with a browser
// of the keyring.
const SecretSchema* schema() {
  // Static, so the pointer handed to libsecret stays valid after the return. The entry with a null
  // name ends the attribute list.
  static const SecretSchema s = {
      kKeychainService.data(),
      SECRET_SCHEMA_NONE,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// The service as a NUL-terminated text for the attribute lists below.
const char* service() {
  static const std::string s(kKeychainService);
  return s.c_str();
}

// Takes the error out of a call's out-parameter: its message, or none.
std::optional<std::string> take_error(GError*& error) {
  // Clearing also sets the caller's pointer back to null. An error without a message still gives
  // an empty text, so it counts as an error.
  if (!error) return std::nullopt;
  std::string message = error->message ? error->message : "";
  g_clear_error(&error);
  return message;
}

}  // namespace

bool secret_service_answers() {
  GError* error = nullptr;
  SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service", service(),
                                                          "account", "", nullptr);
  if (value) secret_value_unref(value);
  // Only the error decides: libsecret reports an item that was not found as null without an error,
  // and that is an answer too.
  return !take_error(error);
}

std::optional<std::string> secret_service_get(std::string_view account) {
  const std::string name(account);
  GError* error = nullptr;
  SecretValue* value = secret_password_lookup_binary_sync(schema(), nullptr, &error, "service", service(),
                                                          "account", name.c_str(), nullptr);
  // take_error runs first, so an error is freed whether or not a value came with it.
  if (take_error(error) || !value) {
    if (value) secret_value_unref(value);
    return std::nullopt;
  }
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  // Copied before the unref, since the bytes belong to the value. The explicit length keeps NUL
  // bytes inside a secret.
  std::string result(bytes ? bytes : "", bytes ? length : 0);
  secret_value_unref(value);
  return result;
}

Result<void> secret_service_set(std::string_view account, std::string_view bytes) {
  const std::string name(account);
  const std::string label = std::string(kKeychainService) + " " + name;
  SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain");
  GError* error = nullptr;
  const bool stored = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                                        nullptr, &error, "service", service(), "account",
                                                        name.c_str(), nullptr);
  secret_value_unref(value);
  auto message = take_error(error);
  // Needs both signs of success. A false return without an error falls back to the fixed text
  // below.
  if (stored && !message) return {};
  return fail("Schlüsselbund: " + message.value_or("Der Eintrag wurde nicht gespeichert."));
}

void secret_service_delete(std::string_view account) {
  const std::string name(account);
  GError* error = nullptr;
  (void)secret_password_clear_sync(schema(), nullptr, &error, "service", service(), "account", name.c_str(),
                                   nullptr);
  (void)take_error(error);
}

}  // namespace plappino::platform
