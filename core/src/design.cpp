// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "quorvel/design.h"

#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "quorvel/number_text.h"

namespace quorvel {
namespace {

// pi as the ten-digit decimal 3.141592654 (the nearest double to it), not
// the double nearest to pi: every shown digit depends on this choice.
constexpr double kPi = 3.141592654;

// One band of the suggestion table: lower < ft <= upper (no upper bound on
// the last band).
struct Band {
  double lower;
  std::optional<double> upper;
  int resistance;  // ohm
};

constexpr std::array<Band, 7> kBands{{
    {0.5, 5.0, 100000},
    {5.0, 50.0, 100000},
    {50.0, 500.0, 10000},
    {500.0, 5000.0, 10000},
    {5000.0, 50000.0, 10000},
    {50000.0, 100000.0, 10000},
    {100000.0, std::nullopt, 3300},
}};

}  // namespace

const std::string_view kOutOfScaleMessage =
    "Con questi dati non è possibile calcolare i componenti: i valori vanno fuori scala!";

Components ComputeComponents(double zeta, double ft, double a, double r, double ra) {
  // u = 1 - 2*zeta^2
  const double zeta2 = std::pow(zeta, 2.0);
  const double twoZeta2 = 2.0 * zeta2;
  const double u = 1.0 - twoZeta2;
  // v = sqrt(u^2 + 1); u + v is (omega_-3dB / omega0)^2
  const double v = std::sqrt(std::pow(u, 2.0) + 1.0);
  // omega0 = (2*pi*ft) / sqrt(u + v), rad/s; u formed again as above
  const double uAgain = 1.0 - 2.0 * std::pow(zeta, 2.0);
  const double omega0 = (2.0 * kPi * ft) / std::sqrt(uAgain + v);
  // K - 1 = 10^(A/20) - 1
  const double kMinus1 = std::pow(10.0, a / 20.0) - 1.0;
  // C2 = [1 / ((2*omega0)*R)] * [zeta + sqrt(zeta^2 + 2*(K - 1))], farad
  const double first = 1.0 / ((2.0 * omega0) * r);
  const double second = zeta + std::sqrt(std::pow(zeta, 2.0) + 2.0 * kMinus1);
  const double c2 = first * second;
  // C1 = 1 / (omega0^2 * R^2 * C2), farad
  const double c1 = 1.0 / ((std::pow(omega0, 2.0) * std::pow(r, 2.0)) * c2);
  // RB = (K - 1) * RA, ohm
  const double rb = kMinus1 * ra;
  return {c1, c2, rb};
}

Message Calculate(FieldTexts& fields, std::string_view decimalSeparator) {
  const std::array<std::pair<const std::string*, const FieldRule*>, 5> inputs{{
      {&fields.text1, &DampingRule},
      {&fields.text2, &CutoffRule},
      {&fields.text3, &GainRule},
      {&fields.text4, &RRule},
      {&fields.text5, &RaRule},
  }};
  for (const auto& [text, rule] : inputs) {
    if (Message m = CheckField(*text, *rule)) return m;
  }
  // Read and test in field order: zeta and ft, then the gain, then R and RA.
  std::array<double, 5> values{};
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const FieldNumber number = ReadField(*inputs[i].first, *inputs[i].second);
    if (number.message) return number.message;
    values[i] = number.value;
  }
  const auto [zeta, ft, a, r, ra] = values;
  const Components c = ComputeComponents(zeta, ft, a, r, ra);
  if (!std::isfinite(c.c1) || !std::isfinite(c.c2) || !std::isfinite(c.rb) || c.c1 == 0.0 ||
      c.c2 == 0.0) {
    return kOutOfScaleMessage;
  }
  // All three texts are made before the first is written.
  std::string c1 = FormatScientific(c.c1, kComponentPattern, decimalSeparator);
  std::string c2 = FormatScientific(c.c2, kComponentPattern, decimalSeparator);
  std::string rb = FormatScientific(c.rb, kComponentPattern, decimalSeparator);
  fields.label13 = std::move(c1);
  fields.label19 = std::move(c2);
  fields.label22 = std::move(rb);
  return std::nullopt;
}

std::optional<int> SuggestResistance(double ft) {
  std::optional<int> suggestion;
  for (const Band& band : kBands) {
    if (ft > band.lower && (!band.upper || ft <= *band.upper)) suggestion = band.resistance;
  }
  return suggestion;
}

Message Suggest(FieldTexts& fields, std::string_view decimalSeparator) {
  if (Message m = CheckField(fields.text2, SuggestCutoffRule)) return m;
  const FieldNumber ft = ReadField(fields.text2, SuggestCutoffRule);
  if (ft.message) return ft.message;
  const std::optional<int> r = SuggestResistance(ft.value);
  fields.label28 = FormatScientific(r ? std::optional<double>(*r) : std::nullopt,
                                    kSuggestionPattern, decimalSeparator);
  return std::nullopt;
}

}  // namespace quorvel
