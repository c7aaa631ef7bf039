#include "support/probe.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <system_error>
#include <utility>

#include "platform/files.hpp"
#include "support/binary.hpp"
#include "support/digest.hpp"
#include "support/errors.hpp"
#include "support/files.hpp"
#include "support/sfo.hpp"

namespace trvs::prepare {

namespace fs = std::filesystem;

const std::array<std::string_view, 57> KNOWN_NAMES{
    "_init_env", "atexit", "exit", "_exit", "__cxa_atexit", "__cxa_finalize", "__cxa_guard_acquire",
    "__cxa_guard_release", "__cxa_guard_abort", "__stack_chk_guard", "__stack_chk_fail", "malloc", "free",
    "memcpy", "memmove", "memset", "memcmp", "strlen", "printf", "_ZNSt8ios_base4InitC1Ev",
    "sceKernelLoadStartModule", "sceVideoOutOpen", "sceKernelCreateSema", "sceKernelWaitSema",
    "sceKernelPollSema", "sceKernelSignalSema", "sceKernelCancelSema", "sceKernelDeleteSema",
    "sceAppContentInitialize", "sceAppContentAppParamGetInt", "sceAppContentGetAddcontInfoList",
    "pthread_cond_init", "sceSysmoduleLoadModule", "pthread_mutexattr_init", "gettimeofday",
    "scePthreadMutexattrInit", "scePthreadMutexattrSettype", "scePthreadMutexattrDestroy", "scePthreadMutexInit",
    "scePthreadMutexLock", "scePthreadMutexTrylock", "scePthreadMutexUnlock", "scePthreadMutexDestroy",
    "scePthreadRwlockInit", "scePthreadRwlockDestroy", "scePthreadRwlockRdlock", "scePthreadRwlockWrlock",
    "scePthreadRwlockTryrdlock", "scePthreadRwlockTrywrlock", "scePthreadRwlockUnlock",
    "scePthreadRwlockTimedrdlock", "scePthreadRwlockTimedwrlock", "sceKernelGetDirectMemorySize",
    "sceKernelAllocateDirectMemory", "sceKernelMapDirectMemory", "sceKernelReleaseDirectMemory",
    "sceKernelMunmap"};

namespace {

// Program header types.
constexpr std::uint32_t PT_LOAD = 1;
constexpr std::uint32_t PT_DYNAMIC = 2;
constexpr std::uint32_t PT_SCE_DYNLIBDATA = 0x61000000;
constexpr std::uint32_t PT_SCE_RELRO = 0x61000010;

// Dynamic tags.
constexpr std::uint64_t DT_NULL = 0;
constexpr std::uint64_t DT_NEEDED = 1;
constexpr std::uint64_t DT_SCE_JMPREL = 0x61000029;
constexpr std::uint64_t DT_SCE_PLTRELSZ = 0x6100002D;
constexpr std::uint64_t DT_SCE_RELA = 0x6100002F;
constexpr std::uint64_t DT_SCE_RELASZ = 0x61000031;
constexpr std::uint64_t DT_SCE_STRTAB = 0x61000035;
constexpr std::uint64_t DT_SCE_STRSZ = 0x61000037;
constexpr std::uint64_t DT_SCE_SYMTAB = 0x61000039;
constexpr std::uint64_t DT_SCE_SYMTABSZ = 0x6100003F;

// Symbol types and sections.
constexpr std::uint8_t STT_OBJECT = 1;
constexpr std::uint8_t STT_FUNC = 2;
constexpr std::uint8_t STT_TLS = 6;
constexpr std::uint16_t SHN_UNDEF = 0;
constexpr std::uint16_t SHN_ABS = 0xFFF1;

// x86-64 relocation types.
constexpr std::uint32_t R_64 = 1;
constexpr std::uint32_t R_GLOB_DAT = 6;
constexpr std::uint32_t R_JUMP_SLOT = 7;
constexpr std::uint32_t R_RELATIVE = 8;
constexpr std::uint32_t R_DTPMOD64 = 16;
constexpr std::uint32_t R_DTPOFF64 = 17;

constexpr std::uint64_t SYMBOL_SIZE = 24;
constexpr std::uint64_t RELOCATION_SIZE = 24;
constexpr std::uint64_t DYNAMIC_SIZE = 16;
constexpr std::size_t IMPORT_NAME_SIZE = 128;
constexpr std::size_t ENTRY_BYTES = 1024;
constexpr std::string_view INIT_ENV = "_init_env";
constexpr std::string_view IOS_BASE_INIT = "_ZNSt8ios_base4InitC1Ev";

// The fixed suffix of the PS4 symbol-NID scheme.
constexpr unsigned char NID_SUFFIX[16] = {0x51, 0x8D, 0x64, 0xA6, 0x35, 0xDE, 0xD8, 0xC1,
                                          0xE6, 0xB0, 0x39, 0xB1, 0xC3, 0xE5, 0x52, 0x30};

std::string hex_address(std::uint64_t value) {
  char text[19];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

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

const ProgramHeader* first_of_type(const SelfImage& elf, std::uint32_t type) {
  for (const auto& p : elf.program_headers)
    if (p.type == type) return &p;
  return nullptr;
}

// The bytes of a program header in the ELF file image. A missing header ends the run without a
// message of its own.
std::string_view segment_bytes(const SelfImage& elf, std::uint32_t type) {
  const ProgramHeader* p = first_of_type(elf, type);
  if (!p) throw FormatError("");
  return wide_span(elf.image, p->offset, p->filesz);
}

using TagMap = std::map<std::uint64_t, std::uint64_t>;

std::uint64_t tag_value(const TagMap& tags, std::uint64_t tag) {
  auto it = tags.find(tag);
  if (it == tags.end()) throw FormatError(std::to_string(tag));
  return it->second;
}

std::string_view table(std::string_view data, const TagMap& tags, std::uint64_t offset_tag, std::uint64_t size_tag) {
  const std::uint64_t offset = tag_value(tags, offset_tag);
  const std::uint64_t size = tag_value(tags, size_tag);
  return wide_span(data, offset, size);
}

// The NUL-terminated ASCII name at `offset` of a string table; the offset must lie inside it.
std::string read_name(std::string_view strings, std::uint64_t offset) {
  wide_span(strings, offset, 1);
  const auto rest = strings.substr(static_cast<std::size_t>(offset));
  const auto name = rest.substr(0, rest.find('\0'));
  if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    throw FormatError("symbol name is not ASCII");
  return std::string(name);
}

Symbol read_symbol(std::string_view symbols, std::uint64_t at, std::string_view strings) {
  const auto record = wide_span(symbols, at, SYMBOL_SIZE);
  Symbol s;
  const std::uint32_t name_offset = read_u32(record, 0);
  s.type = read_u8(record, 4) & 0xF;
  s.section = read_u16(record, 6);
  s.value = read_u64(record, 8);
  s.size = read_u64(record, 16);
  s.name = read_name(strings, name_offset);
  return s;
}

// The part of a stored name before its first "#".
std::string_view nid_part(std::string_view name) { return name.substr(0, name.find('#')); }

class ImageBuilder {
 public:
  explicit ImageBuilder(const SelfImage& elf) : elf_(elf) {}

  ProbeImage build() {
    lay_out_memory();
    read_dynamic_table();
    read_symbols();
    apply(DT_SCE_JMPREL, DT_SCE_PLTRELSZ);
    apply(DT_SCE_RELA, DT_SCE_RELASZ);
    return std::move(probe_);
  }

 private:
  const SelfImage& elf_;
  ProbeImage probe_;
  std::vector<const ProgramHeader*> loaded_;
  TagMap tags_;
  std::string_view data_;     // the dynamic-library data segment
  std::string_view strings_;  // its string table
  std::vector<Symbol> symbols_;
  std::map<std::string, std::uint64_t, std::less<>> import_numbers_;

  bool mapped(std::uint64_t address, std::uint64_t size) const {
    return std::any_of(loaded_.begin(), loaded_.end(), [&](const ProgramHeader* p) {
      return p->vaddr <= address && static_cast<Wide>(address) + size <= static_cast<Wide>(p->vaddr) + p->memsz;
    });
  }

  void lay_out_memory() {
    for (const auto& p : elf_.program_headers)
      if (p.type == PT_LOAD || p.type == PT_SCE_RELRO) loaded_.push_back(&p);
    Wide size = 0;
    for (const auto* p : loaded_) size = std::max(size, static_cast<Wide>(p->vaddr) + p->memsz);
    probe_.entry = elf_.header.entry;
    if (loaded_.empty() || size > IMAGE_LIMIT || !mapped(probe_.entry, 1)) throw FormatError("invalid memory image");
    probe_.memory = zeroed(static_cast<std::size_t>(size));
    for (const auto* p : loaded_) {
      if (p->filesz > p->memsz) throw FormatError("segment file size exceeds memory size");
      const auto bytes = wide_span(elf_.image, p->offset, p->filesz);
      std::copy(bytes.begin(), bytes.end(), probe_.memory.begin() + static_cast<std::ptrdiff_t>(p->vaddr));
      probe_.loads.push_back({p->vaddr, p->memsz, p->flags});
    }
  }

  // The table runs to its first end tag; a later entry with the same tag wins.
  void read_dynamic_table() {
    const auto dynamic = segment_bytes(elf_, PT_DYNAMIC);
    std::vector<std::uint64_t> needed_offsets;
    for (std::uint64_t at = 0; at < dynamic.size(); at += DYNAMIC_SIZE) {
      const auto entry = wide_span(dynamic, at, DYNAMIC_SIZE);
      const std::uint64_t tag = read_u64(entry, 0), value = read_u64(entry, 8);
      if (tag == DT_NULL) break;
      tags_[tag] = value;
      if (tag == DT_NEEDED) needed_offsets.push_back(value);
    }
    data_ = segment_bytes(elf_, PT_SCE_DYNLIBDATA);
    strings_ = table(data_, tags_, DT_SCE_STRTAB, DT_SCE_STRSZ);
    for (auto offset : needed_offsets) probe_.needed.push_back(read_name(strings_, offset));
  }

  void read_symbols() {
    const auto symbols = table(data_, tags_, DT_SCE_SYMTAB, DT_SCE_SYMTABSZ);
    if (symbols.size() % SYMBOL_SIZE) throw FormatError("bad symbol table size");
    symbols_.reserve(symbols.size() / SYMBOL_SIZE);
    for (std::uint64_t at = 0; at < symbols.size(); at += SYMBOL_SIZE)
      symbols_.push_back(read_symbol(symbols, at, strings_));
  }

  const Symbol& symbol(std::uint64_t index) const {
    if (index >= symbols_.size())
      throw FormatError("relocation symbol index " + std::to_string(index) + " is outside the symbol table");
    return symbols_[index];
  }

  std::uint64_t import_number(const Symbol& s) {
    auto [it, added] = import_numbers_.try_emplace(s.name, probe_.imports.size());
    if (added) probe_.imports.push_back(s.name);
    return it->second;
  }

  void count(std::uint32_t type) {
    ++probe_.relocation_total;
    auto& counts = probe_.relocation_counts;
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == type; });
    if (it == counts.end()) counts.emplace_back(type, 1);
    else ++it->second;
  }

