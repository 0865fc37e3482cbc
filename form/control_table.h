// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// The window's forty controls as one constant table, free of any toolkit:
// the desktop window (Qt) and the web page (HTML) are both drawn from it,
// and the tests of both walk it.
//
// Boxes are in twips (1/1440 inch); 15 twips make one logical pixel at
// 96 dpi: a pixel of Qt's logical coordinates on the desktop, a CSS pixel
// in the page.
#pragma once

#include <array>

namespace quorvel::form {

enum class Kind {
  Label,   // static text on the window's dark red
  Result,  // a result field: a label the actions write, white, bordered
  Field,   // a single-line input field
  Button,  // a push button
  Picture  // the circuit picture
};

enum class Fill { Red, Standard, White, LightBlue };
enum class Align { Left, Right, Center };

struct TwipBox {
  int left;
  int top;
  int width;
  int height;
};

struct ControlRow {
  const char* name;  // objectName and element id; tests and tools find controls by it
  Kind kind;
  const char* caption;  // caption or initial text, UTF-8; empty for the picture
  TwipBox box;
  double points;  // font size in points; 0: the program's default font
  bool bold;
  Fill fill;
  bool border;  // single border
  Align align;
  int tab;  // tab position, -1 for controls that never take focus
  // A symbol label whose caption is wider than its box may draw into the
  // free gap before its field: the width it then takes, in twips (0: none).
  int reach;
  const char* buddy;                  // the field a symbol label names
  // For assistive technology. Input fields: what they hold, with the unit.
  // The picture: what it is. A result field keeps its shown value as its
  // name (Qt 6.4 gives a label's text to screen readers only that way).
  const char* accessibleName;
  // Result fields: what they hold, with the unit. The picture: what it shows.
  const char* accessibleDescription;
};

// The window's icon, made at these sizes in pixels.
inline constexpr std::array<int, 5> kIconSizes{32, 48, 64, 128, 256};

// The schematic in Image1, in logical pixels: Image1's box less its
// two-pixel border.
inline constexpr int kSchematicSize[2] = {388, 241};

// The window's background, RGB (192, 0, 0), and its client area in twips.
inline constexpr int kWindowRed[3] = {192, 0, 0};
inline constexpr TwipBox kClientArea{690, 1470, 9435, 6870};

inline constexpr int kTwipsPerPixel = 15;
constexpr int Pixels(int twips) { return twips / kTwipsPerPixel; }

// Symbol labels that name a field end where the field begins (6825 twips).
inline constexpr int kSymbolReach = 6825 - 6300;
// The symbol of the first explanation, "ζ =", fits its box by a twentieth
// of a pixel with the face's own widths, and not where an engine rounds
// each glyph's width up to a whole pixel (WebKitGTK: 18 pixels in 17): it
// may take the gap up to its explanation's text (Label6, at 315 twips).
inline constexpr int kExplanationSymbolReach = 315;

// One row a control, grouped by region of the window from top to bottom.
// clang-format off
inline constexpr std::array<ControlRow, 40> kControls{{
    // Heading and legend, along the top edge.
    {"Label1", Kind::Label, "Filtro Quorvel", {0, 0, 8655, 330}, 12, true, Fill::Red, false, Align::Left, -1, 0, nullptr, nullptr, nullptr},
    {"Label2", Kind::Label, "Dati:", {0, 345, 615, 330}, 9.75, true, Fill::Red, false, Align::Left, -1, 0, nullptr, nullptr, nullptr},
    {"Label3(0)", Kind::Label, "\u03b6 ; ", {630, 345, 330, 225}, 9.75, true, Fill::Red, false, Align::Left, -1, 0, nullptr, nullptr, nullptr},
    {"Label4", Kind::Label, "A ; ft ; R ; RA", {975, 345, 1380, 225}, 9.75, true, Fill::Red, false, Align::Left, -1, 0, nullptr, nullptr, nullptr},
    {"Label5", Kind::Label, "Trovo : C1 ; C2 ; RB ", {2415, 345, 2115, 225}, 9.75, true, Fill::Red, false, Align::Left, -1, 0, nullptr, nullptr, nullptr},
    {"Label41", Kind::Label, "Aiuto: vedi README", {7245, 345, 1815, 285}, 8.25, true, Fill::LightBlue, true, Align::Left, -1, 0, nullptr, nullptr, nullptr},
    // Explanations of the inputs, full width.
    {"Label3(1)", Kind::Label, "\u03b6 =", {0, 660, 255, 270}, 9.75, false, Fill::Red, false, Align::Left, -1, kExplanationSymbolReach, nullptr, nullptr, nullptr},
    {"Label6", Kind::Label, "fattore di smorzamento, se uguale a 0.707 ( Butterworth ) la frequenza di taglio coincide con quella naturale del filtro", {315, 660, 8625, 465}, 9.75, false, Fill::Red, false, Align::Left, -1, 0, nullptr, nullptr, nullptr},
    {"Label16", Kind::Label, "A = guadagno del filtro nella zona di risposta piatta, deve essere maggiore o uguale a 0 dB", {0, 1185, 8280, 330}, 9.75, false, Fill::Red, false, Align::Left, -1, 0, nullptr, nullptr, nullptr},
    {"Label7", Kind::Label, "ft =frequenza di taglio del filtro ( il modulo della funzione di trasferimento si riduce a 0.707  del valore nella zona di risposta piatta ) ", {0, 1605, 9270, 540}, 9.75, false, Fill::Red, false, Align::Left, -1, 0, nullptr, nullptr, nullptr},
    // Suggestion row.
    {"Command4", Kind::Button, "R suggerita", {105, 2175, 1380, 330}, 8.25, true, Fill::Standard, false, Align::Center, 0, 0, nullptr, nullptr, nullptr},
    {"Label28", Kind::Result, "", {1575, 2235, 750, 225}, 0, false, Fill::White, true, Align::Right, -1, 0, nullptr, nullptr, "resistenza R suggerita in ohm"},
    {"Label29", Kind::Label, "[\u03a9]", {2400, 2250, 375, 285}, 9, true, Fill::Red, false, Align::Left, -1, 0, nullptr, nullptr, nullptr},
    // Circuit picture.
    {"Image1", Kind::Picture, "", {105, 2550, 5880, 3675}, 0, false, Fill::Standard, true, Align::Left, -1, 0, nullptr, "schema del filtro passa-basso di Sallen-Key", "Le due resistenze R in serie vanno dall'ingresso Vi all'ingresso + dell'amplificatore operazionale. C1 va dal punto di unione delle due R all'uscita Vo. C2 va dall'ingresso + a massa. RB va dall'uscita Vo all'ingresso \u2212. RA va dall'ingresso \u2212 a massa."},
    // Input column: symbol at 6300, field at 6825, unit at 8715 twips.
    {"Label3(2)", Kind::Label, "\u03b6 =", {6300, 2655, 435, 330}, 12, true, Fill::Red, false, Align::Left, -1, 0, "Text1", nullptr, nullptr},
    {"Text1", Kind::Field, "0.707106781", {6825, 2655, 1815, 330}, 8.25, true, Fill::Standard, true, Align::Right, 3, 0, nullptr, "fattore di smorzamento \u03b6", nullptr},
    {"Label8", Kind::Label, "ft=", {6300, 3075, 495, 330}, 12, true, Fill::Red, false, Align::Left, -1, 0, "Text2", nullptr, nullptr},
    {"Text2", Kind::Field, "", {6825, 3075, 1815, 330}, 8.25, true, Fill::Standard, true, Align::Right, 4, 0, nullptr, "frequenza di taglio ft in hertz", nullptr},
    {"Label9", Kind::Label, "[Hz]", {8715, 3075, 540, 375}, 12, true, Fill::Red, false, Align::Left, -1, 0, nullptr, nullptr, nullptr},
    {"Label10", Kind::Label, "A=", {6300, 3495, 330, 330}, 12, true, Fill::Red, false, Align::Left, -1, 0, "Text3", nullptr, nullptr},
    {"Text3", Kind::Field, "", {6825, 3495, 1815, 330}, 8.25, true, Fill::Standard, true, Align::Right, 5, 0, nullptr, "guadagno A nella zona di risposta piatta in decibel", nullptr},
    {"Label17(1)", Kind::Label, "[dB]", {8715, 3495, 495, 330}, 12, true, Fill::Red, false, Align::Center, -1, 0, nullptr, nullptr, nullptr},
    {"Label14", Kind::Label, "R=", {6300, 3915, 435, 330}, 12, true, Fill::Red, false, Align::Left, -1, 0, "Text4", nullptr, nullptr},
    {"Text4", Kind::Field, "", {6825, 3915, 1800, 330}, 8.25, true, Fill::Standard, true, Align::Right, 2, 0, nullptr, "resistenza R in ohm", nullptr},
    {"Label17(0)", Kind::Label, "[\u03a9]", {8715, 3915, 435, 330}, 12, true, Fill::Red, false, Align::Center, -1, 0, nullptr, nullptr, nullptr},
    {"Label24", Kind::Label, "RA=", {6300, 4335, 435, 330}, 12, true, Fill::Red, false, Align::Left, -1, kSymbolReach, "Text5", nullptr, nullptr},
    {"Text5", Kind::Field, "10000", {6825, 4335, 1800, 315}, 8.25, true, Fill::Standard, true, Align::Right, 1, 0, nullptr, "resistenza RA in ohm", nullptr},
    {"Label26", Kind::Label, "[\u03a9]", {8715, 4335, 435, 330}, 12, true, Fill::Red, false, Align::Left, -1, 0, nullptr, nullptr, nullptr},
    // Result column.
    {"Label15", Kind::Label, "C1=", {6300, 4755, 435, 330}, 12, true, Fill::Red, false, Align::Left, -1, kSymbolReach, nullptr, nullptr, nullptr},
    {"Label13", Kind::Result, "", {6825, 4755, 1815, 330}, 8.25, true, Fill::White, true, Align::Right, -1, 0, nullptr, nullptr, "capacit\u00e0 C1 in farad"},
    {"Label11", Kind::Label, "[F]", {8715, 4755, 435, 330}, 12, true, Fill::Red, false, Align::Left, -1, 0, nullptr, nullptr, nullptr},
    {"Label18", Kind::Label, "C2=", {6300, 5175, 435, 330}, 12, true, Fill::Red, false, Align::Left, -1, kSymbolReach, nullptr, nullptr, nullptr},
    {"Label19", Kind::Result, "", {6825, 5175, 1815, 330}, 8.25, true, Fill::White, true, Align::Right, -1, 0, nullptr, nullptr, "capacit\u00e0 C2 in farad"},
    {"Label20", Kind::Label, "[F]", {8715, 5175, 435, 330}, 12, true, Fill::Red, false, Align::Left, -1, 0, nullptr, nullptr, nullptr},
    {"Label21", Kind::Label, "RB=", {6300, 5595, 435, 330}, 12, true, Fill::Red, false, Align::Left, -1, kSymbolReach, nullptr, nullptr, nullptr},
    {"Label22", Kind::Result, "", {6825, 5595, 1815, 330}, 8.25, true, Fill::White, true, Align::Right, -1, 0, nullptr, nullptr, "resistenza RB in ohm"},
    {"Label23", Kind::Label, "[\u03a9]", {8715, 5595, 435, 435}, 12, true, Fill::Red, false, Align::Left, -1, 0, nullptr, nullptr, nullptr},
    // Button row.
    {"Command1", Kind::Button, "Calcola", {150, 6300, 1335, 435}, 8.25, true, Fill::Standard, false, Align::Center, 6, 0, nullptr, nullptr, nullptr},
    {"Command2", Kind::Button, "Azzera", {2400, 6300, 1305, 435}, 8.25, true, Fill::Standard, false, Align::Center, 7, 0, nullptr, nullptr, nullptr},
    {"Command3", Kind::Button, "Esci", {4650, 6300, 1275, 435}, 8.25, true, Fill::Standard, false, Align::Center, 8, 0, nullptr, nullptr, nullptr},
}};
// clang-format on

}  // namespace quorvel::form
