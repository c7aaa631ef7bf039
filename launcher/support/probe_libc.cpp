// Symbol NIDs and the evidence of the dump's libc (`_init_env`, the ios_base constructor).
#include "support/probe.hpp"

#include <algorithm>

#include "support/binary.hpp"
#include "support/digest.hpp"
#include "support/errors.hpp"
#include "support/files.hpp"
#include "support/probe_tables.hpp"

namespace trvs::prepare {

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

constexpr std::string_view INIT_ENV = "_init_env";
constexpr std::string_view IOS_BASE_INIT = "_ZNSt8ios_base4InitC1Ev";

// The fixed suffix of the PS4 symbol-NID scheme.
constexpr unsigned char NID_SUFFIX[16] = {0x51, 0x8D, 0x64, 0xA6, 0x35, 0xDE, 0xD8, 0xC1,
                                          0xE6, 0xB0, 0x39, 0xB1, 0xC3, 0xE5, 0x52, 0x30};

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
      evidence["address"] = unsigned_hex(s.value);
      evidence["size"] = s.size;
      evidence["bytes"] = hex_bytes(code);
      evidence["init_env_is_ret"] = code == "\xC3";
    } else {
      Json found = Json::object();
      found["symbol"] = s.name;
      found["address"] = unsigned_hex(s.value);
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

}  // namespace trvs::prepare
