#include "support/fake_bombs.h"

#include <zlib.h>

#include <stdexcept>
#include <string>

namespace plappino::test {
namespace {

constexpr std::size_t kMebibyte = std::size_t{1} << 20;

// A binary type, so the fake server's library never compresses it again.
constexpr const char* kBinary = "application/octet-stream";

std::string deflate_step(z_stream& z, const std::string& input, int flush) {
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  z.avail_in = static_cast<uInt>(input.size());
  std::string out;
  char buffer[1 << 14];
  do {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    if (deflate(&z, flush) == Z_STREAM_ERROR) throw std::runtime_error("deflate");
    out.append(buffer, sizeof buffer - z.avail_out);
  } while (z.avail_out == 0);
  return out;
}

void append_le32(std::string& out, std::uint32_t value) {
  for (int b = 0; b < 4; ++b) out.push_back(static_cast<char>((value >> (8 * b)) & 0xFF));
}

}  // namespace

FakeAnswer gzip_bomb(std::uint32_t mebibytes) {
  // After a full flush the compressor starts afresh, so every further MiB of
  // zeros compresses to the same bytes: the body is made by repeating them
  // instead of compressing gigabytes.
  const std::string zeros(kMebibyte, '\0');
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  std::string body = deflate_step(z, zeros, Z_FULL_FLUSH);
  const std::string again = deflate_step(z, zeros, Z_FULL_FLUSH);
  std::string end = deflate_step(z, "", Z_FINISH);
  deflateEnd(&z);
  end.resize(end.size() - 8);  // zlib's trailer counts only the two MiB it saw

  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));
  const uLong one = crc;
  body.reserve(body.size() + again.size() * mebibytes);
  for (std::uint32_t i = 1; i < mebibytes; ++i) {
    body += again;
    crc = crc32_combine(crc, one, static_cast<z_off_t>(kMebibyte));
  }
  body += end;
  append_le32(body, static_cast<std::uint32_t>(crc));
  append_le32(body, static_cast<std::uint32_t>(std::uint64_t{mebibytes} * kMebibyte));

  FakeAnswer answer{.status = 200, .body = std::move(body), .content_type = kBinary};
  answer.content_encoding = "gzip";
  return answer;
}

FakeAnswer endless_answer() {
  FakeAnswer answer{.status = 200, .body = {}, .content_type = kBinary};
  answer.endless = std::string(1 << 16, 'x');
  return answer;
}

}  // namespace plappino::test
