// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The icon and the schematic as the build makes them, and as the window
// shows them.
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QtTest>

#include "control_table.h"
#include "form1.h"

using namespace quorvel::ui;

namespace {

// The icon's red pixels, written out row by row as columns [first, last].
QList<QPair<int, int>> RedRuns(int row) {
  if (row == 3) return {{0, 20}};
  if (row == 4) return {{0, 21}};
  if (row == 5) return {{20, 22}};
  if (row == 6) return {{21, 22}};
  if (row >= 7 && row <= 26) {
    const int k = (row - 7) / 2;
    return {{22 + k, std::min(23 + k, 31)}};
  }
  return {};
}

bool ExpectRed(int row, int col) {
  for (const auto& [first, last] : RedRuns(row)) {
    if (col >= first && col <= last) return true;
  }
  return false;
}

QString CheckIconPixels(const QImage& image) {
  if (image.size() != QSize(32, 32)) return QStringLiteral("size");
  for (int row = 0; row < 32; ++row) {
    for (int col = 0; col < 32; ++col) {
      const QColor want = ExpectRed(row, col) ? QColor(255, 0, 0) : QColor(0, 0, 0);
      const QColor got = image.pixelColor(col, row);
      if (got != want || got.alpha() != 255) {
        return QStringLiteral("pixel row %1 col %2 is %3")
            .arg(row)
            .arg(col)
            .arg(got.name(QColor::HexArgb));
      }
    }
  }
  return {};
}

quint32 Le(const QByteArray& b, int at, int bytes) {
  quint32 v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<quint8>(b[at + i]);
  return v;
}

}  // namespace

class ImagesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void iconPixelsFollowTheRule_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("ico") << QStringLiteral(QUORVEL_ICON_ICO);
    QTest::newRow("png") << QStringLiteral(QUORVEL_ICON_PNG);
  }
  void iconPixelsFollowTheRule() {
    QFETCH(QString, path);
    const QImage image(path);
    QVERIFY2(!image.isNull(), qPrintable(path));
    const QString problem = CheckIconPixels(image);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
  }

  void iconIsSixteenColoursAndOpaque() {
    QFile file(QStringLiteral(QUORVEL_ICON_ICO));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray ico = file.readAll();
    QCOMPARE(Le(ico, 2, 2), 1u);  // an icon
    QCOMPARE(Le(ico, 4, 2), 1u);  // one image
    QCOMPARE(static_cast<quint8>(ico[6]), quint8{32});
    QCOMPARE(static_cast<quint8>(ico[8]), quint8{16});  // colours
    const int header = static_cast<int>(Le(ico, 18, 4));
    QCOMPARE(Le(ico, header + 14, 2), 4u);  // bits per pixel
    // The AND mask after the palette and the colour rows: nothing transparent.
    const int mask = header + 40 + 16 * 4 + 32 * 16;
    QCOMPARE(ico.size(), mask + 32 * 4);
    for (int i = mask; i < ico.size(); ++i) QCOMPARE(static_cast<quint8>(ico[i]), quint8{0});

    const QImage png(QStringLiteral(QUORVEL_ICON_PNG));
    QVERIFY(png.colorCount() > 0 && png.colorCount() <= 16);
    QVERIFY(!png.hasAlphaChannel());
  }

  void schematicIsAGreyPictureOfItsSize() {
    const QImage image(QStringLiteral(QUORVEL_SCHEMATIC_PNG));
    QCOMPARE(image.size(), QSize(388, 241));
    QCOMPARE(image.format(), QImage::Format_Grayscale8);
    qsizetype dark = 0, white = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const int grey = qGray(image.pixel(x, y));
        dark += grey < 96;
        white += grey == 255;
      }
    }
    const qsizetype all = qsizetype{image.width()} * image.height();
    QVERIFY2(dark > all / 50, "the picture has almost no lines");
    QVERIFY2(white > all / 2, "the picture is not mostly white paper");
  }

  void windowShowsThePictureAndCarriesTheIcon() {
    Form1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto* image1 = qobject_cast<QLabel*>(form.control(QStringLiteral("Image1")));
    QVERIFY(image1);
    QCOMPARE(image1->size(), QSize(392, 245));
    QCOMPARE(image1->contentsRect(), QRect(2, 2, 388, 241));
    QCOMPARE(image1->pixmap().size(), QSize(388, 241));
    // What the control paints inside its border is the picture, unscaled.
    const QImage shown =
        image1->grab(QRect(2, 2, 388, 241)).toImage().convertToFormat(QImage::Format_Grayscale8);
    const QImage picture(QStringLiteral(QUORVEL_SCHEMATIC_PNG));
    QCOMPARE(shown.size(), picture.size());
    QCOMPARE(shown, picture);

    QVERIFY(!form.windowIcon().isNull());
    const QString problem = CheckIconPixels(form.windowIcon().pixmap(32, 32).toImage());
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
  }
};

QTEST_MAIN(ImagesTest)
#include "images_test.moc"
