// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Calculate and Suggest on arbitrary field texts.
//
// The input is split at 0xff bytes into the five input texts; its first byte
// chooses the decimal separator. Invariants: exactly one outcome; a refusal
// leaves the record as it was; a success changes only the action's own
// result fields, each in its display pattern.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quorvel/design.h"
#include "result_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view separator = (data[0] & 1) ? "," : ".";
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

  quorvel::FieldTexts fields;
  std::string* inputs[] = {&fields.text1, &fields.text2, &fields.text3, &fields.text4,
                           &fields.text5};
  for (std::string* input : inputs) {
    const std::size_t cut = rest.find('\xff');
    *input = std::string(rest.substr(0, cut));
    rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
  }
  fields.label13 = "earlier C1";
  fields.label19 = "earlier C2";
  fields.label22 = "earlier RB";
  fields.label28 = "earlier R";

  quorvel::FieldTexts before = fields;
  if (quorvel::Calculate(fields, separator)) {
    if (!(fields == before)) std::abort();
  } else {
    if (!quorvel::fuzz::IsComponentText(fields.label13, separator) ||
        !quorvel::fuzz::IsComponentText(fields.label19, separator) ||
        !quorvel::fuzz::IsComponentText(fields.label22, separator)) {
      std::abort();
    }
    quorvel::FieldTexts inputsOnly = fields;
    inputsOnly.label13 = before.label13;
    inputsOnly.label19 = before.label19;
    inputsOnly.label22 = before.label22;
    if (!(inputsOnly == before)) std::abort();
  }

  before = fields;
  if (quorvel::Suggest(fields, separator)) {
    if (!(fields == before)) std::abort();
  } else {
    if (!quorvel::fuzz::IsSuggestionText(fields.label28)) std::abort();
    fields.label28 = before.label28;
    if (!(fields == before)) std::abort();
  }
  return 0;
}