  void apply(std::uint64_t offset_tag, std::uint64_t size_tag) {
    const auto relocations = table(data_, tags_, offset_tag, size_tag);
    if (relocations.size() % RELOCATION_SIZE) throw FormatError("bad relocation table size");
    for (std::uint64_t at = 0; at < relocations.size(); at += RELOCATION_SIZE) {
      const auto record = wide_span(relocations, at, RELOCATION_SIZE);
      const std::uint64_t target = read_u64(record, 0), info = read_u64(record, 8);
      const std::int64_t addend = read_i64(record, 16);
      const auto type = static_cast<std::uint32_t>(info & 0xFFFFFFFF);
      count(type);
      if (!mapped(target, 8)) throw FormatError("relocation outside mapped segments: " + hex_address(target));
      switch (type) {
        case R_RELATIVE:
          probe_.relocations.push_back({target, 0, addend, 0});
          break;
        case R_64:
        case R_GLOB_DAT:
        case R_JUMP_SLOT:
          against_symbol(target, symbol(info >> 32), addend);
          break;
        case R_DTPMOD64:
        case R_DTPOFF64: {
          const Symbol& s = symbol(info >> 32);
          if (s.section != SHN_UNDEF || s.type != STT_TLS || (type == R_DTPMOD64 && addend != 0))
            throw FormatError("unsupported TLS relocation");
          const auto number = static_cast<std::int64_t>(import_number(s));
          probe_.relocations.push_back({target, type == R_DTPMOD64 ? 3u : 4u, number, addend});
          break;
        }
        default:
          throw FormatError("unsupported relocation " + std::to_string(type));
      }
    }
  }

