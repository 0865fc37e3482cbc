// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "quorvel/number_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <system_error>

namespace quorvel {
namespace {

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Far beyond any exponent a double can reach, and far below overflow of
// int64 when added to the digit count of any text that fits in memory.
constexpr std::int64_t kExponentCap = std::int64_t{1} << 40;

// The number at the start of a text, as ReadNumber's grammar defines it.
struct NumberSpan {
  std::size_t end = 0;    // one past the number's last character
  bool negative = false;  // a leading "-"
  bool hasDigit = false;  // the mantissa holds a digit
  bool nonZero = false;   // ... and one of them is not "0"
  // Decimal place of the first non-zero digit, before the written exponent:
  // 2 for "123.4", -3 for "0.00123".
  std::int64_t lead = 0;
  std::int64_t exponent = 0;  // the written exponent, saturated at +-kExponentCap
};

NumberSpan ScanNumber(std::string_view text) {
  NumberSpan s;
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && text[i] == '-') {
    s.negative = true;
    ++i;
  }
  bool seenPoint = false;
  std::int64_t integerPlaces = 0;    // integer digits from the first non-zero on
  std::int64_t zerosAfterPoint = 0;  // "0"s after the point before any other digit
  for (; i < n; ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      s.hasDigit = true;
      if (!seenPoint) {
        s.nonZero = s.nonZero || c != '0';
        if (s.nonZero) ++integerPlaces;
      } else if (!s.nonZero) {
        s.nonZero = c != '0';
        if (!s.nonZero) ++zerosAfterPoint;
      }
    } else if (c == '.' && !seenPoint) {
      seenPoint = true;
    } else {
      break;
    }
  }
  if (!s.hasDigit) return s;  // no number: end stays 0
  s.lead = integerPlaces > 0 ? integerPlaces - 1 : -(zerosAfterPoint + 1);
  s.end = i;

  // Exponent: "e"/"E", an optional "-", then at least one digit.
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    bool negative = false;
    if (j < n && text[j] == '-') {
      negative = true;
      ++j;
    }
    if (j < n && IsDigit(text[j])) {
      std::int64_t e = 0;
      for (; j < n && IsDigit(text[j]); ++j) {
        if (e < kExponentCap) e = e * 10 + (text[j] - '0');
      }
      if (e > kExponentCap) e = kExponentCap;
      s.exponent = negative ? -e : e;
      s.end = j;
    }
  }
  return s;
}

}  // namespace

std::optional<double> ReadNumber(std::string_view text) {
  const NumberSpan span = ScanNumber(text);
  const double sign = span.negative ? -1.0 : 1.0;
  if (!span.hasDigit) return 0.0;
  // Every digit "0": zero whatever the exponent, with the sign of the text.
  if (!span.nonZero) return sign * 0.0;

  // The number is a contiguous prefix of the text, in a form that
  // std::from_chars reads exactly from all its digits, rounding to nearest
  // (ties to even) and never looking at the locale.
  const char* first = text.data();
  const char* last = text.data() + span.end;
  double value = 0.0;
  const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec == std::errc{} && ptr == last) return value;

  // result_out_of_range: from_chars leaves value alone and says nothing of
  // the direction. The first significant digit's place decides it: a double
  // overflows only from about 10^308 on and underflows only below 10^-324,
  // so a positive decimal exponent here means too large, otherwise too small.
  if (span.lead + span.exponent > 0) return std::nullopt;
  return sign * 0.0;
}

namespace {

// The significant digits of a positive finite value, rounded to `count`
// digits from the double's exact value (ties to even), and the decimal
// exponent k of the first of them: value ~ d1.d2d3... * 10^k. Read from the
// fixed-precision scientific form of std::to_chars, "d.dddde±k".
struct Digits {
  std::array<char, 24> digit{};
  int k = 0;
};

Digits SignificantDigits(double magnitude, int count) {
  std::array<char, 64> buf{};
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), magnitude,
                                 std::chars_format::scientific, count - 1);
  Digits out;
  const char* p = buf.data();
  int taken = 0;
  for (; p < res.ptr && *p != 'e'; ++p) {
    if (IsDigit(*p)) out.digit[static_cast<std::size_t>(taken++)] = *p;
  }
  ++p;  // past "e"
  const bool negative = *p == '-';
  ++p;  // past the sign
  int k = 0;
  std::from_chars(p, res.ptr, k);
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
