// Windows: a balloon of the program's own notification-area icon (shown as a toast on
// Windows 10 and 11). Nothing is installed and no window is ever visible: a message-only
// window receives the icon's events until the balloon is clicked, closed or times out.
#include <windows.h>
// shellapi.h builds on the types windows.h declares.
#include <shellapi.h>

#include <cwchar>

#include "base/windows_text.hpp"
#include "notify/desktop.hpp"

namespace orvelo::notify {

namespace {

constexpr UINT kIconMessage = WM_APP + 1;
constexpr UINT kIconId = 1;

struct Outcome {
  bool clicked = false;
};

LRESULT CALLBACK iconProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == kIconMessage) {
    auto* out = reinterpret_cast<Outcome*>(GetWindowLongPtrW(wnd, GWLP_USERDATA));
    switch (LOWORD(lp)) {
      case NIN_BALLOONUSERCLICK:
        if (out) out->clicked = true;
        PostQuitMessage(0);
        return 0;
      case NIN_BALLOONTIMEOUT:
      case NIN_BALLOONHIDE:
        PostQuitMessage(0);
        return 0;
      default:
        break;
    }
  }
  return DefWindowProcW(wnd, msg, wp, lp);
}

void copyInto(wchar_t* dst, size_t cap, const std::wstring& src) {
  // The shell's fields are fixed arrays; a longer text is cut, never overrun.
  wcsncpy_s(dst, cap, src.c_str(), _TRUNCATE);
}

}  // namespace

void showDesktop(const std::string& title, const std::string& body, const Desktop& hooks) {
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = iconProc;
  wc.hInstance = inst;
  wc.lpszClassName = L"OrveloAviso";
  RegisterClassExW(&wc);  // already registered by an earlier notification: fine
  HWND wnd = CreateWindowExW(0, wc.lpszClassName, L"Orvelo", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             inst, nullptr);
  if (!wnd) {
    if (hooks.log) hooks.log("• Aviso de escritorio omitido: no se pudo crear el aviso");
    return;
  }
  Outcome outcome;
  SetWindowLongPtrW(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&outcome));

  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = wnd;
  nid.uID = kIconId;
  nid.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP | NIF_INFO;
  nid.uCallbackMessage = kIconMessage;
  // The program's own icon (the first in its resources), else the system's.
  nid.hIcon = LoadIconW(inst, MAKEINTRESOURCEW(1));
  if (!nid.hIcon) nid.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  copyInto(nid.szTip, ARRAYSIZE(nid.szTip), L"Orvelo");
  copyInto(nid.szInfoTitle, ARRAYSIZE(nid.szInfoTitle), base::widen(title));
  copyInto(nid.szInfo, ARRAYSIZE(nid.szInfo), base::widen(body));
  nid.dwInfoFlags = NIIF_INFO;
  if (!Shell_NotifyIconW(NIM_ADD, &nid)) {
    DestroyWindow(wnd);
    if (hooks.log) hooks.log("• Aviso de escritorio omitido: el área de notificación no respondió");
    return;
  }
  nid.uVersion = NOTIFYICON_VERSION_4;
  Shell_NotifyIconW(NIM_SETVERSION, &nid);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  Shell_NotifyIconW(NIM_DELETE, &nid);
  DestroyWindow(wnd);
  if (outcome.clicked && hooks.onClick) hooks.onClick();
}

}  // namespace orvelo::notify
