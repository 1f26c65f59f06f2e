// asset_packer: packs a directory of built web files into the generated C++ source of the
// embedded asset table. Run by the build after the interface is built:
//   asset_packer --input <web dist dir> --output <generated .cpp>
// The output is rewritten only when its contents change.
#include <cstdio>
#include <string>
#include <string_view>

#include "tools/asset_pack.h"

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "asset_packer: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string input;
  std::string output;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if ((arg == "--input" || arg == "--output") && i + 1 < argc) {
      (arg == "--input" ? input : output) = argv[++i];
    } else {
      return fail("unexpected argument '" + std::string(arg) + "'\nusage: asset_packer --input DIR --output FILE");
    }
  }
  if (input.empty() || output.empty()) return fail("usage: asset_packer --input DIR --output FILE");

  auto files = tarnwick::packer::collect_files(input);
  if (!files) return fail(files.error());
  tarnwick::packer::PackSummary summary;
  auto source = tarnwick::packer::generate_table_source(files.value(), 0, &summary);
  if (!source) return fail(source.error());
  auto written = tarnwick::packer::write_if_changed(output, source.value());
  if (!written) return fail(written.error());

  std::printf("asset_packer: %zu files, %zu bytes packed into %zu%s\n", summary.file_count, summary.original_bytes,
              summary.packed_bytes, written.value() ? "" : " (table unchanged)");
  return 0;
}
