// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The toolkit's floor in a web page: a bare window of Form1's size holding
// one label, shown as the program's window is, in a page made as the
// program's is. The page's launch is measured against the program's.
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include "platform.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QWidget window;
  window.resize(629, 458);
  QLabel label(QStringLiteral("Quorvel"), &window);
  quorvel::ui::ShowProgramWindow(window);
  return QApplication::exec();
}
