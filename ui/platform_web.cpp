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
  // the runtime is ended instead, which calls the page's Module.onExit(0);
  // the page then takes the window's canvas away. The end unwinds the
  // stack by a JavaScript exception, which the runtime's own timer callback
  // catches; thrown from the browser's event that pressed "Esci", it would
  // reach the console as an uncaught error.
  emscripten_async_call([](void*) { emscripten_force_exit(0); }, nullptr, 0);
}

}  // namespace quorvel::ui
