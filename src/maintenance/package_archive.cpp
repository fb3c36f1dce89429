/*
 * Turns a compressed package into files on disk in two separate steps: Brotli bytes become one tar
 * string in memory, then the tar is walked header by header. Each header must pass its checksum,
 * and its name is checked before a path is built from it. The first problem ends the unpacking,
 * and entries written before it stay in the folder.
 */
#include "maintenance/package_archive.h"

#include <brotli/decode.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>

namespace plappino::maintenance {
namespace {

constexpr std::size_t kBlock = 512;

struct DecoderFree {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

// A header field ends at its first zero byte, or fills its whole width without one.
std::string_view field(std::string_view header, std::size_t at, std::size_t size) {
  std::string_view f = header.substr(at, size);
  return f.substr(0, f.find('\0'));
}

// Numbers are octal text padded with spaces or zero bytes: "0000644" and a zero byte give 420. A
// blank field counts as 0; a stray character or an overflow gives none.
std::optional<std::uint64_t> octal(std::string_view f) {
  while (!f.empty() && (f.front() == ' ')) f.remove_prefix(1);
  while (!f.empty() && (f.back() == ' ' || f.back() == '\0')) f.remove_suffix(1);
  if (f.empty()) return 0;
  std::uint64_t n = 0;
  auto r = std::from_chars(f.data(), f.data() + f.size(), n, 8);
  if (r.ec != std::errc() || r.ptr != f.data() + f.size()) return std::nullopt;
  return n;
}

bool checksum_ok(std::string_view header) {
  auto stored = octal(header.substr(148, 8));
  if (!stored) return false;
  std::uint64_t sum = 0;
  // The sum is taken as if the 8 checksum bytes were spaces, since they were not known when it was
  // made. Bytes are added unsigned; a signed char would subtract from 0x80 upwards.
  for (std::size_t i = 0; i < kBlock; ++i)
    sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(header[i]);
  return sum == *stored;
}

// The entry's path relative to the package root (empty for the root
// itself, "./"), or a failure for a name that could reach outside it.
Result<std::filesystem::path> safe_relative_path(std::string_view name) {
  if (name.empty() || name.front() == '/') return fail("absolute or empty name in package: " + std::string(name));
  std::filesystem::path out;
  std::size_t start = 0;
  // Rebuilds the path part by part, so "./a//b" becomes "a/b". Only a whole part ".." is refused;
  // "..a" is an ordinary name. Without a further slash `end` is the name's size, and the next
  // start lies past it and ends the loop.
  while (start <= name.size()) {
    std::size_t end = std::min(name.find('/', start), name.size());
    std::string_view part = name.substr(start, end - start);
    if (part == "..") return fail("name with .. in package: " + std::string(name));
    if (!part.empty() && part != ".") out /= std::string(part);
    start = end + 1;
  }
  return out;
}

Result<void> write_new_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  // O_EXCL makes a second entry of the same name fail instead of overwriting the first, and a link
  // at that place is not followed.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return fail("cannot create " + path.string());
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) {
      ::close(fd);
      return fail("cannot write " + path.string());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!synced) return fail("cannot sync " + path.string());
  return {};
}

}  // namespace

Result<std::string> decompress_brotli(std::string_view compressed, std::size_t limit) {
  std::unique_ptr<BrotliDecoderState, DecoderFree> state(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return fail("brotli decoder unavailable");
  std::string out;
  std::size_t available_in = compressed.size();
  const auto* next_in = reinterpret_cast<const std::uint8_t*>(compressed.data());
  for (;;) {
    std::uint8_t buffer[64 * 1024];
    std::size_t available_out = sizeof buffer;
    std::uint8_t* next_out = buffer;
    auto result =
        BrotliDecoderDecompressStream(state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Output is taken before the result is looked at, because the last call can deliver bytes
    // along with success. The limit is checked per piece, so at most 64 KiB beyond it are ever
    // held. Only a request for more output room goes round again.
    out.append(reinterpret_cast<char*>(buffer), sizeof buffer - available_out);
    if (out.size() > limit) return fail("package too large");
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      if (available_in != 0) return fail("data after the compressed package");
      return out;
    }
    if (result == BROTLI_DECODER_RESULT_ERROR) return fail("package not Brotli-compressed");
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return fail("package cut short");
  }
}

Result<void> unpack_tar(std::string_view tar, const std::filesystem::path& folder) {
  std::size_t at = 0;
  for (;;) {
    if (tar.size() - at < kBlock) return fail("package ends without its end blocks");
    std::string_view header = tar.substr(at, kBlock);
    // Must come before the checksum: an all-zero block sums to 256 (8 spaces of 32) but stores 0,
    // and would be refused. One such block ends the archive.
    if (std::all_of(header.begin(), header.end(), [](char c) { return c == '\0'; })) return {};
    if (!checksum_ok(header)) return fail("package header checksum");
    std::string name(field(header, 0, 100));
    // Long names are split over two fields, and the prefix counts only with the "ustar" mark.
    // Joining comes before the path check, so the prefix is checked too.
    if (std::string prefix(field(header, 345, 155)); !prefix.empty() && field(header, 257, 5) == "ustar")
      name = prefix + "/" + name;
    const auto relative = PLAPPINO_TRY(safe_relative_path(name));
    auto size = octal(header.substr(124, 12));
    auto mode = octal(header.substr(100, 8));
    if (!size || !mode) return fail("package header numbers");
    at += kBlock;
    const char type = header[156];
    if (relative.empty() && type != '5') return fail("file without a name in package");
    const auto target = folder / relative;
    std::error_code ec;
    if (type == '5') {
      std::filesystem::create_directories(target, ec);
      if (ec) return fail("cannot create " + target.string());
    } else if (type == '0' || type == '\0') {
      // Compared with what remains, not by adding to `at`, so a huge size cannot overflow.
      if (*size > tar.size() - at) return fail("package entry cut short");
      std::filesystem::create_directories(target.parent_path(), ec);
      if (ec) return fail("cannot create " + target.parent_path().string());
      // The mask drops write permission for group and others and any set-id bits: 0664 becomes
      // 0644.
      PLAPPINO_TRY(write_new_file(target, tar.substr(at, *size), static_cast<mode_t>(*mode & 0755)));
      at += (*size + kBlock - 1) / kBlock * kBlock;
    } else {
      return fail("package entry of unsupported type: " + name);
    }
  }
}

}  // namespace plappino::maintenance
