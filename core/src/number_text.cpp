// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "quorvel/number_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

#include <fast_float/fast_float.h>
#include <fmt/format.h>

namespace quorvel {
namespace {

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<double> ReadNumber(std::string_view text) {
  // fast_float's general format is this grammar but for three things: it
  // also takes a "+" after the "e", and the words "inf", "infinity" and
  // "nan". No "+" belongs to a number here, so the text is cut at the first
  // one ("1e+5" reads as "1e", that is 1); a number starts with a digit or a
  // "." after the optional "-", so a word is no number.
  const std::string_view number = text.substr(0, text.find('+'));
  const std::size_t start = number.starts_with('-') ? 1 : 0;
  if (start == number.size() || !(IsDigit(number[start]) || number[start] == '.')) return 0.0;

  // Every digit counts, rounding is to nearest with ties to even, and the
  // locale is never read. An "e" without a digit after it, a second "." or
  // any other character ends the number ("1e-" reads as 1).
  double value = 0.0;
  const auto result = fast_float::from_chars(number.data(), number.data() + number.size(), value);
  if (result.ec == std::errc::invalid_argument) return 0.0;  // no digit: "-", ".", "-.e5"
  // Out of range, fast_float stores what rounding to nearest gives: an
  // infinity beyond the largest double, and a zero of the text's sign below
  // the smallest subnormal. Debian 12's fast_float (3.9) reports no error
  // then, Debian 13's (8.0) result_out_of_range; the value tells it for both.
  if (std::isinf(value)) return std::nullopt;
  return value;
}

namespace {

// The significant digits of a positive finite value, rounded to `count`
// digits from the double's exact value (ties to even), and the decimal
// exponent k of the first of them: value ~ d1.d2d3... * 10^k. Read from
// {fmt}'s fixed-precision scientific form, "d.dddde±kk", whose digits are
// exact like printf's "%.*e" and never depend on the locale.
struct Digits {
  std::array<char, 24> digit{};
  int k = 0;
};

Digits SignificantDigits(double magnitude, int count) {
  // At most 17 digits, a point, "e", a sign and three digits: the buffer
  // always holds it all. The format is checked at compile time but parsed at
  // run time: {fmt} 10's compiled form (FMT_COMPILE), though twice as fast,
  // lets GCC 14 see a digit buffer written at index -1 on a path that never
  // runs, a -Warray-bounds error inside {fmt}'s own header.
  std::array<char, 64> buf{};
  const char* const end = fmt::format_to(buf.data(), "{:.{}e}", magnitude, count - 1);
  Digits out;
  const char* p = buf.data();
  int taken = 0;
  for (; p < end && *p != 'e'; ++p) {
    if (IsDigit(*p)) out.digit[static_cast<std::size_t>(taken++)] = *p;
  }
  ++p;  // past "e"
  const bool negative = *p == '-';
  ++p;  // past the sign
  int k = 0;
  std::from_chars(p, end, k);
  out.k = negative ? -k : k;
  return out;
}

}  // namespace

std::string FormatScientific(std::optional<double> value, const DisplayPattern& pattern,
                             std::string_view decimalSeparator) {
  if (!value || !std::isfinite(*value)) return std::string(kNoValueText);

  const auto n = static_cast<std::size_t>(pattern.integerDigits);
  const auto d = static_cast<std::size_t>(pattern.decimals);
  const auto x = static_cast<std::size_t>(pattern.exponentDigits);
  std::string out(1 + n + decimalSeparator.size() + d + 2 + std::max<std::size_t>(x, 4), '\0');
  char* p = out.data();
  auto put = [&p](const char* from, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) *p++ = from[i];
  };

  Digits digits;
  int e = 0;
  if (*value == 0.0) {
    digits.digit.fill('0');  // zero, also -0.0, has no sign: "000.00E+00"
  } else {
    if (*value < 0) *p++ = '-';
    // n + d significant digits rounded from the exact value. A rounding
    // that carries into a new digit (999.996 -> 1000.0) is already in k, so
    // the mantissa never gets n + 1 integer digits.
    const double magnitude = std::fabs(*value);
    const int count = pattern.integerDigits + pattern.decimals;
    digits = SignificantDigits(magnitude, count);
    // Shown exponent e = k - (n - 1): the mantissa is magnitude / 10^e.
    e = digits.k - (pattern.integerDigits - 1);
  }
  put(digits.digit.data(), n);
  if (d > 0) {
    put(decimalSeparator.data(), decimalSeparator.size());
    put(digits.digit.data() + n, d);
  }
  *p++ = 'E';
  *p++ = e < 0 ? '-' : '+';
  std::array<char, 12> exponent{};
  const auto res = std::to_chars(exponent.data(), exponent.data() + exponent.size(), std::abs(e));
  const auto length = static_cast<std::size_t>(res.ptr - exponent.data());
  for (std::size_t i = length; i < x; ++i) *p++ = '0';
  put(exponent.data(), length);
  out.resize(static_cast<std::size_t>(p - out.data()));
  return out;
}

}  // namespace quorvel
