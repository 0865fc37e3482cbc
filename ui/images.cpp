// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "images.h"

#include <QImage>
#include <QResource>

#include "control_table.h"

namespace quorvel::ui {

QPixmap SchematicPixmap(qreal devicePixelRatio) {
  const int scale = devicePixelRatio > 1.0 ? 2 : 1;
  const QResource resource(QString::fromLatin1(scale == 1 ? kSchematic1x : kSchematic2x));
  const int width = kSchematicSize[0] * scale;
  const int height = kSchematicSize[1] * scale;
  if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression ||
      resource.size() != qint64{width} * height) {
    return {};
  }
  // The resource's bytes live as long as the program; the image only reads them.
  QImage image(resource.data(), width, height, width, QImage::Format_Grayscale8);
  image.setDevicePixelRatio(scale);
  return QPixmap::fromImage(image, Qt::NoFormatConversion);
}

QIcon WindowIcon() {
  QIcon icon;
  for (const int size : kIconSizes) {
    const QResource resource(QString::fromLatin1(kIconPrefix) +
                             QStringLiteral("-%1.indexed").arg(size));
    constexpr qint64 kPaletteBytes = 16 * 4;
    if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression ||
        resource.size() != kPaletteBytes + qint64{size} * size) {
      continue;
    }
    const uchar* bytes = resource.data();
    QList<QRgb> palette;
    for (int i = 0; i < 16; ++i) {
      palette << qRgb(bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2]);
    }
    QImage image(bytes + kPaletteBytes, size, size, size, QImage::Format_Indexed8);
    image.setColorTable(palette);
    icon.addPixmap(QPixmap::fromImage(image, Qt::NoFormatConversion));
  }
  return icon;
}

}  // namespace quorvel::ui
