/*
 * Gives the stored Swiss address only when region, setting and stored record all agree.
 */
#include "store/server_choice.h"

#include "base/unicode.h"
#include "store/install.h"

namespace plappino::store {

std::optional<std::string> server_base(std::string_view api_base, const StoreDescriptor& installation,
                                       bool region_allows, bool swiss_setting) {
  auto stored = stored_swiss_server(installation, api_base);
  if (!region_allows || !swiss_setting || !stored) return std::nullopt;
  // Trimming goes first, because slashes followed by a space are not yet at the end.
  std::string address = trim_unicode(*stored);
  while (address.ends_with('/')) address.pop_back();
  return address;
}

}  // namespace plappino::store
