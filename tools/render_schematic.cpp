// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Build-time tool: renders the schematic's SVG source into the grey-scale
// raster that the window shows at its natural size.
//
// Usage: render_schematic INPUT.svg OUTPUT.png WIDTH HEIGHT
// The picture is drawn on white and stored as 8-bit grey. Exit status 1 when
// the SVG cannot be read or the PNG cannot be written.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char* argv[]) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s INPUT.svg OUTPUT.png WIDTH HEIGHT\n", argv[0]);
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
  const QSize size(QString::fromLatin1(argv[3]).toInt(), QString::fromLatin1(argv[4]).toInt());
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    svg.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
  }
  if (!image.convertToFormat(QImage::Format_Grayscale8)
           .save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::fprintf(stderr, "render_schematic: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
