#pragma once
// Answers a hostile server sends to exhaust a client's memory: a small
// gzip body that expands to gigabytes, and a body that never ends.
#include <cstdint>

#include "support/fake_server.h"

namespace plappino::test {

// A 200 answer whose gzip body expands to `mebibytes` MiB of zero bytes
// (4096 MiB from about 4 MB on the wire).
FakeAnswer gzip_bomb(std::uint32_t mebibytes);

// A 200 answer that sends bytes until the client goes away.
FakeAnswer endless_answer();

}  // namespace plappino::test
