// analysis.json and the printed summary of a probe run.
#include "support/probe_report.hpp"

#include <algorithm>
#include <map>
#include <system_error>
#include <utility>

#include "support/binary.hpp"
#include "support/errors.hpp"
#include "support/files.hpp"
#include "support/probe_tables.hpp"
#include "support/sfo.hpp"

namespace trvs::prepare {

namespace {

// 1234567 -> "1,234,567".
std::string grouped(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  std::string text;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
    text += digits[i];
  }
  return text;
}

struct Resources {
  Json counts = Json::object();
  std::uint64_t bytes = 0;
};

// Files under dvdroot_ps4 counted by their first-level name, in name order; a missing folder
// has none. Folders that cannot be read are passed over.
Resources count_resources(const fs::path& root) {
  Resources result;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return result;
  std::map<std::string, std::uint64_t> counts;
  for (fs::directory_iterator top(root, fs::directory_options::skip_permission_denied, ec), end; !ec && top != end;
       top.increment(ec)) {
    auto& count = counts[path_text(top->path().filename())];
    std::error_code status_error;
    if (!top->is_directory(status_error)) {
      ++count;
      if (top->is_regular_file(status_error)) result.bytes += top->file_size(status_error);
      continue;
    }
    std::error_code walk;
    for (fs::recursive_directory_iterator it(top->path(), fs::directory_options::skip_permission_denied, walk), stop;
         !walk && it != stop; it.increment(walk)) {
      if (it->is_directory(status_error)) continue;
      ++count;
      if (it->is_regular_file(status_error)) {
        const auto size = it->file_size(status_error);
        if (!status_error) result.bytes += size;
      }
    }
  }
  for (const auto& [name, count] : counts) result.counts[name] = count;
  return result;
}

// The names in a folder, sorted by character code.
std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) names.push_back(path_text(it->path().filename()));
  if (ec) throw IoError("cannot read " + path_text(folder) + ": " + ec.message());
  std::sort(names.begin(), names.end());
  return names;
}

Json sfo_json(const SfoMap& map) {
  Json object = Json::object();
  for (const auto& [key, value] : map) {
    if (const auto* text = std::get_if<std::string>(&value)) object[key] = *text;
    else object[key] = std::get<std::uint32_t>(value);
  }
  return object;
}

// The folder as the printed line shows it: absolute and normalised, without a final separator.
fs::path absolute_folder(const fs::path& folder) {
  std::error_code ec;
  fs::path path = fs::absolute(folder, ec);
  if (ec) path = folder;
  path = path.lexically_normal();
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

// Program headers and SELF segments as the report lists them.
Json program_headers_json(const SelfImage& elf) {
  Json headers = Json::array();
  for (const auto& p : elf.program_headers)
    headers.push_back(Json{{"type", p.type}, {"flags", p.flags}, {"offset", p.offset}, {"vaddr", p.vaddr},
                           {"paddr", p.paddr}, {"filesz", p.filesz}, {"memsz", p.memsz}, {"align", p.align}});
  return headers;
}

Json self_segments_json(const SelfImage& elf) {
  Json segments = Json::array();
  for (const auto& s : elf.segments) segments.push_back(Json{{"flags", s.flags}, {"offset", s.offset}, {"size", s.size}});
  return segments;
}

// The known names of the imports whose NIDs stand for one.
Json import_name_hints(const ProbeImage& probe) {
  std::map<std::string, std::string_view> known;
  for (auto name : KNOWN_NAMES) known.emplace(nid(name), name);
  Json hints = Json::object();
  for (const auto& name : probe.imports)
    if (auto it = known.find(std::string(nid_part(name))); it != known.end()) hints[name] = it->second;
  return hints;
}

}  // namespace

Report make_report(const fs::path& game, const Source& source, const ProbeImage& probe, const Json& libc) {
  const Resources resources = count_resources(game / "dvdroot_ps4");
  const SfoMap sfo = load_sfo(game / "sce_sys" / "param.sfo");
  const auto modules = folder_names(game / "sce_module");

  Report result;
  Json& report = result.json;
  report = Json::object();
  report["source_sha256"] = source.sha256;
  report["source_bytes"] = source.bytes;
  report["sfo"] = sfo_json(sfo);
  report["entry"] = unsigned_hex(probe.entry);
  report["image_bytes"] = probe.memory.size();
  report["program_headers"] = program_headers_json(source.elf);
  report["self_segments"] = self_segments_json(source.elf);
  report["unavailable_metadata_headers"] = source.elf.missing;
  report["needed"] = probe.needed;
  Json counts = Json::object();
  for (const auto& [type, n] : probe.relocation_counts) counts[std::to_string(type)] = n;
  report["relocation_counts"] = std::move(counts);
  report["import_count"] = probe.imports.size();
  report["imports"] = probe.imports;
  report["import_name_hints"] = import_name_hints(probe);
  report["libc_evidence"] = libc;
  report["bundled_modules"] = modules;
  report["resources"] = resources.counts;
  report["resource_bytes"] = resources.bytes;
  report["status"] = PROBE_STATUS;
  if (auto it = sfo.find("TITLE"); it != sfo.end()) result.title = sfo_text(it->second);
  return result;
}

std::vector<std::string> summary_lines(const std::string& title, const SelfImage& elf, const ProbeImage& probe,
                                       bool init_env_is_ret, const fs::path& out) {
  std::vector<std::string> lines;
  lines.push_back(title + " | entry=" + unsigned_hex(probe.entry) + " | image=" + grouped(probe.memory.size()) +
                  " bytes");
  lines.push_back(std::to_string(probe.imports.size()) + " imported symbols; " + grouped(probe.relocation_total) +
                  " relocations; " + std::to_string(probe.needed.size()) + " required modules");
  std::string missing;
  for (auto i : elf.missing) missing += (missing.empty() ? "" : ", ") + std::to_string(i);
  lines.push_back("Unavailable non-loadable metadata headers: [" + missing + "]; not a byte-exact ELF reconstruction");
  lines.push_back("Output: " + path_text(absolute_folder(out)));
  lines.push_back(std::string("libc _init_env verified RET: ") + (init_env_is_ret ? "True" : "False"));
  return lines;
}

}  // namespace trvs::prepare
