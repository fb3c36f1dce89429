#include "platform/run_time_module.h"

#include <dlfcn.h>

#include <string>

#include "platform/relaunch.h"

namespace plappino::platform {

std::filesystem::path module_folder() { return own_executable().parent_path(); }

Result<void*> open_module_entry(const std::filesystem::path& path, std::string_view symbol) {
  // RTLD_NOW: a module built against another program fails here, not at
  // its first call. Never closed: its libraries keep threads and handlers.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* error = ::dlerror();
    return fail(error ? std::string(error) : path.string() + " lässt sich nicht laden");
  }
  void* entry = ::dlsym(module, std::string(symbol).c_str());
  if (!entry) return fail(path.string() + " hat keinen Einstieg " + std::string(symbol));
  return entry;
}

}  // namespace plappino::platform
