// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The window's two images, made at build time and embedded as resources.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace quorvel::ui {

// The resources: the icon as one raw 16-colour image a size,
// kIconPrefix-SIZE.indexed; the schematic as raw 8-bit grey rows at one and
// two device pixels a logical pixel.
inline constexpr const char* kIconPrefix = ":/quorvel/quorvel";
inline constexpr const char* kSchematic1x = ":/quorvel/schematic.gray";
inline constexpr const char* kSchematic2x = ":/quorvel/schematic@2x.gray";

// The schematic shown by Image1, for a device pixel ratio: the 2x render
// where the ratio is above 1, else the 1x one, with its device pixel ratio
// set so that it shows at kSchematicSize logical pixels either way. The
// resource holds raw 8-bit grey rows, which are wrapped in place: nothing is
// decoded or copied at start-up. Null when the resource is missing or not of
// the expected size (a fault of the build).
QPixmap SchematicPixmap(qreal devicePixelRatio);

// The window's icon at every size the build makes (kIconSizes), wrapped in
// place from the resource's raw 16-colour images: nothing is decoded. A
// size whose resource is missing or malformed is left out.
QIcon WindowIcon();

}  // namespace quorvel::ui
