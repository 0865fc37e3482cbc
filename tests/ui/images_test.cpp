// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The icon and the schematic as the build makes them, and as the window
// shows them.
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QtTest>

#include "control_table.h"
#include "form1.h"

using namespace quorvel::ui;
using namespace quorvel::form;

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

// The icon at `size` pixels is the 32 x 32 rule scaled by nearest neighbour:
// pixel (x, y) is the rule's pixel at (x * 32 / size, y * 32 / size).
QString CheckIconPixels(const QImage& image, int size) {
  if (image.size() != QSize(size, size)) {
    return QStringLiteral("size %1x%2").arg(image.width()).arg(image.height());
  }
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const bool red = ExpectRed(y * 32 / size, x * 32 / size);
      const QColor want = red ? QColor(255, 0, 0) : QColor(0, 0, 0);
      const QColor got = image.pixelColor(x, y);
      if (got != want || got.alpha() != 255) {
        return QStringLiteral("size %1: pixel row %2 col %3 is %4")
            .arg(size)
            .arg(y)
            .arg(x)
            .arg(got.name(QColor::HexArgb));
      }
    }
  }
  return {};
}

QString Built(const QString& name) { return QStringLiteral(QUORVEL_IMAGES "/") + name; }

// The schematic as the build rendered it, for a device pixel ratio.
QImage Schematic(int scale) {
  return QImage(Built(scale == 1 ? QStringLiteral("schematic.png")
                                 : QStringLiteral("schematic@%1x.png").arg(scale)));
}

