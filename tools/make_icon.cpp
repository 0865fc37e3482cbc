// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Build-time tool: makes the program's icon from its pixel rule, as a 4-bit
// (16-colour) Windows .ico and as a 16-colour PNG.
//
// The image: 32 x 32, every pixel opaque, a black square crossed by a red
// (255, 0, 0) line two pixels thick that draws a low-pass magnitude
// response: a flat pass band, a knee and a roll-off of two rows per column.
//
// Usage: make_icon OUTPUT.ico OUTPUT.png. Exit status 1 when a file cannot
// be written.
#include <QImage>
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

// An .ico of one 32 x 32 4-bit image: the directory, then a bitmap header,
// the palette, the colour rows bottom-up and an all-opaque AND mask.
std::vector<std::uint8_t> Ico() {
  constexpr std::uint32_t kXorBytes = kSize * kSize / 2;  // rows of 16 bytes
  constexpr std::uint32_t kAndBytes = kSize * 4;          // rows of 4 bytes
  constexpr std::uint32_t kImageBytes = 40 + 16 * 4 + kXorBytes + kAndBytes;
  std::vector<std::uint8_t> out;
  Put16(out, 0);  // reserved
  Put16(out, 1);  // type: icon
  Put16(out, 1);  // one image
  out.push_back(kSize);
  out.push_back(kSize);
  out.push_back(16);  // colours
  out.push_back(0);
  Put16(out, 1);  // planes
  Put16(out, 4);  // bits per pixel
  Put32(out, kImageBytes);
  Put32(out, 6 + 16);  // offset of the image
  // BITMAPINFOHEADER; the height counts the colour rows and the mask rows.
  Put32(out, 40);
  Put32(out, kSize);
  Put32(out, 2 * kSize);
  Put16(out, 1);
  Put16(out, 4);
  Put32(out, 0);  // no compression
  Put32(out, kXorBytes + kAndBytes);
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
  for (int row = kSize - 1; row >= 0; --row) {
    for (int col = 0; col < kSize; col += 2) {
      const unsigned hi = IsRed(row, col) ? kRed : kBlack;
      const unsigned lo = IsRed(row, col + 1) ? kRed : kBlack;
      out.push_back(static_cast<std::uint8_t>((hi << 4) | lo));
    }
  }
  out.insert(out.end(), kAndBytes, 0);
  return out;
}

QImage Png() {
  QImage image(kSize, kSize, QImage::Format_Indexed8);
  QList<QRgb> table;
  for (const auto& c : kPalette) table << qRgb(c[0], c[1], c[2]);
  image.setColorTable(table);
  for (int row = 0; row < kSize; ++row) {
    for (int col = 0; col < kSize; ++col) image.setPixel(col, row, IsRed(row, col) ? kRed : kBlack);
  }
  return image;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUTPUT.ico OUTPUT.png\n", argv[0]);
    return 2;
  }
  const std::vector<std::uint8_t> ico = Ico();
  std::ofstream file(argv[1], std::ios::binary);
  file.write(reinterpret_cast<const char*>(ico.data()), static_cast<std::streamsize>(ico.size()));
  file.close();
  if (!file) {
    std::fprintf(stderr, "make_icon: cannot write %s\n", argv[1]);
    return 1;
  }
  if (!Png().save(QString::fromLocal8Bit(argv[2]), "PNG")) {
    std::fprintf(stderr, "make_icon: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