  void against_symbol(std::uint64_t target, const Symbol& s, std::int64_t addend) {
    // Two's complement wrap-around, as the 64-bit field holds it.
    const std::uint64_t address = s.value + static_cast<std::uint64_t>(addend);
    if (s.section == SHN_ABS) {
      for (int i = 0; i < 8; ++i) probe_.memory[target + i] = static_cast<char>(address >> (8 * i));
      return;
    }
    if (s.section != SHN_UNDEF) {
      probe_.relocations.push_back({target, 0, static_cast<std::int64_t>(address), 0});
      return;
    }
    const bool object = s.type == STT_OBJECT;
    if (object ? addend < 0 || addend > 4095 : addend != 0) throw FormatError("unsupported import addend");
    const auto number = static_cast<std::int64_t>(import_number(s));
    probe_.relocations.push_back({target, object ? 2u : 1u, number, addend});
  }
};

// Writes an output file as it goes, so a failure part way leaves what was written.
class OutputFile {
 public:
  explicit OutputFile(const fs::path& path) : path_(path), file_(platform::open_for_writing(path)) {
    if (!file_) fail();
  }
  ~OutputFile() {
    if (file_) std::fclose(file_);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(std::string_view bytes) {
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) fail();
  }
  void u64(std::uint64_t value) {
    char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
    write(std::string_view(bytes, 8));
  }
  void close() {
    std::FILE* f = std::exchange(file_, nullptr);
    errno = 0;
    if (std::fclose(f) != 0) fail();
  }

