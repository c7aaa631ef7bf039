// The desktop without a toolkit on Windows: MessageBoxW, GetDpiForSystem, the DWM's dark title bar.
#include <windows.h>

#include "platform/desktop.hpp"
#include "platform/win_text.hpp"

namespace trvs::platform {

std::optional<bool> system_question(const std::string& text, const std::string& caption) {
  // Yes and No buttons with the exclamation icon, no owner window.
  const int answer = MessageBoxW(nullptr, win::widen(text).c_str(), win::widen(caption).c_str(), 0x34);
  if (answer == 0) return std::nullopt;
  return answer == IDYES;
}

void system_error_box(const std::string& text, const std::string& caption) {
  MessageBoxW(nullptr, win::widen(text).c_str(), win::widen(caption).c_str(), MB_OK | MB_ICONERROR);
}

std::optional<double> system_dpi() {
  // GetDpiForSystem exists from Windows 10 1607 on.
  using GetDpiForSystemFn = UINT(WINAPI*)();
  if (HMODULE user32 = GetModuleHandleW(L"user32.dll"))
    if (auto get = reinterpret_cast<GetDpiForSystemFn>(
            reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForSystem"))))
      if (UINT dpi = get()) return static_cast<double>(dpi);
  return std::nullopt;
}

void dark_title_bar(void* native) {
  if (!native) return;
  using SetAttribute = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
  HMODULE dwm = LoadLibraryW(L"dwmapi.dll");
  if (!dwm) return;
  if (auto set = reinterpret_cast<SetAttribute>(reinterpret_cast<void*>(GetProcAddress(dwm, "DwmSetWindowAttribute")))) {
    const BOOL on = TRUE;
    HWND hwnd = static_cast<HWND>(native);
    // 20 is DWMWA_USE_IMMERSIVE_DARK_MODE; Windows 10 before 20H1 knew it as 19.
    constexpr DWORD size = sizeof on;
    if (FAILED(set(hwnd, 20, &on, size))) set(hwnd, 19, &on, size);
  }
  FreeLibrary(dwm);
}

}  // namespace trvs::platform
