// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Build-time tool: renders the schematic's SVG source into the grey-scale
// rasters that the window shows at its natural size, one for each device
// pixel ratio.
//
// Usage: render_schematic INPUT.svg OUTPUT_PREFIX WIDTH HEIGHT SCALE...
// WIDTH x HEIGHT is the picture's size in logical pixels. For each SCALE
// (1, 2, ...) the SVG is drawn on white at WIDTH*SCALE x HEIGHT*SCALE device
// pixels and written twice: as an 8-bit grey PNG, for people and tests, and
// as raw 8-bit grey rows without any header, which the window wraps in place
// without decoding. The files are OUTPUT_PREFIX.png and OUTPUT_PREFIX.gray
// for scale 1, OUTPUT_PREFIX@2x.png and OUTPUT_PREFIX@2x.gray for scale 2,
// and so on. Exit status 1 when the SVG cannot be read or a file cannot be
// written, 2 on bad arguments.
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

namespace {

QImage Render(QSvgRenderer& svg, QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    svg.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
  }
  return image.convertToFormat(QImage::Format_Grayscale8);
}

bool WriteRaw(const QImage& grey, const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  const auto rowBytes = static_cast<qint64>(grey.width());
  for (int y = 0; y < grey.height(); ++y) {
    if (file.write(reinterpret_cast<const char*>(grey.constScanLine(y)), rowBytes) != rowBytes) {
      return false;
    }
  }
  return file.flush();
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s INPUT.svg OUTPUT_PREFIX WIDTH HEIGHT SCALE...\n", argv[0]);
    return 2;
  }
  // No display is needed to draw text into an image.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
  if (!svg.isValid()) {
    std::fprintf(stderr, "render_schematic: cannot read %s\n", argv[1]);
    return 1;
  }
  const QString prefix = QString::fromLocal8Bit(argv[2]);
  const QSize logical(QString::fromLatin1(argv[3]).toInt(), QString::fromLatin1(argv[4]).toInt());
  for (int i = 5; i < argc; ++i) {
    const int scale = QString::fromLatin1(argv[i]).toInt();
    if (logical.isEmpty() || scale < 1 || scale > 8) {
      std::fprintf(stderr, "render_schematic: bad size or scale\n");
      return 2;
    }
    const QString base = scale == 1 ? prefix : prefix + QStringLiteral("@%1x").arg(scale);
    const QImage grey = Render(svg, logical * scale);
    if (!grey.save(base + QStringLiteral(".png"), "PNG") ||
        !WriteRaw(grey, base + QStringLiteral(".gray"))) {
      std::fprintf(stderr, "render_schematic: cannot write %s\n", qPrintable(base));
      return 1;
    }
  }
  return 0;
}
