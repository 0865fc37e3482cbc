// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// 10,000 clicks of "Calcola" on the real window (offscreen), with the
// resident memory before and after: the clicks must not make it grow.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <string>

#include "app.h"
#include "form1.h"

namespace {

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
    status.ignore(1 << 16, '\n');
  }
  return -1;
}

// Drives the window once the program's own start-up has shown it.
void Soak(quorvel::ui::Form1& form) {
  const char* inputs[][2] = {{"Text1", "0.707106781"},
                             {"Text2", "1000"},
                             {"Text3", "6"},
                             {"Text4", "10000"},
                             {"Text5", "10000"}};
  for (const auto& [name, text] : inputs) {
    qobject_cast<QLineEdit*>(form.control(QString::fromLatin1(name)))
        ->setText(QString::fromLatin1(text));
  }
  auto* calcola = qobject_cast<QPushButton*>(form.control(QStringLiteral("Command1")));
  auto* gain = qobject_cast<QLineEdit*>(form.control(QStringLiteral("Text3")));
  auto clicks = [&](int n) {
    for (int i = 0; i < n; ++i) {
      calcola->click();
      // Alternate the gain so that every click writes new result texts.
      gain->setText(i % 2 ? QStringLiteral("6") : QStringLiteral("20"));
      QApplication::processEvents();
    }
  };
  clicks(500);  // warm: caches, glyphs
  const long before = ResidentKiB();
  clicks(10000);
  const long after = ResidentKiB();
  std::printf(
      "10000 clicks of Calcola: resident %ld KiB before, %ld KiB after, growth %ld KiB (%s)\n",
      before, after, after - before, after - before <= 64 ? "no growth" : "GROWS");
  QCoreApplication::exit(0);
}

}  // namespace

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  return quorvel::ui::RunProgram(argc, argv, [](quorvel::ui::Form1& form) {
    QTimer::singleShot(0, &form, [&form] { Soak(form); });
  });
}
