// The game preparation probe as a player runs it: the port's scripts/prepare.py through the
// installed launcher's --script role, on copies of the real homebrew dumps, whole and damaged.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <regex>

#include <nlohmann/json.hpp>

#include "e2e/port.hpp"
#include "fixtures/dump.hpp"
#include "support/sfo.hpp"

namespace trvs::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr const char* DAMAGED = " (the file is damaged or incomplete: copy the game again)";

// A writable copy of a homebrew dump (the shared fixtures are read-only) in `folder`.
fs::path copy_dump(const std::string& name, const fs::path& folder) {
  const fs::path source = homebrew(name);
  for (const auto& entry : fs::recursive_directory_iterator(source)) {
    const fs::path target = folder / fs::relative(entry.path(), source);
    if (entry.is_directory()) fs::create_directories(target);
    else write_bytes(target, read_bytes(entry.path()));
  }
  return folder;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

std::uint64_t u64_at(const std::string& data, std::size_t offset) {
  std::uint64_t n = 0;
  for (int i = 7; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(data.at(offset + i));
  return n;
}

// "1234567" as "1,234,567".
std::string grouped(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  if (fs::exists(folder))
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

Finished run_probe(const Port& port, const std::vector<std::string>& args) {
  std::vector<std::string> full{"--script", (port / "scripts" / "prepare.py").string()};
  full.insert(full.end(), args.begin(), args.end());
  return port.run(full);
}

// The five lines against the files they describe: boot.bin's header holds the image size, the
// entry point, the import count and the libc verdict that the lines print.
void check_prepared(const std::string& dump, const Finished& r, const fs::path& out) {
  SCOPED_TRACE(dump);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 5u) << r.out;
  ASSERT_EQ(r.out.back(), '\n');
  ASSERT_THAT(names_in(out), ElementsAre("analysis.json", "boot.bin", "eboot.elf", "entry.bin"));

  const std::string boot = read_bytes(out / "boot.bin");
  ASSERT_GE(boot.size(), 56u);
  EXPECT_EQ(boot.substr(0, 8), "VSPROBE2");
  const std::uint64_t image = u64_at(boot, 8), entry = u64_at(boot, 16), loads = u64_at(boot, 24),
                      relocations = u64_at(boot, 32), imports = u64_at(boot, 40), ret = u64_at(boot, 48);
  ASSERT_EQ(boot.size(), 56 + 24 * loads + 128 * imports + 32 * relocations + image);
  EXPECT_EQ(read_bytes(out / "entry.bin"), boot.substr(boot.size() - image, std::min<std::uint64_t>(image, 1024)));
  EXPECT_EQ(read_bytes(out / "eboot.elf").substr(0, 4), "\x7f" "ELF");

  const auto sfo = prepare::load_sfo(homebrew(dump) / "sce_sys" / "param.sfo");
  const auto& title = std::get<std::string>(sfo.at("TITLE"));
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(entry));
  EXPECT_EQ(lines[0], title + " | entry=" + hex + " | image=" + grouped(image) + " bytes");
  static const std::regex counts(
      R"((\d+) imported symbols; (\d{1,3}(,\d{3})*) relocations; (\d+) required modules)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[1], m, counts)) << lines[1];
  EXPECT_EQ(m[1].str(), std::to_string(imports));
  EXPECT_EQ(lines[2], "Unavailable non-loadable metadata headers: []; not a byte-exact ELF reconstruction");
  EXPECT_EQ(lines[3], "Output: " + out.string());
  EXPECT_EQ(lines[4], std::string("libc _init_env verified RET: ") + (ret ? "True" : "False"));

  const std::string text = read_bytes(out / "analysis.json");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  const auto report = nlohmann::ordered_json::parse(text);
  EXPECT_EQ(report.at("image_bytes"), image);
  EXPECT_EQ(report.at("import_count"), imports);
  EXPECT_EQ(report.at("libc_evidence").at("init_env_is_ret"), ret == 1);
  EXPECT_EQ(report.at("needed").size(), std::stoul(m[4].str()));
  std::uint64_t counted = 0;
  for (const auto& [type, count] : report.at("relocation_counts").items()) counted += count.get<std::uint64_t>();
  EXPECT_EQ(grouped(counted), m[2].str());
  EXPECT_EQ(report.at("status"), "Prepared only; execution and Vulkan are tested separately.");
}

TEST(ProbeCommand, PreparesEachHomebrewDump) {
  Port port;
  for (const std::string dump : {"graphics", "hello_world", "pngdec"}) {
    const fs::path game = copy_dump(dump, port / ("games/" + dump));
    const fs::path out = port / ("prepared/" + dump);
    check_prepared(dump, run_probe(port, {game.string(), "--out", out.string()}), out);
  }
}

// Without --out the files go to `out` in the port folder, whichever folder the command runs in
// and however the script is named.
TEST(ProbeCommand, DefaultOutputIsThePortsOutFolder) {
  Port port;
  const fs::path game = copy_dump("hello_world", port / "games/hello_world");
  check_prepared("hello_world", run_probe(port, {game.string()}), port / "out");

  fs::remove_all(port / "out");
  check_prepared("hello_world", port.run({"--script", "scripts/prepare.py", game.string()}, {}, port.dir()),
                 port / "out");

  // The option written as one word.
  const fs::path out = port / "elsewhere";
  check_prepared("hello_world", run_probe(port, {game.string(), "--out=" + out.string()}), out);
}

// Each damage gives one line on standard error and exit status 1. A failed run leaves none of
// the output files, neither its own partial ones nor the previous run's (which would look valid
// beside them), and nothing of its work beside the output folder; other files there stay.
TEST(ProbeCommand, DamagedDumpsFailWithTheirMessage) {
  struct Case {
    const char* name;
    const char* dump;
    std::function<void(const fs::path& game, const fs::path& out)> damage;
    std::string err;  // the whole of standard error, or with `whole` false a part of the system's message
    bool whole;
  };
  const Case cases[] = {
      {"encrypted eboot", "hello_world",
       [](const fs::path& game, const fs::path&) {
         // The second entry carries a segment (0x800); mark its data encrypted (0x2).
         std::string eboot = read_bytes(game / "eboot.bin");
         eboot[32 + 32 * 1] = static_cast<char>(eboot[32 + 32 * 1] | 0x2);
         write_bytes(game / "eboot.bin", eboot);
       },
       std::string("prepare failed: eboot.bin: encrypted/compressed SELF segment is unsupported") + DAMAGED + "\n",
       true},
      {"empty eboot", "graphics",
       [](const fs::path& game, const fs::path&) { write_bytes(game / "eboot.bin", ""); },
       "prepare failed: eboot.bin is empty (0 bytes): the game files are incomplete\n", true},
      {"empty libc", "pngdec",
       [](const fs::path& game, const fs::path&) { write_bytes(game / "sce_module" / "libc.prx", ""); },
       "prepare failed: libc.prx is empty (0 bytes): the game files are incomplete\n", true},
      {"eboot cut inside its entry table", "hello_world",
       [](const fs::path& game, const fs::path&) {
         // Eight entries end at 0x120, where the ELF header would start.
         write_bytes(game / "eboot.bin", read_bytes(game / "eboot.bin").substr(0, 32 + 32 * 3 + 10));
       },
       std::string("prepare failed: eboot.bin: out of bounds: 0x120+0x40 / 0x8a") + DAMAGED + "\n", true},
      // This dump's executable names seven imports past the end of its string table (0x454
      // bytes); it fails there, before its missing sce_module would matter.
      {"keyboard dump", "keyboard", [](const fs::path&, const fs::path&) {},
       "prepare failed: out of bounds: 0x454+0x1 / 0x454\n", true},
      {"no sce_module", "hello_world",
       [](const fs::path& game, const fs::path&) { fs::remove_all(game / "sce_module"); }, "libc.prx", false},
      {"no param.sfo", "hello_world",
       [](const fs::path& game, const fs::path&) { fs::remove(game / "sce_sys" / "param.sfo"); }, "param.sfo",
       false},
      // Fails after boot.bin, eboot.elf and entry.bin are written.
      {"bad param.sfo", "graphics",
       [](const fs::path& game, const fs::path&) { write_bytes(game / "sce_sys" / "param.sfo", "PSF!0123456789abcdef"); },
       "prepare failed: bad SFO signature\n", true},
      {"output folder is a file", "graphics",
       [](const fs::path&, const fs::path& out) {
         fs::remove_all(out);
         write_bytes(out, "not a folder");
       },
       "", false},
  };
  Port port;
  std::vector<std::string> outputs;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path game = copy_dump(c.dump, port / "games" / c.name);
    const fs::path out = port / "prepared" / c.name;
    // The keyboard dump never prepares: its previous outputs come from another dump.
    const fs::path good = c.dump == std::string("keyboard") ? copy_dump("graphics", port / "games/good") : game;
    ASSERT_EQ(run_probe(port, {good.string(), "--out", out.string()}).code, 0);
    write_bytes(out / "notes.txt", "the player's");
    c.damage(game, out);
    auto r = run_probe(port, {game.string(), "--out", out.string()});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    if (c.whole) {
      EXPECT_EQ(r.err, c.err);
    } else {
      EXPECT_THAT(r.err, StartsWith("prepare failed: "));
      EXPECT_THAT(r.err, HasSubstr(c.err));
      EXPECT_GT(r.err.size(), std::string("prepare failed: \n").size());
      EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
      EXPECT_EQ(r.err.back(), '\n');
    }
    if (fs::is_directory(out)) {
      EXPECT_THAT(names_in(out), ElementsAre("notes.txt"));
    }
    outputs.push_back(c.name);
    std::sort(outputs.begin(), outputs.end());
    EXPECT_EQ(names_in(port / "prepared"), outputs);
  }
}

TEST(ProbeCommand, BadCommandLineGetsUsage) {
  Port port;
  const fs::path game = copy_dump("hello_world", port / "games/hello_world");
  const std::vector<std::vector<std::string>> cases{{}, {game.string(), "--out"}};
  for (const auto& args : cases) {
    auto r = run_probe(port, args);
    EXPECT_EQ(r.code, 2) << args.size() << "\n" << r.out << r.err;
    EXPECT_EQ(r.out, "");
    std::string lower = r.err;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_THAT(lower, HasSubstr("usage")) << r.err;
  }
  EXPECT_FALSE(fs::exists(port / "out"));
}

}  // namespace
}  // namespace trvs::test
