#pragma once
// The hand-over of encrypted minutes on a `FakeServer`.
#include <cstdint>
#include <functional>

#include "support/fake_server.h"

namespace plappino::local_server {

// POST /v1/protocol: takes the minutes for every attendee at once (none
// left waiting) and keeps the link for 30 days from `now_ms`.
void install_protocol_path(test::FakeServer& server, std::function<std::uint64_t()> now_ms);

}  // namespace plappino::local_server
