// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Build-time tool: makes the program's icon from its pixel rule, as a 4-bit
// (16-colour) Windows .ico holding every size, and as 16-colour PNGs of every
// size the desktop asks for.
//
// The image: 32 x 32, every pixel opaque, a black square crossed by a red
// (255, 0, 0) line two pixels thick that draws a low-pass magnitude
// response: a flat pass band, a knee and a roll-off of two rows per column.
// Larger sizes are the same pixel art scaled by nearest neighbour, so that
// it stays sharp: pixel (x, y) of a size-N image is the rule's pixel at
// (x * 32 / N, y * 32 / N), in integer division.
//
// Usage: make_icon OUTPUT.ico PREFIX SIZE...
// writes OUTPUT.ico with one image a SIZE in the order given (the build puts
// 32, the rule itself, first), and for each SIZE PREFIX-SIZE.png for the
// desktop and PREFIX-SIZE.indexed for the window: the 16 palette entries as
// R, G, B, 255 bytes, then one palette index a pixel, row by row, with no
// other header, which the window wraps in place without decoding.
// Exit status 1 when a file cannot be written, 2 on a size that is not a
// multiple of 8 from 32 to 256.
#include <QImage>
#include <QString>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

namespace {

constexpr int kSize = 32;

// The standard 16-colour palette; the icon uses black (0) and red (9).
constexpr std::array<std::array<std::uint8_t, 3>, 16> kPalette{{
    {0, 0, 0},
    {128, 0, 0},
    {0, 128, 0},
    {128, 128, 0},
    {0, 0, 128},
    {128, 0, 128},
    {0, 128, 128},
    {192, 192, 192},
    {128, 128, 128},
    {255, 0, 0},
    {0, 255, 0},
    {255, 255, 0},
    {0, 0, 255},
    {255, 0, 255},
    {0, 255, 255},
    {255, 255, 255},
}};
constexpr std::uint8_t kBlack = 0;
constexpr std::uint8_t kRed = 9;

// The pixel rule, rows and columns counted from 0 at the top left.
bool IsRed(int row, int col) {
  if (row == 3) return col <= 20;  // pass band
  if (row == 4) return col <= 21;
  if (row == 5) return col >= 20 && col <= 22;  // knee
  if (row == 6) return col == 21 || col == 22;
  for (int k = 0; k <= 9; ++k) {  // roll-off
    if (row == 7 + 2 * k || row == 8 + 2 * k) return col == 22 + k || col == 23 + k;
  }
  return false;
}

void Put16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xffu));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xffu));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v & 0xffffu);
  Put16(out, v >> 16);
}

// A 4-bit bitmap of the icon at `size` pixels, as an .ico entry stores it:
// a bitmap header, the palette, the colour rows bottom-up and an all-opaque
// AND mask. Rows of both are padded to whole 32-bit words.
std::vector<std::uint8_t> IcoBitmap(int size) {
  const auto n = static_cast<std::uint32_t>(size);
  const std::uint32_t xorRow = (n * 4 + 31) / 32 * 4;
  const std::uint32_t andRow = (n + 31) / 32 * 4;
  std::vector<std::uint8_t> out;
  // BITMAPINFOHEADER; the height counts the colour rows and the mask rows.
  Put32(out, 40);
  Put32(out, n);
  Put32(out, 2 * n);
  Put16(out, 1);
  Put16(out, 4);
  Put32(out, 0);  // no compression
  Put32(out, (xorRow + andRow) * n);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 16);
  Put32(out, 0);
  for (const auto& c : kPalette) {
    out.push_back(c[2]);
    out.push_back(c[1]);
    out.push_back(c[0]);
    out.push_back(0);
  }
  for (int y = size - 1; y >= 0; --y) {
    const std::size_t rowStart = out.size();
    for (int x = 0; x < size; x += 2) {
      const unsigned hi = IsRed(y * kSize / size, x * kSize / size) ? kRed : kBlack;
      const unsigned lo = IsRed(y * kSize / size, (x + 1) * kSize / size) ? kRed : kBlack;
      out.push_back(static_cast<std::uint8_t>((hi << 4) | lo));
    }
    out.resize(rowStart + xorRow, 0);
  }
  out.insert(out.end(), std::size_t{andRow} * n, 0);
  return out;
}

