// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The toolkit's floor: a bare window of Form1's size holding one label,
// ended at its first paint.
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include "first_paint.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QWidget window;
  window.resize(629, 458);
  QLabel label(QStringLiteral("Quorvel"), &window);
  window.installEventFilter(new FirstPaint(&window));
  window.show();
  return QApplication::exec();
}
