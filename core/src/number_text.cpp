// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "quorvel/number_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace quorvel {
namespace {

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// 10^0 .. 10^22: every one of them is exact in a double.
constexpr std::array<double, 23> kPow10{1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Far beyond any exponent a double can reach, and far below overflow of
// int64 when added to the digit counts of any text that fits in memory.
constexpr std::int64_t kExponentCap = std::int64_t{1} << 40;

// The number at the start of a text, as ReadNumber's grammar defines it.
struct NumberSpan {
  std::size_t end = 0;          // one past the number's last character
  std::size_t mantissaEnd = 0;  // one past the mantissa's last character
  bool negative = false;        // a leading "-"
  bool hasDigit = false;        // the mantissa holds a digit
  // The mantissa's digits as an integer, leading zeros out, until it
  // reaches 10^18; digits past that are only counted in `dropped`.
  std::uint64_t significand = 0;
  std::int64_t dropped = 0;
  std::int64_t fractionDigits = 0;  // digits after the point, kept or not
  std::int64_t exponent = 0;        // the written exponent, saturated at +-kExponentCap
};

constexpr std::uint64_t kKeepBelow = 1000000000000000000u;  // 10^18

NumberSpan ScanNumber(std::string_view text) {
  NumberSpan s;
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && text[i] == '-') {
    s.negative = true;
    ++i;
  }
  bool seenPoint = false;
  for (; i < n; ++i) {
    const char c = text[i];
    const auto digit = static_cast<unsigned>(static_cast<unsigned char>(c)) - unsigned{'0'};
    if (digit < 10) {
      s.hasDigit = true;
      if (s.significand < kKeepBelow) {
        s.significand = s.significand * 10 + digit;
      } else {
        ++s.dropped;
      }
      if (seenPoint) ++s.fractionDigits;
    } else if (c == '.' && !seenPoint) {
      seenPoint = true;
    } else {
      break;
    }
  }
  if (!s.hasDigit) return s;  // no number: end stays 0
  s.end = s.mantissaEnd = i;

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

// Decimal exponent of the first non-zero digit of a mantissa that has one,
// before the written exponent: 2 for "123.4", -3 for "0.00123".
std::int64_t LeadExponent(std::string_view mantissa) {
  std::int64_t integerPlaces = 0;  // integer digits from the first non-zero on
  std::int64_t zerosAfterPoint = 0;
  bool seenPoint = false;
  for (const char c : mantissa) {
    if (c == '.') {
      if (integerPlaces > 0) break;
      seenPoint = true;
    } else if (!seenPoint) {
      if (c != '0' || integerPlaces > 0) ++integerPlaces;
    } else if (c != '0') {
      return -(zerosAfterPoint + 1);
    } else {
      ++zerosAfterPoint;
    }
  }
  return integerPlaces - 1;
}

}  // namespace

std::optional<double> ReadNumber(std::string_view text) {
  const NumberSpan span = ScanNumber(text);
  if (!span.hasDigit) return 0.0;
  const double sign = span.negative ? -1.0 : 1.0;
  if (span.significand == 0) return sign * 0.0;  // every digit "0"

  // Exact fast path: a significand of at most 2^53 and a power of ten of at
  // most 10^22 are both exact doubles, so one multiplication or division,
  // rounded once by IEEE arithmetic, gives the nearest double.
  if (span.dropped == 0 && span.significand <= (std::uint64_t{1} << 53)) {
    const std::int64_t scale = span.exponent - span.fractionDigits;
    if (scale >= -22 && scale <= 22) {
      const double w = static_cast<double>(span.significand);
      const double value = scale >= 0 ? w * kPow10[static_cast<std::size_t>(scale)]
                                      : w / kPow10[static_cast<std::size_t>(-scale)];
      return sign * value;
    }
  }

  // Any other length: the number is a contiguous prefix of the text, in a
  // form that std::from_chars reads exactly from all its digits, never
  // looking at the locale.
  const char* first = text.data();
  const char* last = text.data() + span.end;
  double value = 0.0;
  const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec == std::errc{} && ptr == last) return value;

  // result_out_of_range: from_chars leaves value alone and says nothing of
  // the direction. The first significant digit's place decides it: a double
  // overflows only from about 10^308 on and underflows only below 10^-324,
  // so a positive decimal exponent here means too large, otherwise too small.
  const std::size_t start = span.negative ? 1 : 0;
  const std::int64_t lead = LeadExponent(text.substr(start, span.mantissaEnd - start));
  if (lead + span.exponent > 0) return std::nullopt;
  return sign * 0.0;
}

namespace {

// The significant digits of a positive finite value, rounded to `count`
// digits from the double's exact value (ties to even), and the decimal
// exponent k of the first of them: value ~ d1.d2d3... * 10^k.
struct Digits {
  std::array<char, 24> digit{};
  int k = 0;
};

// Exact for every value, through the fixed-precision scientific form of
// std::to_chars: "d.dddde±k".
Digits DigitsByToChars(double magnitude, int count) {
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

// The same digits in a few double operations for the usual magnitudes, or
// nothing when the fast way cannot be sure. y = magnitude * 10^(count-1-k)
// is computed with one rounding (the power is exact), so it is within
// 2^-53 * 10^count of the exact product, far inside the 1e-9 margin kept
// around the half-way point; only there, and outside 10^-22..10^22 scaling,
// does the exact way decide.
std::optional<Digits> DigitsFast(double magnitude, int count) {
  if (count > 15 || !std::isnormal(magnitude)) return std::nullopt;
  std::uint64_t bits = 0;
  std::memcpy(&bits, &magnitude, sizeof bits);
  // magnitude lies in [2^b, 2^(b+1)), and floor(b * log10(2)) is k or k - 1
  // (78913 / 2^18 is log10(2) to within 2^-18; exact for |b| < 1650).
  const int b = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
  int k = (b * 78913) >> 18;
  const double low = kPow10[static_cast<std::size_t>(count - 1)];
  const double high = kPow10[static_cast<std::size_t>(count)];
  double y = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int scale = count - 1 - k;
    if (scale < -22 || scale > 22) return std::nullopt;
    y = scale >= 0 ? magnitude * kPow10[static_cast<std::size_t>(scale)]
                   : magnitude / kPow10[static_cast<std::size_t>(-scale)];
    if (y < high) break;
    ++k;
  }
  if (y >= high) return std::nullopt;
  const auto whole = static_cast<std::uint64_t>(y);        // floor: y > 0
  const double fraction = y - static_cast<double>(whole);  // exact: y < 2^52
  if (std::fabs(fraction - 0.5) < 1e-9) return std::nullopt;
  std::uint64_t n = whole + (fraction > 0.5 ? 1u : 0u);
  if (static_cast<double>(n) >= high) {  // 99999.6 -> 100000: one digit more
    n /= 10;
    ++k;
  } else if (static_cast<double>(n) < low) {  // y was just below 10^(count-1)
    return std::nullopt;
  }
  Digits out;
  out.k = k;
  for (int i = count - 1; i >= 0; --i) {
    out.digit[static_cast<std::size_t>(i)] = static_cast<char>('0' + n % 10);
    n /= 10;
  }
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
    const std::optional<Digits> fast = DigitsFast(magnitude, count);
    digits = fast ? *fast : DigitsByToChars(magnitude, count);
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
