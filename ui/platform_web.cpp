// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include <emscripten/emscripten.h>

#include <QCoreApplication>
#include <QWidget>

#include "platform.h"

namespace quorvel::ui {

void ShowProgramWindow(QWidget& window) {
  window.setWindowFlag(Qt::FramelessWindowHint);
  window.showFullScreen();
}

void EndProgram() {
  QCoreApplication::exit(0);
  // QApplication::exec() handed control to the browser and never returns:
  // the runtime is ended here, which calls the page's Module.onExit(0); the
  // page then takes the window's canvas away.
  emscripten_force_exit(0);
}

}  // namespace quorvel::ui