 private:
  fs::path path_;
  std::FILE* file_ = nullptr;

  [[noreturn]] void fail() {
    const int err = errno ? errno : EIO;
    throw IoError("cannot write " + path_text(path_) + ": " + std::generic_category().message(err));
  }
};

void write_output(const fs::path& path, std::string_view bytes) {
  OutputFile file(path);
  file.write(bytes);
  file.close();
}

// The output files in the order they are made.
constexpr std::array<std::string_view, 4> OUTPUT_NAMES{"boot.bin", "eboot.elf", "entry.bin", "analysis.json"};

// The run's output files are written into a work folder inside the output folder and moved in
// only once the whole run has succeeded, so a failed run never leaves a partial boot.bin
// beside a valid-looking analysis.json. A failed run leaves none of the output files, not even
// the previous run's (they described a dump that no longer prepares), and no output folder that
// is left empty; every other file there stays.
class Outputs {
 public:
  explicit Outputs(fs::path folder) : folder_(std::move(folder)) {}
  ~Outputs() {
    if (!done_) discard();
  }
  Outputs(const Outputs&) = delete;
  Outputs& operator=(const Outputs&) = delete;

  // Where the files are written: made with the output folder and its parents on first use.
  fs::path path(std::string_view name) {
    if (work_.empty()) {
      std::error_code ec;
      fs::create_directories(folder_, ec);
      if (ec) throw IoError("cannot create " + path_text(folder_) + ": " + ec.message());
      static std::atomic<unsigned> counter{0};
      fs::path work = folder_ / text_path(".probe-" + std::to_string(std::random_device{}()) + "-" +
                                          std::to_string(counter.fetch_add(1)) + ".tmp");
      if (!fs::create_directory(work, ec) || ec)
        throw IoError("cannot create " + path_text(work) + ": " + (ec ? ec.message() : "it exists"));
      work_ = std::move(work);
    }
    return work_ / text_path(name);
  }

