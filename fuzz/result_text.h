// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Invariants shared by the fuzz targets: the shape of every result text.
#pragma once

#include <string_view>

namespace quorvel::fuzz {

inline bool IsDigits(std::string_view s, std::size_t n) {
  if (s.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

// "E", a sign, then two or more digits and nothing else.
inline bool IsExponent(std::string_view s) {
  if (s.size() < 4 || s[0] != 'E' || (s[1] != '+' && s[1] != '-')) return false;
  s.remove_prefix(2);
  return IsDigits(s, s.size());
}

// "000.00E+00" with the given separator, after an optional "-".
inline bool IsComponentText(std::string_view s, std::string_view separator) {
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  if (!IsDigits(s, 3)) return false;
  s.remove_prefix(3);
  if (!s.starts_with(separator)) return false;
  s.remove_prefix(separator.size());
  if (!IsDigits(s, 2)) return false;
  s.remove_prefix(2);
  return IsExponent(s);
}

// "000E+00", or "n.d." when no band holds.
inline bool IsSuggestionText(std::string_view s) {
  if (s == "n.d.") return true;
  return IsDigits(s, 3) && IsExponent(s.substr(3));
}

}  // namespace quorvel::fuzz
