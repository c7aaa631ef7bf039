// Shared libraries on Windows: LoadLibraryExW.
#include <windows.h>

#include "platform/library.hpp"
#include "platform/win_text.hpp"
#include "support/errors.hpp"
#include "support/files.hpp"

namespace trvs::platform {

namespace {

// The system's text for an error code, without its trailing line break.
std::string system_message(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = n ? win::narrow(text) : "error " + std::to_string(code);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) message.pop_back();
  return message;
}

}  // namespace

Library::Library(const std::filesystem::path& path) : name_(path_text(path)) {
  // A library given by its path finds its dependencies beside it first; one given by its name
  // is looked for in the launcher's folder and the system's.
  const DWORD search = path.is_absolute() ? LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS
                                          : LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
  handle_ = LoadLibraryExW(path.c_str(), nullptr, search);
  if (!handle_) throw IoError(system_message(GetLastError()));
}

void* Library::symbol(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

std::string library_file_name(const std::string& name) { return name + ".dll"; }

}  // namespace trvs::platform
