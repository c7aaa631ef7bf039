// A probe run of a game folder, stage by stage, and its command line.
#include "support/probe.hpp"

#include <optional>
#include <system_error>

#include "support/digest.hpp"
#include "support/files.hpp"
#include "support/probe_output.hpp"
#include "support/probe_report.hpp"

namespace trvs::prepare {

namespace {

// Counted from virtual address 0 of the memory image, not from probe.entry; an image of 600 bytes
// gives an entry.bin of 600, since substr stops at the end.
constexpr std::size_t ENTRY_BYTES = 1024;

// eboot.bin read and inspected; the file's bytes go once the ELF image is rebuilt, so the two
// images are enough to hold.
Source read_source(const fs::path& eboot) {
  Source source;
  const std::string data = read_self(eboot);
  source.elf = parse_self(data, "eboot.bin");
  // Hash and size are those of the bytes that read_self returned, not of the rebuilt ELF image.
  source.sha256 = sha256_hex(data);
  source.bytes = data.size();
  return source;
}

}  // namespace

Prepared prepare(const fs::path& game, const fs::path& out) {
  Outputs outputs(out);
  const Source source = read_source(game / "eboot.bin");
  const ProbeImage probe = build_probe_image(source.elf);
  const Json libc = inspect_libc(game / "sce_module" / "libc.prx");
  const bool init_env_is_ret = libc.at("init_env_is_ret").get<bool>();

  // Both modules are parsed by now, so a malformed eboot.bin or libc.prx throws before the first
  // output is written.
  write_boot_bin(outputs.path("boot.bin"), probe, init_env_is_ret);
  write_output(outputs.path("eboot.elf"), source.elf.image);
  write_output(outputs.path("entry.bin"), std::string_view(probe.memory).substr(0, ENTRY_BYTES));

  Report report = make_report(game, source, probe, libc);
  write_report(outputs.path("analysis.json"), report.json);
  // Has to follow all four writes: an exception from any of them skips it, and nothing is moved
  // in.
  outputs.commit();
  // Braces evaluate left to right, so report.json is moved out before summary_lines runs; that
  // call reads only report.title, a separate member.
  return {std::move(report.json), summary_lines(report.title, source.elf, probe, init_env_is_ret, out)};
}

namespace {

std::string usage(const fs::path& script) {
  return "usage: " + path_text(script.filename()) + " [-h] [--out OUT] game";
}

}  // namespace

// The args exclude the program name, as args[0] is already parsed as an argument.
int main(const std::vector<std::string>& args, const fs::path& script, const Printer& print, const Printer& error) {
  std::optional<std::string> game, out;
  auto refuse = [&](const std::string& why) {
    error(usage(script));
    error(path_text(script.filename()) + ": error: " + why);
    return 2;
  };
  bool options = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // After the first "--" everything is positional, so "-- -x" names a game folder "-x".
    if (options && a == "--") {
      options = false;
    } else if (options && (a == "-h" || a == "--help")) {
      print(usage(script));
      print("");
      print("Prepares a plaintext PS4 dump of the game for a native entry-point test.");
      print("");
      print("positional arguments:");
      print("  game        the game folder (eboot.bin, sce_module, sce_sys)");
      print("");
      print("options:");
      print("  -h, --help  show this help message and exit");
      print("  --out OUT   the output folder (default: out beside the scripts folder)");
      return 0;
    } else if (options && a == "--out") {
      if (i + 1 >= args.size()) return refuse("argument --out: expected one argument");
      // The next argument is taken whatever it looks like, "--help" included; a repeated --out
      // replaces the earlier one.
      out = args[++i];
    } else if (options && a.starts_with("--out=")) {
      // Skips the six characters of "--out="; with nothing after them the path is empty but still
      // counts as given, so the default is not used.
      out = a.substr(6);
    } else if (options && a.size() > 1 && a[0] == '-') {
      return refuse("unrecognized arguments: " + a);
    } else if (!game) {
      game = a;
    } else {
      return refuse("unrecognized arguments: " + a);
    }
  }
  // Checked after the loop, so that -h works without a game folder.
  if (!game) return refuse("the following arguments are required: game");

  fs::path output;
  if (out) {
    output = text_path(*out);
  } else {
    std::error_code ec;
    fs::path where = fs::weakly_canonical(fs::absolute(script, ec), ec);
    if (ec) where = fs::absolute(script);
    // A script at /a/scripts/run gives /a/out.
    output = where.parent_path().parent_path() / "out";
  }
  try {
    const Prepared prepared = prepare(text_path(*game), output);
    for (const auto& line : prepared.lines) print(line);
    return 0;
  } catch (const std::exception& e) {
    error(std::string("prepare failed: ") + e.what());
    return 1;
  }
}

}  // namespace trvs::prepare
