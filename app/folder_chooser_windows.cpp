/*
 * Shows the system's file dialog through COM and returns the chosen path as UTF-8. Both choosers
 * go through showDialog, where a flag sets the options, title and file filter. The call blocks its
 * thread until the user answers.
 */
#include <windows.h>
// After windows.h.
#include <shobjidl.h>

#include "app/folder_chooser.hpp"
#include "base/windows_text.hpp"

namespace orvelo::app {

namespace {

std::string narrow(const wchar_t* w) {
  // The length counts the closing zero: "abc" gives 4, so the string gets 3 characters. A result
  // of 0 is a failure and 1 an empty text; both return "".
  int len = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (len <= 1) return "";
  std::string out(static_cast<size_t>(len - 1), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, out.data(), len, nullptr, nullptr);
  return out;
}

}  // namespace

bool folderChooserAvailable() { return true; }

namespace {

// The common item dialog, for a folder or for a customer file.
base::Result<std::string> showDialog(const std::string& start, bool folder) {
  const base::Error failed(folder ? "no se pudo abrir el selector de carpetas"
                                  : "no se pudo abrir el selector de archivos");
  HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  IFileOpenDialog* dlg = nullptr;
  // Starts as the failure, so each step that does not succeed falls through to it; a cancel or a
  // path obtained replaces it.
  base::Result<std::string> out{"", failed};
  if (SUCCEEDED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_PPV_ARGS(&dlg)))) {
    DWORD opts = 0;
    // Reads the dialog's default options first, so that the flags below are added to them instead
    // of replacing them.
    dlg->GetOptions(&opts);
    opts |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST;
    if (folder) {
      dlg->SetOptions(opts | FOS_PICKFOLDERS);
      dlg->SetTitle(L"Elige la carpeta de destino");
    } else {
      static const COMDLG_FILTERSPEC kinds[] = {
          {L"Cartera de clientes (CSV, TXT, XLSX, ODS)", L"*.csv;*.txt;*.xlsx;*.xlsm;*.ods"}};
      dlg->SetOptions(opts | FOS_FILEMUSTEXIST);
      dlg->SetFileTypes(1, kinds);
      dlg->SetTitle(L"Elige la cartera de clientes");
    }
    IShellItem* startItem = nullptr;
    // The start folder is a convenience: when it is empty or cannot be resolved, the dialog still
    // opens, at a place of its own choosing.
    if (!start.empty() && SUCCEEDED(SHCreateItemFromParsingName(base::widen(start).c_str(), nullptr,
                                                                IID_PPV_ARGS(&startItem)))) {
      dlg->SetFolder(startItem);
      startItem->Release();
    }
    // The program has no window of its own: the browser in front owns the dialog, so it
    // opens above the page instead of behind it.
    HRESULT shown = dlg->Show(GetForegroundWindow());
    // A cancel arrives as a failed HRESULT, so it is told apart before the success test and
    // returned as an empty path without an error.
    if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
      out = {"", {}};
    } else if (SUCCEEDED(shown)) {
      IShellItem* item = nullptr;
      if (SUCCEEDED(dlg->GetResult(&item))) {
        PWSTR path = nullptr;
        if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
          out = {narrow(path), {}};
          // The path was allocated by COM and belongs to the caller, so it is freed once narrow()
          // has copied it.
          CoTaskMemFree(path);
        }
        item->Release();
      }
    }
    dlg->Release();
  }
  // Balances only an initialization that succeeded, and comes after the dialog is released,
  // because its objects need COM until then.
  if (SUCCEEDED(init)) CoUninitialize();
  return out;
}

}  // namespace

base::Result<std::string> chooseFolder(const std::string& start) { return showDialog(start, true); }

base::Result<std::string> chooseCustomerFile(const std::string& start) {
  return showDialog(start, false);
}

}  // namespace orvelo::app
