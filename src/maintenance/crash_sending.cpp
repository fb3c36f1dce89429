#include "maintenance/crash_sending.h"

#include <string>

#include "base/whole_file.h"
#include "maintenance/system_crash_reports.h"
#include "server/http_client.h"
#include "server/request.h"
#include "store/install.h"

namespace plappino::maintenance {
namespace {

constexpr std::string_view kRecordStems[] = {"crash", "hang"};

std::filesystem::path record_path(const std::filesystem::path& data_dir, std::string_view stem) {
  return data_dir / (std::string(stem) + ".json");
}

// While a record is on its way it carries this name, so a newer record
// written meanwhile under the plain name is never the one removed.
std::filesystem::path sending_path(const std::filesystem::path& data_dir, std::string_view stem) {
  return data_dir / (std::string(stem) + "-sending.json");
}

bool present(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found && !ec;
}

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// Gives a record that was not delivered its plain name back; a newer record
// under that name wins, as a newer panic replaces an unsent one.
void put_back(const std::filesystem::path& data_dir, std::string_view stem) {
  if (present(record_path(data_dir, stem))) {
    remove_quietly(sending_path(data_dir, stem));
    return;
  }
  std::error_code ignored;
  std::filesystem::rename(sending_path(data_dir, stem), record_path(data_dir, stem), ignored);
}

// A start that ended while sending left the record under its sending name.
void recover_interrupted_send(const std::filesystem::path& data_dir, std::string_view stem) {
  if (present(sending_path(data_dir, stem))) put_back(data_dir, stem);
}

void deliver(const std::filesystem::path& data_dir, std::string_view stem, const server::ApiClient& client,
                 const store::Install& install, std::chrono::milliseconds timeout) {
  std::error_code ec;
  std::filesystem::rename(record_path(data_dir, stem), sending_path(data_dir, stem), ec);
  if (ec) return;
  // What is sent is what now lies under the sending name, which may be newer than what was read before.
  auto record = read_report(data_dir, std::string(stem) + "-sending.json");
  if (!record) return;
  server::HttpRequest request =
      server::json_request(server::HttpMethod::Post, client.base + "/v1/crash", report_json(record->second));
  request.headers.emplace_back("Authorization", server::authorization_value(install));
  request.timeout = timeout;
  if (!client.http.send(request)) {
    put_back(data_dir, stem);
    return;
  }
  remove_quietly(sending_path(data_dir, stem));
}

}  // namespace

std::optional<std::pair<std::filesystem::path, Report>> read_report(const std::filesystem::path& data_dir,
                                                                    std::string_view name) {
  const auto path = data_dir / name;
  const auto text = read_whole_file(path);
  if (!text) return std::nullopt;
  auto report = read_report_json(*text);
  if (!report) {
    remove_quietly(path);
    return std::nullopt;
  }
  return std::pair(path, std::move(*report));
}

void send_crash_reports(const std::filesystem::path& data_dir, const std::filesystem::path& system_reports,
                        const server::ApiClient& client, const store::StoreDescriptor& install_store,
                        std::chrono::milliseconds timeout) {
  for (auto stem : kRecordStems) recover_interrupted_send(data_dir, stem);
  take_system_crash_report(data_dir, system_reports);
  std::vector<std::string_view> waiting;
  for (auto stem : kRecordStems)
    if (read_report(data_dir, std::string(stem) + ".json")) waiting.push_back(stem);
  for (auto stem : waiting) {
    auto install = store::load_install(install_store);
    if (!install) return;
    if (install->server != client.base) continue;
    deliver(data_dir, stem, client, *install, timeout);
  }
}

}  // namespace plappino::maintenance
