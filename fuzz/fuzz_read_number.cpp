// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// ReadNumber and CheckField on arbitrary bytes.
//
// Invariants: the check gives no message or one of its rule's; a number
// read is finite or refused as too large; a finite value written in
// "000.00E+00" has that shape and reads back within half a unit of its
// fifth significant digit.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quorvel/field_check.h"
#include "quorvel/number_text.h"
#include "result_text.h"

namespace {

const quorvel::FieldRule* const kRules[] = {
    &quorvel::DampingRule, &quorvel::CutoffRule, &quorvel::GainRule,
    &quorvel::RRule,       &quorvel::RaRule,     &quorvel::SuggestCutoffRule,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const quorvel::FieldRule* rule : kRules) {
    const quorvel::Message m = quorvel::CheckField(text, *rule);
    if (m && *m != rule->emptyMessage && *m != rule->zeroMessage && *m != rule->characterMessage) {
      std::abort();
    }
    if (!m) {
      const quorvel::FieldNumber n = quorvel::ReadField(text, *rule);
      if (!n.message && !std::isfinite(n.value)) std::abort();
    }
  }

  const std::optional<double> value = quorvel::ReadNumber(text);
  if (!value) return 0;
  if (!std::isfinite(*value)) std::abort();
  const std::string shown = quorvel::FormatScientific(*value, quorvel::kComponentPattern, ".");
  if (!quorvel::fuzz::IsComponentText(shown, ".")) std::abort();
  if (*value == 0) {
    if (shown != "000.00E+00") std::abort();
    return 0;
  }
  // Typed back as a user would, without the "+" the fields refuse.
  std::string typed = shown;
  std::erase(typed, '+');
  const std::optional<double> back = quorvel::ReadNumber(typed);
  if (!back) std::abort();
  // Below the normal range the five digits are rounded from fewer bits.
  if (std::fabs(*value) >= 1e-300 && std::fabs(*back - *value) > 5.0001e-5 * std::fabs(*value)) {
    std::abort();
  }
  return 0;
}
