// The crash hint reads only the end of errors.log: a 1 GiB log must cost about what a 1 MiB one
// does. The big log is a sparse file with real text at its end.
#include <benchmark/benchmark.h>

#include <fstream>

#include "core/game_start.hpp"
#include "fixtures/temp_dir.hpp"

namespace {

using trvs::test::TempDir;

// A log of `size` bytes whose last megabyte is text without a known sign.
void write_log(const std::filesystem::path& path, std::uint64_t size) {
  std::filesystem::create_directories(path.parent_path());
  { std::ofstream create(path, std::ios::binary); }
  std::filesystem::resize_file(path, size > (1 << 20) ? size - (1 << 20) : 0);
  std::ofstream out(path, std::ios::binary | std::ios::app);
  std::string line = "vk: frame 123456 took 16.6 ms, nothing to report here at all\n";
  for (std::uint64_t written = 0; written + line.size() <= (1 << 20); written += line.size()) out << line;
}

void crash_hint_on(benchmark::State& state) {
  static TempDir dir;
  const auto size = static_cast<std::uint64_t>(state.range(0)) << 20;
  const auto run = dir / ("run-" + std::to_string(state.range(0)));
  if (!std::filesystem::exists(run / "errors.log")) write_log(run / "errors.log", size);
  for (auto _ : state) benchmark::DoNotOptimize(trvs::crash_hint(run));
  state.SetLabel(std::to_string(state.range(0)) + " MiB log");
}

}  // namespace

BENCHMARK(crash_hint_on)->Arg(1)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
