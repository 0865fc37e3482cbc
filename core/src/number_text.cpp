#include "quorvel/number_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <system_error>

namespace quorvel {
namespace {

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The extent of the number at the start of a text, as ReadNumber's grammar
// defines it, with what is needed to tell an overflow from an underflow.
struct NumberSpan {
  std::size_t end = 0;              // one past the number's last character
  bool hasDigit = false;            // the mantissa holds a digit
  bool allZero = true;              // every mantissa digit is "0"
  // Decimal exponent of the mantissa's first non-zero digit, before the
  // written exponent is added: 2 for "123.4", -3 for "0.00123".
  std::int64_t leadExponent = 0;
  // The written exponent, saturated at +-kExponentCap.
  std::int64_t exponent = 0;
};

// Far beyond any exponent a double can reach, and far below overflow of
// int64 when added to any leadExponent of a text that fits in memory.
constexpr std::int64_t kExponentCap = std::int64_t{1} << 40;

NumberSpan ScanNumber(std::string_view text) {
  NumberSpan s;
  std::size_t i = 0;
  const std::size_t n = text.size();
  if (i < n && text[i] == '-') ++i;

  bool seenPoint = false;
  bool seenNonZero = false;
  std::int64_t integerDigits = 0;     // digits before ".", leading zeros out
  std::int64_t zerosAfterPoint = 0;   // zeros after "." before a non-zero
  for (; i < n; ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      s.hasDigit = true;
      if (c != '0' && !seenNonZero) {
        seenNonZero = true;
        s.allZero = false;
      }
      if (!seenPoint) {
        if (seenNonZero) ++integerDigits;
      } else if (!seenNonZero) {
        ++zerosAfterPoint;
      }
    } else if (c == '.' && !seenPoint) {
      seenPoint = true;
    } else {
      break;
    }
  }
  if (!s.hasDigit) return s;  // no number: end stays 0
  s.leadExponent = integerDigits > 0 ? integerDigits - 1 : -(zerosAfterPoint + 1);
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
  if (!span.hasDigit) return 0.0;

  // The number is a contiguous prefix of the text, in a form that
  // std::from_chars reads exactly: it rounds correctly from all the digits
  // and never looks at the locale.
  const char* first = text.data();
  const char* last = text.data() + span.end;
  double value = 0.0;
  const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
  if (ec == std::errc{} && ptr == last) return value;

  // result_out_of_range: from_chars leaves value alone and says nothing of
  // the direction. The first significant digit's place decides it: a double
  // overflows only from about 10^308 on and underflows only below 10^-324,
  // so a positive decimal exponent here means too large, otherwise too small.
  const bool negative = text.front() == '-';
  if (span.allZero) return negative ? -0.0 : 0.0;
  if (span.leadExponent + span.exponent > 0) return std::nullopt;
  return negative ? -0.0 : 0.0;
}

std::string FormatScientific(std::optional<double> value, const DisplayPattern& pattern,
                             std::string_view decimalSeparator) {
  if (!value || !std::isfinite(*value)) return std::string(kNoValueText);

  const int n = pattern.integerDigits;
  const int d = pattern.decimals;
  std::string out;
  if (*value == 0.0) {
    // Zero, also -0.0, is written without a sign.
    out.assign(static_cast<std::size_t>(n), '0');
    if (d > 0) {
      out += decimalSeparator;
      out.append(static_cast<std::size_t>(d), '0');
    }
    out += "E+";
    out.append(static_cast<std::size_t>(pattern.exponentDigits), '0');
    return out;
  }

  const double magnitude = std::fabs(*value);
  if (*value < 0) out += '-';

  // n + d significant digits, rounded from the double's exact binary value:
  // "d.ddddde±k". Rounding that carries into a new digit (999.996 -> 1.0000e3)
  // is already reflected in k, so the mantissa never gets n + 1 digits.
  std::array<char, 64> buf{};
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), magnitude,
                                 std::chars_format::scientific, n + d - 1);
  const std::string_view sci(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
  std::string digits;
  digits.reserve(static_cast<std::size_t>(n + d));
  std::size_t pos = 0;
  for (; pos < sci.size() && sci[pos] != 'e'; ++pos) {
    if (IsDigit(sci[pos])) digits += sci[pos];
  }
  int k = 0;
  std::from_chars(sci.data() + pos + 1 + (sci[pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), k);

  // Shown exponent e = k - (n - 1): the mantissa is magnitude / 10^e.
  const int e = k - (n - 1);
  out.append(digits, 0, static_cast<std::size_t>(n));
  if (d > 0) {
    out += decimalSeparator;
    out.append(digits, static_cast<std::size_t>(n), static_cast<std::size_t>(d));
  }
  out += 'E';
  out += e < 0 ? '-' : '+';
  const std::string exponent = std::to_string(std::abs(e));
  if (static_cast<int>(exponent.size()) < pattern.exponentDigits) {
    out.append(static_cast<std::size_t>(pattern.exponentDigits) - exponent.size(), '0');
  }
  out += exponent;
  return out;
}

}  // namespace quorvel
