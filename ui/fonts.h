// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The one sans-serif face of the window, and the program's default font.
#pragma once

#include <QFont>
#include <QString>

namespace quorvel::ui {

// Where a build carries font files of its own (as resources under this
// folder), the window's face is theirs.
inline constexpr const char* kBundledFaces = ":/quorvel/fonts";

// The face of every text, chosen once: the bundled face when the build
// carries one (all its files are loaded), else from the faces installed the
// first of "MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans", "Arial",
// "Helvetica" (closest in metrics first), else the platform's sans-serif.
QString WindowFace();

// The window face at a size in points and a weight. The size is set in
// pixels at 96 dpi (8.25 pt -> 11 px, 9 -> 12, 9.75 -> 13, 12 -> 16) so that
// text keeps its proportion to the boxes, which are in logical pixels too,
// whatever font dpi the desktop sets. Glyphs keep their designed advances
// (vertical hinting only) on every platform.
QFont WindowFont(double points, bool bold);

// The program's default font: the window face at 8.25 pt, regular.
QFont DefaultFont();

}  // namespace quorvel::ui
