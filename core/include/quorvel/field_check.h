// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Field check: the test that every input text passes before its number is
// read, and the test of the number once read. Each input field has one
// constant FieldRule that holds all the messages of that field.
#pragma once

#include <optional>
#include <string_view>

namespace quorvel {

// A message for the user: an Italian UTF-8 text with static storage, or
// std::nullopt for "no refusal".
using Message = std::optional<std::string_view>;

// Which values a field admits once its text has been read as a number.
enum class Admits {
  AnyValue,    // every finite double
  ZeroOrMore,  // refuses a value below zero with negativeMessage
  AboveZero,   // refuses zero with zeroMessage, below zero with negativeMessage
};

struct FieldRule {
  std::string_view emptyMessage;      // the text is empty
  bool refusesZero;                   // the exact text "0" is refused
  std::string_view zeroMessage;       // the text "0"; also a value of zero under AboveZero
  std::string_view characterMessage;  // a character outside "0"-"9", ".", "e", "E", "-"
  std::string_view tooLargeMessage;   // a number beyond the range of a double
  Admits admits;
  std::string_view negativeMessage;  // a value below zero, unless admits is AnyValue
};

// The rules of the calculate action, field by field, and of the suggest action.
extern const FieldRule DampingRule;        // Text1, damping factor zeta
extern const FieldRule CutoffRule;         // Text2, cut-off frequency ft in Hz
extern const FieldRule GainRule;           // Text3, pass-band gain A in dB
extern const FieldRule RRule;              // Text4, resistance R in ohm
extern const FieldRule RaRule;             // Text5, resistance RA in ohm
extern const FieldRule SuggestCutoffRule;  // Text2, for the suggested R

// CheckField: the test of a field text before it is read.
//
// Input: the text exactly as typed (UTF-8, nothing trimmed) and its rule.
// Result, the first that applies: emptyMessage for an empty text; zeroMessage
// for the exact text "0" when refusesZero; characterMessage when any byte is
// outside "0"-"9", ".", "e", "E", "-" (every byte of a non-ASCII character is,
// so this is the same as a test by character); otherwise std::nullopt.
// Comparisons are by code, independent of any locale.
Message CheckField(std::string_view text, const FieldRule& rule);

// The number of a field, or the message that refuses it.
struct FieldNumber {
  double value = 0.0;
  Message message;
};

// ReadField: reads the number of a text that CheckField has passed and tests
// it under the rule.
//
// Result: message = tooLargeMessage when the number is beyond the range of a
// double; under AboveZero, zeroMessage for a value of zero (of either sign,
// "0.0", "-", "1e-999"...) and negativeMessage below zero; under ZeroOrMore,
// negativeMessage below zero (-0.0 passes). Otherwise no message and the
// value as ReadNumber gives it.
FieldNumber ReadField(std::string_view text, const FieldRule& rule);

}  // namespace quorvel
