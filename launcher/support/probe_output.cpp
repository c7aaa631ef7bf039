// The probe's output files: boot.bin, the raw images, the report, and the work folder they
// are made in.
#include "support/probe_output.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>
#include <utility>

#include "platform/files.hpp"
#include "support/errors.hpp"
#include "support/files.hpp"
#include "support/probe.hpp"

namespace trvs::prepare {

namespace {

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

constexpr std::size_t IMPORT_NAME_SIZE = 128;

}  // namespace

void write_output(const fs::path& path, std::string_view bytes) {
  OutputFile file(path);
  file.write(bytes);
  file.close();
}

fs::path Outputs::path(std::string_view name) {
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

void Outputs::commit() {
  std::error_code ec;
  fs::remove(folder_ / "analysis.json", ec);
  for (auto name : OUTPUT_NAMES) {
    fs::rename(path(name), folder_ / text_path(name), ec);
    if (ec) throw IoError("cannot write " + path_text(folder_ / text_path(name)) + ": " + ec.message());
  }
  fs::remove(work_, ec);
  done_ = true;
}

void Outputs::discard() noexcept {
  std::error_code ec;
  if (!work_.empty()) remove_tree(work_, ec);
  if (!fs::is_directory(folder_, ec)) return;
  for (auto name : OUTPUT_NAMES) fs::remove(folder_ / text_path(name), ec);
  fs::remove(folder_, ec);  // only when nothing else is left in it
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

}  // namespace trvs::prepare