// An .ico with one 16-colour image a size, in the order given: the
// directory, then the bitmaps. Windows shows the first entry where it takes
// one image of a program file.
std::vector<std::uint8_t> Ico(const std::vector<int>& sizes) {
  std::vector<std::vector<std::uint8_t>> bitmaps;
  for (const int size : sizes) bitmaps.push_back(IcoBitmap(size));
  std::vector<std::uint8_t> out;
  Put16(out, 0);  // reserved
  Put16(out, 1);  // type: icon
  Put16(out, static_cast<unsigned>(sizes.size()));
  auto offset = static_cast<std::uint32_t>(6 + 16 * sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const auto side = static_cast<std::uint8_t>(sizes[i] == 256 ? 0 : sizes[i]);  // 0 means 256
    out.push_back(side);
    out.push_back(side);
    out.push_back(16);  // colours
    out.push_back(0);
    Put16(out, 1);  // planes
    Put16(out, 4);  // bits per pixel
    Put32(out, static_cast<std::uint32_t>(bitmaps[i].size()));
    Put32(out, offset);
    offset += static_cast<std::uint32_t>(bitmaps[i].size());
  }
  for (const auto& bitmap : bitmaps) out.insert(out.end(), bitmap.begin(), bitmap.end());
  return out;
}

QImage Png(int size) {
  QImage image(size, size, QImage::Format_Indexed8);
  QList<QRgb> table;
  for (const auto& c : kPalette) table << qRgb(c[0], c[1], c[2]);
  image.setColorTable(table);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const bool red = IsRed(y * kSize / size, x * kSize / size);
      image.setPixel(x, y, red ? kRed : kBlack);
    }
  }
  return image;
}

bool WriteIndexed(const QImage& image, const QString& path) {
  std::ofstream file(path.toLocal8Bit().toStdString(), std::ios::binary);
  for (const auto& c : kPalette) {
    const char entry[4] = {static_cast<char>(c[0]), static_cast<char>(c[1]),
                           static_cast<char>(c[2]), static_cast<char>(255)};
    file.write(entry, 4);
  }
  for (int y = 0; y < image.height(); ++y) {
    file.write(reinterpret_cast<const char*>(image.constScanLine(y)), image.width());
  }
  file.close();
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s OUTPUT.ico PNG_PREFIX SIZE...\n", argv[0]);
    return 2;
  }
  std::vector<int> sizes;
  for (int i = 3; i < argc; ++i) {
    bool ok = false;
    const int size = QString::fromLatin1(argv[i]).toInt(&ok);
    if (!ok || size < kSize || size > 256 || size % 8 != 0) {
      std::fprintf(stderr, "make_icon: not a multiple of 8 from 32 to 256: %s\n", argv[i]);
      return 2;
    }
    sizes.push_back(size);
  }
  const std::vector<std::uint8_t> ico = Ico(sizes);
  std::ofstream file(argv[1], std::ios::binary);
  file.write(reinterpret_cast<const char*>(ico.data()), static_cast<std::streamsize>(ico.size()));
  file.close();
  if (!file) {
    std::fprintf(stderr, "make_icon: cannot write %s\n", argv[1]);
    return 1;
  }
  for (const int size : sizes) {
    const QString path = QString::fromLocal8Bit(argv[2]) + QStringLiteral("-%1").arg(size);
    const QImage image = Png(size);
    if (!image.save(path + QStringLiteral(".png"), "PNG") ||
        !WriteIndexed(image, path + QStringLiteral(".indexed"))) {
      std::fprintf(stderr, "make_icon: cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  return 0;
}