// A desktop's dark palette, as a dark GTK theme gives it: light text on
// dark grey.
QPalette DarkPalette() {
  QPalette p;
  const QColor grey(53, 53, 53), field(36, 36, 36), light(255, 255, 255);
  p.setColor(QPalette::Window, grey);
  p.setColor(QPalette::WindowText, light);
  p.setColor(QPalette::Base, field);
  p.setColor(QPalette::Text, light);
  p.setColor(QPalette::Button, grey);
  p.setColor(QPalette::ButtonText, light);
  p.setColor(QPalette::Light, QColor(80, 80, 80));
  p.setColor(QPalette::Dark, QColor(20, 20, 20));
  return p;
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
    QTest::addColumn<int>("entry");  // the image's place in the .ico
    QTest::addColumn<int>("size");
    for (int i = 0; i < static_cast<int>(kIconSizes.size()); ++i) {
      const int size = kIconSizes[static_cast<std::size_t>(i)];
      QTest::addRow("ico %d", size) << QStringLiteral(QUORVEL_ICON_ICO) << i << size;
      QTest::addRow("png %d", size) << Built(QStringLiteral("quorvel-%1.png").arg(size)) << 0 << size;
    }
  }
  void iconPixelsFollowTheRule() {
    QFETCH(QString, path);
    QFETCH(int, entry);
    QFETCH(int, size);
    QImageReader reader(path);
    QVERIFY2(entry == 0 || reader.jumpToImage(entry), qPrintable(path));
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(path + QStringLiteral(": ") + reader.errorString()));
    QCOMPARE(image.size(), QSize(size, size));
    const QString problem = CheckIconPixels(image, size);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    if (path.endsWith(QStringLiteral(".png"))) {  // the .ico's header is checked below
      QVERIFY(image.colorCount() > 0 && image.colorCount() <= 16);
      QVERIFY(!image.hasAlphaChannel());
    }
  }

  // One 16-colour, 4-bit, wholly opaque image a size, 32 x 32 first: the
  // image that Windows takes where it shows one.
  void iconIsSixteenColoursAndOpaque() {
    QFile file(QStringLiteral(QUORVEL_ICON_ICO));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray ico = file.readAll();
    QCOMPARE(Le(ico, 2, 2), 1u);  // an icon
    QCOMPARE(Le(ico, 4, 2), static_cast<quint32>(kIconSizes.size()));
    for (int i = 0; i < static_cast<int>(kIconSizes.size()); ++i) {
      const int size = kIconSizes[static_cast<std::size_t>(i)];
      const int dir = 6 + 16 * i;
      QCOMPARE(static_cast<quint8>(ico[dir]), static_cast<quint8>(size % 256));  // 0 is 256
      QCOMPARE(static_cast<quint8>(ico[dir + 2]), quint8{16});                    // colours
      QCOMPARE(Le(ico, dir + 6, 2), 4u);                                          // bits per pixel
      const int header = static_cast<int>(Le(ico, dir + 12, 4));
      QCOMPARE(Le(ico, header + 14, 2), 4u);
      // The AND mask after the palette and the colour rows: nothing transparent.
      const int mask = header + 40 + 16 * 4 + size * size / 2;
      const int maskBytes = (size + 31) / 32 * 4 * size;
      QCOMPARE(static_cast<int>(Le(ico, dir + 8, 4)), mask + maskBytes - header);
      for (int j = mask; j < mask + maskBytes; ++j) {
        QVERIFY2(ico[j] == 0, qPrintable(QStringLiteral("%1 px: mask byte %2").arg(size).arg(j - mask)));
      }
    }
  }

  void schematicIsAGreyPictureOfItsSize_data() {
    QTest::addColumn<int>("scale");
    QTest::newRow("1x") << 1;
    QTest::newRow("2x") << 2;
  }
  void schematicIsAGreyPictureOfItsSize() {
    QFETCH(int, scale);
    const QImage image = Schematic(scale);
    QCOMPARE(image.size(), QSize(388, 241) * scale);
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

  // Run at 100 % and, as images_test_200, under QT_SCALE_FACTOR=2: the
  // window shows the render made for its device pixel ratio, device pixel
  // for device pixel, at the same logical size inside its border.
  void windowShowsThePictureForItsPixelRatio() {
    Form1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const int scale = qRound(form.devicePixelRatioF());
    QCOMPARE(scale, qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? 2 : 1);
    auto* image1 = qobject_cast<QLabel*>(form.control(QStringLiteral("Image1")));
    QVERIFY(image1);
    QCOMPARE(image1->size(), QSize(392, 245));
    QCOMPARE(image1->contentsRect(), QRect(2, 2, 388, 241));
    QCOMPARE(image1->pixmap().deviceIndependentSize(), QSizeF(388, 241));
    QCOMPARE(image1->pixmap().size(), QSize(388, 241) * scale);
    // What the control paints inside its border is the picture, unscaled.
    const QImage shown =
        image1->grab(QRect(2, 2, 388, 241)).toImage().convertToFormat(QImage::Format_Grayscale8);
    const QImage picture = Schematic(scale);
    QCOMPARE(shown.size(), picture.size());
    QCOMPARE(shown, picture);
  }

  // The two-pixel border round the picture is black on any desktop, like
  // the window's other fixed colours: under a dark palette too, whose text
  // colour is light.
  void pictureBorderIsBlackUnderAnyPalette_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("the platform's palette") << false;
    QTest::newRow("dark palette") << true;
  }
  void pictureBorderIsBlackUnderAnyPalette() {
    QFETCH(bool, dark);
    struct RestorePalette {
      QPalette desktop = QApplication::palette();
      ~RestorePalette() { QApplication::setPalette(desktop); }
    } restore;
    if (dark) QApplication::setPalette(DarkPalette());
    Form1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The palette is the desktop's where the window fixes no colour.
    QCOMPARE(form.control(QStringLiteral("Text1"))->palette().color(QPalette::Base),
             QApplication::palette().color(QPalette::Base));
    const QImage shown = form.control(QStringLiteral("Image1"))->grab().toImage();
    const int ring = qRound(2 * shown.devicePixelRatio());
    QCOMPARE(shown.size(), QSize(392, 245) * shown.devicePixelRatio());
    for (int y = 0; y < shown.height(); ++y) {
      for (int x = 0; x < shown.width(); ++x) {
        const bool border =
            x < ring || y < ring || x >= shown.width() - ring || y >= shown.height() - ring;
        if (!border) continue;
        const QColor got = shown.pixelColor(x, y);
        QVERIFY2(got == QColor(Qt::black),
                 qPrintable(
                     QStringLiteral("border pixel (%1, %2) is %3").arg(x).arg(y).arg(got.name())));
      }
    }
  }

  void windowCarriesTheIconAtEverySize() {
    Form1 form;
    const QIcon icon = form.windowIcon();
    QList<QSize> sizes;
    for (const int size : kIconSizes) sizes << QSize(size, size);
    QCOMPARE(icon.availableSizes(), sizes);
    for (const int size : kIconSizes) {
      const QImage image = icon.pixmap(QSize(size, size), 1.0).toImage();
      const QString problem = CheckIconPixels(image, size);
      QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
  }
};

QTEST_MAIN(ImagesTest)
#include "images_test.moc"
