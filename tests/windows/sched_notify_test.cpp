// The notification-area balloon of the Windows program.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "notify/desktop.hpp"

namespace {

TEST(WindowsBalloon, WithoutANotificationAreaOneLogLineAndNothingLeft) {
  for (int round = 0; round < 2; ++round) {
    std::vector<std::string> logs;
    int clicks = 0;
    orvelo::notify::showDesktop(
        "Orvelo: 3 documentos nuevos en 2 cuentas; 1 coincidencia con la cartera",
        "Listo: 3 documento(s) descargado(s).",
        {[&] { ++clicks; }, [&](std::string l) { logs.push_back(std::move(l)); }});
    EXPECT_EQ(logs, (std::vector<std::string>{
                        "• Aviso de escritorio omitido: el área de notificación no respondió"}))
        << round;
    EXPECT_EQ(clicks, 0);
    // The window that would have received the balloon's events is gone.
    EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, L"OrveloAviso", nullptr), nullptr);
  }
}

}  // namespace
