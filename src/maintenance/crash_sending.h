#pragma once
// Sending the waiting crash and hang reports once per start: the newest
// unseen system report is converted first, then crash.json and hang.json
// go to the server's crash endpoint, and each one the server answered is
// removed.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "maintenance/crash_report.h"
#include "server/api_client.h"
#include "store/record_store.h"

namespace plappino::maintenance {

inline constexpr std::chrono::milliseconds kCrashSendTimeout = std::chrono::seconds(20);

// The record file `name` of `data_dir` with its report; none when it cannot
// be read. A file that is not a report is removed.
std::optional<std::pair<std::filesystem::path, Report>> read_report(const std::filesystem::path& data_dir,
                                                                    std::string_view name);

// The whole task; blocks for the requests. Without an installation record
// nothing is sent; a record registered at another server keeps its files.
void send_crash_reports(const std::filesystem::path& data_dir, const std::filesystem::path& system_reports,
                        const server::ApiClient& client, const store::StoreDescriptor& install_store,
                        std::chrono::milliseconds timeout = kCrashSendTimeout);

}  // namespace plappino::maintenance
