// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Filter design: the two actions of the program over the nine field texts.
//
// The circuit: a second-order Sallen-Key low-pass with two equal resistors R
// in series from the input Vi to the amplifier's + input, C1 from their
// junction to the output Vo, C2 from the + input to ground, and a
// non-inverting amplifier of gain K = 1 + RB/RA (RB from Vo to the - input,
// RA from the - input to ground).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quorvel/field_check.h"

namespace quorvel {

// The texts of the window's nine fields, UTF-8, exactly as shown.
struct FieldTexts {
  std::string text1;    // damping factor zeta
  std::string text2;    // cut-off frequency ft, Hz (the -3 dB point)
  std::string text3;    // pass-band gain A, dB
  std::string text4;    // resistance R, ohm
  std::string text5;    // resistance RA, ohm
  std::string label13;  // result: C1, farad
  std::string label19;  // result: C2, farad
  std::string label22;  // result: RB, ohm
  std::string label28;  // result: suggested R, ohm

  friend bool operator==(const FieldTexts&, const FieldTexts&) = default;
};

// The message of an arithmetic failure: inputs that pass every check but
// whose components leave the range of a double.
extern const std::string_view kOutOfScaleMessage;

struct Components {
  double c1;  // farad
  double c2;  // farad
  double rb;  // ohm
};

// ComputeComponents: the component equations, in double precision, each
// operation one rounded double operation in the order written in the source
// (core is built without floating-point contraction).
//
// Inputs: zeta (none), ft (Hz), a (dB), r (ohm), ra (ohm).
// Result: C1, C2 (farad) and RB (ohm). Meaningful for zeta, ft, r, ra > 0 and
// a >= 0; elsewhere, or when a step leaves the range of a double, a result
// may be infinite, NaN or zero: the caller tests it.
Components ComputeComponents(double zeta, double ft, double a, double r, double ra);

// Calculate: the "Calcola" action.
//
// Reads text1..text5; checks them in that order (CheckField), then reads and
// tests zeta, ft, A (gain >= 0), R and RA in that order (ReadField); computes
// the components and refuses a result that is not finite or a C1 or C2 of
// zero. On success writes label13, label19, label22 in "000.00E+00" with the
// given decimal separator and returns std::nullopt; otherwise returns the
// first refusal's message and leaves every field as it was.
Message Calculate(FieldTexts& fields, std::string_view decimalSeparator);

// SuggestResistance: the resistance proposed for a cut-off frequency ft (Hz),
// from the band table: 100000 ohm for 0.5 < ft <= 50, 10000 ohm for
// 50 < ft <= 100000, 3300 ohm above. std::nullopt for ft <= 0.5 (or NaN).
std::optional<int> SuggestResistance(double ft);

// Suggest: the "R suggerita" action.
//
// Reads text2 alone under SuggestCutoffRule. On success writes label28 in
// "000E+00" ("n.d." when no band holds) and returns std::nullopt; otherwise
// returns the message and leaves every field as it was.
Message Suggest(FieldTexts& fields, std::string_view decimalSeparator);

}  // namespace quorvel
