// Build step: pack_assets [--brand <name>] <web asset folder> <output.cpp>
#include <cstdio>
#include <fstream>

#include "asset_pack.h"

// Returns 2 for wrong arguments and 1 when reading or writing fails, so a build can stop on it.
int main(int argc, char** argv) {
  std::string brand;
  if (argc == 5 && std::string(argv[1]) == "--brand") {
    brand = argv[2];
    // Skipping two arguments puts folder and output at argv[1] and argv[2] with or without a
    // brand.
    argv += 2;
    argc -= 2;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: pack_assets [--brand <name>] <asset folder> <output.cpp>\n");
    return 2;
  }
  auto assets = plappino::tools::read_asset_folder(argv[1], brand);
  if (!assets) {
    std::fprintf(stderr, "pack_assets: %s\n", assets.error().c_str());
    return 1;
  }
  const std::string source = plappino::tools::render_asset_source(*assets);
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << source;
  // Closing flushes the buffer, so the check below also catches a write that fails only then.
  out.close();
  if (!out) {
    std::fprintf(stderr, "pack_assets: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