  // Moves the files in, analysis.json last, so it stands only beside a complete set.
  void commit() {
    std::error_code ec;
    fs::remove(folder_ / "analysis.json", ec);
    for (auto name : OUTPUT_NAMES) {
      fs::rename(path(name), folder_ / text_path(name), ec);
      if (ec) throw IoError("cannot write " + path_text(folder_ / text_path(name)) + ": " + ec.message());
    }
    fs::remove(work_, ec);
    done_ = true;
  }

 private:
  fs::path folder_, work_;
  bool done_ = false;

  void discard() noexcept {
    std::error_code ec;
    if (!work_.empty()) fs::remove_all(work_, ec);
    if (!fs::is_directory(folder_, ec)) return;
    for (auto name : OUTPUT_NAMES) fs::remove(folder_ / text_path(name), ec);
    fs::remove(folder_, ec);  // only when nothing else is left in it
  }
};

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

}  // namespace

std::string nid(std::string_view name) {
  std::string input(name);
  input.append(reinterpret_cast<const char*>(NID_SUFFIX), sizeof NID_SUFFIX);
  const auto digest = sha1(input);
  static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-";
  // Base64 of the first 8 digest bytes in reverse order: ten full 6-bit groups and one of the
  // last 4 bits padded with zeros; the "=" that would follow is left out.
  std::string text;
  std::uint32_t bits = 0;
  int held = 0;
  for (int i = 7; i >= 0; --i) {
    bits = (bits << 8) | digest[static_cast<std::size_t>(i)];
    held += 8;
    while (held >= 6) {
      text += ALPHABET[(bits >> (held - 6)) & 0x3F];
      held -= 6;
    }
  }
  text += ALPHABET[(bits << (6 - held)) & 0x3F];
  return text;
}

ProbeImage build_probe_image(const SelfImage& elf) { return ImageBuilder(elf).build(); }

