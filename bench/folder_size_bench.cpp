// Measuring the cache: folder_size on a tree of 100,000 small files in 1,110 folders, against
// the plain std::filesystem walk that asks for each file's size by path.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "core/folders.hpp"
#include "fixtures/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int FANOUT = 10;           // folders per level, three levels
constexpr int FILES_PER_LEAF = 100;  // 1,000 leaf folders

struct Tree {
  trvs::test::TempDir dir;
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;

  Tree() {
    const std::string block(4096, 'x');
    for (int a = 0; a < FANOUT; ++a)
      for (int b = 0; b < FANOUT; ++b)
        for (int c = 0; c < FANOUT; ++c) {
          const fs::path leaf = dir.path() / std::to_string(a) / std::to_string(b) / std::to_string(c);
          fs::create_directories(leaf);
          for (int f = 0; f < FILES_PER_LEAF; ++f) {
            const std::size_t size = (files * 37) % block.size();
            std::ofstream(leaf / ("shader" + std::to_string(f) + ".bin"), std::ios::binary)
                .write(block.data(), static_cast<std::streamsize>(size));
            ++files;
            bytes += size;
          }
        }
  }
};

const Tree& tree() {
  static const Tree t;
  return t;
}

void FolderSize(benchmark::State& state) {
  const Tree& t = tree();
  for (auto _ : state) {
    const std::uint64_t size = trvs::folder_size(t.dir.path());
    if (size != t.bytes) state.SkipWithError("wrong total");
    benchmark::DoNotOptimize(size);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * t.files));
}
BENCHMARK(FolderSize)->Unit(benchmark::kMillisecond)->UseRealTime();

// The obvious walk, for comparison: the listing's type, then a stat by full path per file.
void FilesystemWalk(benchmark::State& state) {
  const Tree& t = tree();
  for (auto _ : state) {
    std::uint64_t size = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(t.dir.path(), ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
      const auto n = it->file_size(ec);
      if (!ec) size += n;
    }
    benchmark::DoNotOptimize(size);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * t.files));
}
BENCHMARK(FilesystemWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
