// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "app.h"

#include <QApplication>

#include "fonts.h"
#include "form1.h"
#include "platform.h"

namespace quorvel::ui {

int RunProgram(int argc, char* argv[], const std::function<void(Form1&)>& shown) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quorvel"));
  // The desktop entry's id: the Wayland app id, by which the desktop ties the
  // window to its menu entry and icon. On X11 the window's WM_CLASS is
  // ("quorvel", "Quorvel"), which the entry names as StartupWMClass.
  QGuiApplication::setDesktopFileName(QStringLiteral(QUORVEL_APP_ID));
  QApplication::setFont(DefaultFont());
  Form1 form;
  ShowProgramWindow(form);
  if (shown) shown(form);
  return QApplication::exec();
}

}  // namespace quorvel::ui