Json libc_evidence(std::string_view data, std::string_view name) {
  const SelfImage elf = parse_self(data, name);
  Json evidence = Json::object();
  evidence["sha256"] = sha256_hex(data);
  evidence["init_env_is_ret"] = false;

  TagMap tags;
  const auto dynamic = segment_bytes(elf, PT_DYNAMIC);
  for (std::uint64_t at = 0; at < dynamic.size(); at += DYNAMIC_SIZE) {
    const auto entry = wide_span(dynamic, at, DYNAMIC_SIZE);
    tags[read_u64(entry, 0)] = read_u64(entry, 8);
  }
  const auto library = segment_bytes(elf, PT_SCE_DYNLIBDATA);
  const auto strings = table(library, tags, DT_SCE_STRTAB, DT_SCE_STRSZ);
  const auto symbols = table(library, tags, DT_SCE_SYMTAB, DT_SCE_SYMTABSZ);

  const std::string init_env = nid(INIT_ENV), ios_base_init = nid(IOS_BASE_INIT);
  for (std::uint64_t at = 0; at < symbols.size(); at += SYMBOL_SIZE) {
    const Symbol s = read_symbol(symbols, at, strings);
    const auto key = nid_part(s.name);
    if ((key != init_env && key != ios_base_init) || s.section == SHN_UNDEF || s.type != STT_FUNC) continue;
    const auto& headers = elf.program_headers;
    auto code_header = std::find_if(headers.begin(), headers.end(), [&](const ProgramHeader& p) {
      return p.type == PT_LOAD && (p.flags & 1) && p.vaddr <= s.value &&
             static_cast<Wide>(s.value) < static_cast<Wide>(p.vaddr) + p.filesz;
    });
    if (code_header == headers.end()) throw FormatError("");
    const auto code = wide_span(elf.image, static_cast<Wide>(code_header->offset) + (s.value - code_header->vaddr), s.size);
    if (key == init_env) {
      evidence["symbol"] = s.name;
      evidence["address"] = hex_address(s.value);
      evidence["size"] = s.size;
      evidence["bytes"] = hex_bytes(code);
      evidence["init_env_is_ret"] = code == "\xC3";
    } else {
      Json found = Json::object();
      found["symbol"] = s.name;
      found["address"] = hex_address(s.value);
      found["size"] = s.size;
      found["code_sha256"] = sha256_hex(code);
      found["name"] = IOS_BASE_INIT;
      evidence["ios_base_init"] = std::move(found);
    }
  }
  return evidence;
}

Json inspect_libc(const fs::path& path) {
  const std::string data = read_self(path);
  return libc_evidence(data, path_text(path.filename()));
}

void write_boot_bin(const fs::path& path, const ProbeImage& probe, bool init_env_is_ret) {
  OutputFile file(path);
  file.write("VSPROBE2");
  for (std::uint64_t field : {static_cast<std::uint64_t>(probe.memory.size()), probe.entry,
                              static_cast<std::uint64_t>(probe.loads.size()),
                              static_cast<std::uint64_t>(probe.relocations.size()),
                              static_cast<std::uint64_t>(probe.imports.size()), std::uint64_t{init_env_is_ret}})
    file.u64(field);
  for (const auto& load : probe.loads) {
    file.u64(load.vaddr);
    file.u64(load.memsz);
    file.u64(load.flags);
  }
  for (const auto& name : probe.imports) {
    if (name.size() >= IMPORT_NAME_SIZE) {
      file.close();
      throw FormatError("import name too long");
    }
    std::string field = name;
    field.resize(IMPORT_NAME_SIZE, '\0');
    file.write(field);
  }
  for (const auto& r : probe.relocations) {
    file.u64(r.target);
    file.u64(r.kind);
    file.u64(static_cast<std::uint64_t>(r.value));
    file.u64(static_cast<std::uint64_t>(r.addend));
  }
  file.write(probe.memory);
  file.close();
}

