// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// What a screen reader hears after "Calcola" or "R suggerita", made once
// for both windows from the bindings and the control table: each result
// the button writes, in the binding's order, as its accessible description
// (its meaning and unit), a space and its shown text, the results joined
// by ", ": "capacità C1 in farad 225,08E-10, capacità C2 in farad …".
//
// The pattern holds each result's place as its control's name in braces,
// "{Label13}"; the desktop window fills it from the texts it has written,
// the web page (make_page writes the pattern into the button's
// data-announcement) from its result fields, and the tests from their
// expected results.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "control_table.h"
#include "field_bindings.h"

namespace quorvel::form {

inline constexpr std::string_view kAnnouncementSeparator = ", ";

// The announcement of the button's results, with a "{name}" for each text.
inline std::string AnnouncementPattern(const ButtonBinding& button) {
  std::string out;
  for (std::string_view name : button.Results()) {
    if (!out.empty()) out += kAnnouncementSeparator;
    for (const ControlRow& row : kControls) {
      if (name == row.name && row.accessibleDescription) out += row.accessibleDescription;
    }
    out += ' ';
    out += '{';
    out += name;
    out += '}';
  }
  return out;
}

// The pattern with each "{name}" replaced by text(name), in one pass: a text
// that holds braces itself is kept as it is.
template <typename TextOf>
std::string FillAnnouncement(std::string_view pattern, TextOf text) {
  std::string out;
  std::size_t at = 0;
  while (at < pattern.size()) {
    const std::size_t open = pattern.find('{', at);
    const std::size_t close = open == std::string_view::npos ? open : pattern.find('}', open);
    if (close == std::string_view::npos) break;
    out += pattern.substr(at, open - at);
    out += text(pattern.substr(open + 1, close - open - 1));
    at = close + 1;
  }
  out += pattern.substr(std::min(at, pattern.size()));
  return out;
}

// The announcement of the button's results as the texts hold them.
inline std::string Announcement(const ButtonBinding& button, const FieldTexts& texts) {
  return FillAnnouncement(AnnouncementPattern(button), [&](std::string_view name) {
    for (const FieldBinding& field : kFieldBindings) {
      if (name == field.name) return texts.*field.member;
    }
    return std::string();
  });
}

}  // namespace quorvel::form
