// The system's own folder and file dialogs, started by the program for the page's «Elegir…»
// buttons
// (folder_chooser_posix.cpp: zenity or kdialog when installed; folder_chooser_windows.cpp:
// the common item dialog in folder mode).
#pragma once

#include <string>

#include "base/error.hpp"

namespace orvelo::app {

// Whether this machine has a dialog to offer; the page hides the button otherwise.
bool folderChooserAvailable();

// Shows the dialog opened at `start` and waits for the user: the chosen folder as UTF-8,
// or empty when the user cancelled.
base::Result<std::string> chooseFolder(const std::string& start);

// The same dialog for a customer file (CSV, TXT, XLSX or XLSM), opened in the folder `start`:
// the chosen file, or empty when the user cancelled.
base::Result<std::string> chooseCustomerFile(const std::string& start);

}  // namespace orvelo::app