void write_report(const fs::path& path, const Json& report) {
  replace_file(path, report.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
}

Prepared prepare(const fs::path& game, const fs::path& out) {
  Outputs outputs(out);
  SelfImage elf;
  std::string source_sha256;
  std::uint64_t source_bytes = 0;
  {
    // The file's bytes go once the ELF image is rebuilt: the two images are enough to hold.
    const std::string data = read_self(game / "eboot.bin");
    elf = parse_self(data, "eboot.bin");
    source_sha256 = sha256_hex(data);
    source_bytes = data.size();
  }
  const ProbeImage probe = build_probe_image(elf);

  std::map<std::string, std::string_view> known;
  for (auto name : KNOWN_NAMES) known.emplace(nid(name), name);

  const Json libc = inspect_libc(game / "sce_module" / "libc.prx");

  write_boot_bin(outputs.path("boot.bin"), probe, libc.at("init_env_is_ret").get<bool>());
  write_output(outputs.path("eboot.elf"), elf.image);
  write_output(outputs.path("entry.bin"), std::string_view(probe.memory).substr(0, ENTRY_BYTES));

  const Resources resources = count_resources(game / "dvdroot_ps4");
  const SfoMap sfo = load_sfo(game / "sce_sys" / "param.sfo");
  const auto modules = folder_names(game / "sce_module");

  Json report = Json::object();
  report["source_sha256"] = source_sha256;
  report["source_bytes"] = source_bytes;
  report["sfo"] = sfo_json(sfo);
  report["entry"] = hex_address(probe.entry);
  report["image_bytes"] = probe.memory.size();
  Json headers = Json::array();
  for (const auto& p : elf.program_headers)
    headers.push_back(Json{{"type", p.type}, {"flags", p.flags}, {"offset", p.offset}, {"vaddr", p.vaddr},
                           {"paddr", p.paddr}, {"filesz", p.filesz}, {"memsz", p.memsz}, {"align", p.align}});
  report["program_headers"] = std::move(headers);
  Json segments = Json::array();
  for (const auto& s : elf.segments) segments.push_back(Json{{"flags", s.flags}, {"offset", s.offset}, {"size", s.size}});
  report["self_segments"] = std::move(segments);
  report["unavailable_metadata_headers"] = elf.missing;
  report["needed"] = probe.needed;
  Json counts = Json::object();
  for (const auto& [type, n] : probe.relocation_counts) counts[std::to_string(type)] = n;
  report["relocation_counts"] = std::move(counts);
  report["import_count"] = probe.imports.size();
  report["imports"] = probe.imports;
  Json hints = Json::object();
  for (const auto& name : probe.imports)
    if (auto it = known.find(std::string(nid_part(name))); it != known.end()) hints[name] = it->second;
  report["import_name_hints"] = std::move(hints);
  report["libc_evidence"] = libc;
  report["bundled_modules"] = modules;
  report["resources"] = resources.counts;
  report["resource_bytes"] = resources.bytes;
  report["status"] = PROBE_STATUS;
  write_report(outputs.path("analysis.json"), report);
  outputs.commit();

  Prepared result;
  std::string title;
  if (auto it = sfo.find("TITLE"); it != sfo.end()) title = sfo_text(it->second);
  result.lines.push_back(title + " | entry=" + hex_address(probe.entry) + " | image=" +
                         grouped(probe.memory.size()) + " bytes");
  result.lines.push_back(std::to_string(probe.imports.size()) + " imported symbols; " +
                         grouped(probe.relocation_total) + " relocations; " + std::to_string(probe.needed.size()) +
                         " required modules");
  std::string missing;
  for (auto i : elf.missing) missing += (missing.empty() ? "" : ", ") + std::to_string(i);
  result.lines.push_back("Unavailable non-loadable metadata headers: [" + missing +
                         "]; not a byte-exact ELF reconstruction");
  result.lines.push_back("Output: " + path_text(absolute_folder(out)));
  result.lines.push_back(std::string("libc _init_env verified RET: ") +
                         (libc.at("init_env_is_ret").get<bool>() ? "True" : "False"));
  result.report = std::move(report);
  return result;
}

namespace {

std::string usage(const fs::path& script) {
  return "usage: " + path_text(script.filename()) + " [-h] [--out OUT] game";
}

}  // namespace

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
      out = args[++i];
    } else if (options && a.starts_with("--out=")) {
      out = a.substr(6);
    } else if (options && a.size() > 1 && a[0] == '-') {
      return refuse("unrecognized arguments: " + a);
    } else if (!game) {
      game = a;
    } else {
      return refuse("unrecognized arguments: " + a);
    }
  }
  if (!game) return refuse("the following arguments are required: game");

  fs::path output;
  if (out) {
    output = text_path(*out);
  } else {
    std::error_code ec;
    fs::path where = fs::weakly_canonical(fs::absolute(script, ec), ec);
    if (ec) where = fs::absolute(script);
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
