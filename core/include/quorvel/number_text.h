// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Number text: reading the number typed in an input field, and writing a
// result in one of the two scientific display patterns of the result fields.
//
// Nothing here reads the C or C++ locale: the decimal point of an input text
// is always ".", and the decimal separator of a result text is an argument.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// ReadNumber: the leading decimal number of an input text, as the nearest
// double.
//
// Input: any text; the field check lets through only "0"-"9", ".", "e", "E"
// and "-", and every other byte (any other ASCII character, any byte of a
// non-ASCII UTF-8 character) simply ends the number.
// Grammar of the number read, from the first character on:
//   ["-"] mantissa [("e" | "E") ["-"] digit+]
//   mantissa = digits with at most one "." among them, anywhere;
// a second ".", a "-", or any other character ends the mantissa. A letter
// "e"/"E" that is not followed by ["-"] and a digit is not part of the number.
// Everything after the number is ignored. A mantissa without a digit ("",
// "-", ".", "e5", "--1") reads as +0.
//
// Result: the value rounded to the nearest double (ties to even), for any
// length of mantissa and exponent, in time linear in the text. A value too
// small for a double reads as 0 with the sign of the text. A value whose
// magnitude is beyond the largest double gives std::nullopt: that is the one
// failure. The reading is fast_float's, the same code on every platform:
// the value is its rounding, "too small" is the signed zero it rounds to,
// and "too large" is the infinity it rounds to.
std::optional<double> ReadNumber(std::string_view text);

// A scientific display pattern such as "000.00E+00": integerDigits "0"s, then
// (when decimals > 0) the decimal mark and decimals "0"s, then "E", the
// exponent's sign (always written) and at least exponentDigits digits.
struct DisplayPattern {
  int integerDigits;
  int decimals;
  int exponentDigits;
};

// "000.00E+00": C1 and C2 in farad, RB in ohm.
inline constexpr DisplayPattern kComponentPattern{3, 2, 2};
// "000E+00": the suggested R in ohm.
inline constexpr DisplayPattern kSuggestionPattern{3, 0, 2};

// The text written in a result field when there is no value to show.
inline constexpr std::string_view kNoValueText = "n.d.";

// FormatScientific: a value written in a display pattern.
//
// Inputs: the value (std::nullopt for no value); the pattern, with
// integerDigits >= 1, decimals >= 0, integerDigits + decimals <= 17 (the
// digits a double holds), exponentDigits >= 1; the decimal
// separator to write in place of the pattern's "." (UTF-8, from the user's
// number settings; unused when decimals is 0).
// Result: "-" for a value below zero, then the mantissa with exactly
// integerDigits digits before the separator and decimals after it, "E", "+"
// or "-", and the exponent with leading zeros up to exponentDigits. The
// digits are those of the double's exact value rounded to
// integerDigits + decimals significant digits (to nearest, ties to even), so
// the mantissa lies in [10^(integerDigits-1), 10^integerDigits); they are
// {fmt}'s "{:.{}e}", the same code on every platform. Zero, of
// either sign, is all "0"s with exponent "+00": "000.00E+00".
// No value, an infinity or a NaN give kNoValueText. It cannot fail.
std::string FormatScientific(std::optional<double> value, const DisplayPattern& pattern,
                             std::string_view decimalSeparator);

}  // namespace quorvel
