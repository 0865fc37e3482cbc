// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "images.h"

#include <QImage>
#include <QResource>

#include "control_table.h"

namespace quorvel::ui {
using namespace quorvel::form;
namespace {

// The bytes of an uncompressed resource of exactly `bytes` bytes, which live
// as long as the program; null when it is missing, compressed or of another
// size.
const uchar* RawResource(const QString& path, qint64 bytes) {
  const QResource resource(path);
  if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression ||
      resource.size() != bytes) {
    return nullptr;
  }
  return resource.data();
}

}  // namespace

QPixmap SchematicPixmap(qreal devicePixelRatio) {
  const int scale = devicePixelRatio > 1.0 ? 2 : 1;
  const int width = kSchematicSize[0] * scale;
  const int height = kSchematicSize[1] * scale;
  const uchar* bytes = RawResource(QString::fromLatin1(scale == 1 ? kSchematic1x : kSchematic2x),
                                   qint64{width} * height);
  if (!bytes) return {};
  // The image only reads the resource's bytes.
  QImage image(bytes, width, height, width, QImage::Format_Grayscale8);
  image.setDevicePixelRatio(scale);
  return QPixmap::fromImage(image, Qt::NoFormatConversion);
}

QIcon WindowIcon() {
  QIcon icon;
  for (const int size : kIconSizes) {
    constexpr qint64 kPaletteBytes = 16 * 4;
    const uchar* bytes =
        RawResource(QString::fromLatin1(kIconPrefix) + QStringLiteral("-%1.indexed").arg(size),
                    kPaletteBytes + qint64{size} * size);
    if (!bytes) continue;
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
