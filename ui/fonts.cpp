// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>
#include <cmath>

namespace quorvel::ui {

QString WindowFace() {
  static const QString face = [] {
    const QStringList installed = QFontDatabase::families();
    for (const char* candidate :
         {"MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans", "Arial", "Helvetica"}) {
      const QString name = QString::fromLatin1(candidate);
      if (installed.contains(name, Qt::CaseInsensitive)) return name;
    }
    QFont generic;
    generic.setStyleHint(QFont::SansSerif);
    return QFontInfo(generic).family();
  }();
  return face;
}

QFont WindowFont(double points, bool bold) {
  QFont font(WindowFace());
  font.setPixelSize(static_cast<int>(std::lround(points * 96.0 / 72.0)));
  font.setWeight(bold ? QFont::Bold : QFont::Normal);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

QFont DefaultFont() { return WindowFont(8.25, false); }

}  // namespace quorvel::ui
