// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "fonts.h"

#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>
#include <cmath>

namespace quorvel::ui {

QString WindowFace() {
  static const QString face = [] {
    // A build that carries its own face (the Windows program, where the
    // system's sans-serif differs from one machine to the next) uses it.
    // Every file is loaded (the regular and the bold weight), then the face
    // of the first one that loads is taken.
    const QDir bundled(QString::fromLatin1(kBundledFaces));
    QString own;
    for (const QString& file : bundled.entryList(QDir::Files, QDir::Name)) {
      const int id = QFontDatabase::addApplicationFont(bundled.filePath(file));
      const QStringList families = QFontDatabase::applicationFontFamilies(id);
      if (own.isEmpty() && !families.isEmpty()) own = families.front();
    }
    if (!own.isEmpty()) return own;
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
  // Advances as the face designs them, as Debian's desktops draw text (slight
  // hinting): full hinting rounds each glyph's width up to whole pixels, and
  // on Windows that makes the tight captions (such as "ζ =") wrap.
  font.setHintingPreference(QFont::PreferVerticalHinting);
  return font;
}

QFont DefaultFont() { return WindowFont(8.25, false); }

}  // namespace quorvel::ui
