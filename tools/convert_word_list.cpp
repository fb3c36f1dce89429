// Build step: convert_word_list <published list .gz> <output.cpp>
#include <cstdio>
#include <fstream>
#include <string>

#include <zlib.h>

#include "asset_pack.h"
#include "word_list_convert.h"

namespace {

// Unpacks in pieces of up to 64 KiB and appends them to `out`, which may hold part of the text
// when the result is false.
bool read_gzip(const char* path, std::string& out) {
  gzFile file = gzopen(path, "rb");
  if (file == nullptr) return false;
  char buffer[1 << 16];
  int n = 0;
  while ((n = gzread(file, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  // gzread gives 0 at the end of the data and a negative number on an error, so the last value
  // tells the two apart.
  const bool ok = n == 0;
  gzclose(file);
  return ok;
}

}  // namespace

// Exits with 2 for wrong arguments and 1 for a failed step, so the build stops there.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: convert_word_list <list.gz> <output.cpp>\n");
    return 2;
  }
  std::string published;
  if (!read_gzip(argv[1], published)) {
    std::fprintf(stderr, "convert_word_list: cannot read %s\n", argv[1]);
    return 1;
  }
  const auto converted = plappino::tools::convert_word_list(published);
  auto brotli = plappino::tools::brotli_compress(converted.text);
  if (!brotli) {
    std::fprintf(stderr, "convert_word_list: %s\n", brotli.error().c_str());
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << plappino::tools::render_word_list_source(*brotli);
  // Closed before the check, because buffered bytes may reach the disk only now and a full disk
  // would otherwise go unnoticed.
  out.close();
  if (!out) {
    std::fprintf(stderr, "convert_word_list: cannot write %s\n", argv[2]);
    return 1;
  }
  std::printf("word list: %zu entries kept, %zu of frequency 0 and %zu malformed lines left out\n",
              converted.kept, converted.dropped_zero, converted.dropped_malformed);
  return 0;
}
