// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "quorvel/number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// Tests ReadNumber, which reads the number at the start of a text, and FormatScientific, which
// writes a value in a display pattern. Tables of worked cases come first for each, run by
// ExpectReads and ExpectFormats; random values are then compared with the C library's strtod and
// "%.*e". Those two follow the process locale, so the locale test must put back what it changes
// before it ends. The random generators have fixed seeds, so a failure can be repeated.
struct ReadCase {
  const char* name;
  std::string text;
  std::optional<double> expected;  // nullopt: beyond the range of a double
};

// Compares in three steps: whether there is a value, the value, and its sign.
void ExpectReads(const std::vector<ReadCase>& cases) {
  for (const ReadCase& c : cases) {
    // Some texts are over a megabyte long, so the trace shows only their first 60 characters.
    SCOPED_TRACE(std::string(c.name) + ": \"" + c.text.substr(0, 60) + "\"");
    const std::optional<double> got = ReadNumber(c.text);
    EXPECT_EQ(got.has_value(), c.expected.has_value());
    // A mismatch in presence has already been reported above; going on would dereference an empty
    // optional.
    if (!got || !c.expected) continue;
    EXPECT_EQ(*got, *c.expected);
    // -0.0 == 0.0 holds, so only signbit can tell that "-0" and "-1e-999" keep their minus.
    EXPECT_EQ(std::signbit(*got), std::signbit(*c.expected)) << "sign of " << *got;
  }
}

// The reader takes the longest start of the text that is a number and ignores the rest: an
// optional minus, digits with at most one point, then an exponent only if a digit follows the "e"
// or its minus. So "1e-" gives 1 and "1.2.3" gives 1.2. Without a digit before the exponent the
// result is 0, not a failure, as for "e5" and "-".
TEST(ReadNumber, GrammarOfTheLeadingNumber) {
  ExpectReads({
      {"start value of zeta", "0.707106781", 0.707106781},
      {"integer", "10000", 10000},
      {"upper-case exponent", "5E3", 5000},
      {"negative exponent", "1E-5", 0.00001},
      {"leading minus and point", "-.5", -0.5},
      {"leading point", ".5", 0.5},
      {"trailing point", "1.", 1},
      {"trailing point and exponent", "1.e2", 100},
      {"leading zeros", "007", 7},
      {"exponent leading zeros", "1e007", 10000000},
      {"second point ends", "1.2.3", 1.2},
      {"double point ends", "1..2", 1},
      {"inner minus ends", "1-2", 1},
      {"minus after exponent ends", "1e5-3", 100000},
      {"bare e", "1e", 1},
      {"e and minus", "1e-", 1},
      {"e and two minus", "1e--5", 1},
      {"double e", "1ee5", 1},
      // The number ends before such an "e" however long or small its mantissa.
      {"bare e after a tiny mantissa", std::string("0.") + std::string(22, '0') + "1e.", 1e-23},
      {"bare e after twenty digits", "12345678901234567890e.", 12345678901234567890.0},
      {"no mantissa", "e5", 0},
      {"minus, no mantissa", "-e5", 0},
      {"minus alone", "-", 0},
      {"point alone", ".", 0},
      {"double minus", "--1", 0},
      {"empty", "", 0},
      {"negative zero", "-0", -0.0},
      {"stops at a non-ASCII byte",
       "12\xc3\xa9"
       "5",
       12},
      {"stops at a space", "3 4", 3},
      // Read elsewhere as numbers, here not or only in part.
      {"plus in the exponent ends the number", "1e+5", 1},
      {"leading plus, no mantissa", "+1", 0},
      {"inf is no number", "inf", 0},
      {"minus Infinity is no number", "-Infinity", 0},
      {"nan is no number", "nan", 0},
  });
}

// The result must be the double nearest to the whole text, however many digits, zeros or exponent
// digits it has. Underflow gives a signed zero, not a missing value.
TEST(ReadNumber, NearestDoubleForAnyLength) {
  // 1 + 2^-53, exactly half-way between 1 and the next double: ties to even.
  const std::string half = "1.00000000000000011102230246251565404236316680908203125";
  // The 1 after 800 zeros puts the value just above the tie. A reader that dropped the far digits
  // would see the tie itself and give 1.0 instead of the next double.
  const std::string justAbove = half + std::string(800, '0') + "1";
  const std::string zeros399 = std::string(399, '0');
  // 1 << 20 is 1048576 zeros. With "0." before and "1" after them, the 1 stands at decimal place
  // 1048577; the exponent 1048582 then gives 10^5, the 100000 expected below.
  const std::string megabyteZeros(1 << 20, '0');
  ExpectReads({
      {"exact tie rounds to even", half, 1.0},
      {"a digit 800 places on breaks the tie", justAbove, std::nextafter(1.0, 2.0)},
      {"800-digit mantissa", std::string("0.") + std::string(800, '3'), 1.0 / 3.0},
      {"long exponent with zeros", "1e0000000000000000005", 100000},
      {"tiny mantissa, large exponent", std::string("0.") + zeros399 + "1e400", 1},
      {"largest double", "1.7976931348623157e308", std::numeric_limits<double>::max()},
      {"just below the overflow tie", "1.797693134862315807e308",
       std::numeric_limits<double>::max()},
      {"smallest subnormal", "4.9406564584124654e-324", std::numeric_limits<double>::denorm_min()},
      {"underflow reads as zero", "1e-999", 0},
      {"negative underflow keeps its sign", "-1e-999", -0.0},
      // Read by its value, not by its length: 1.2e-351.
      {"long tiny mantissa, exponent short of the range", "0." + zeros399 + "012e50", 0},
      {"huge exponent of a zero", "0e99999999999999999999", 0},
      {"megabyte of zeros after the point, then 1", std::string("0.") + megabyteZeros + "1", 0},
      {"megabyte of zeros balanced by the exponent",
       "0." + megabyteZeros + "1e" + std::to_string((1 << 20) + 6), 100000},
      {"megabyte of digits", std::string("1") + megabyteZeros + "e-" + std::to_string(1 << 20), 1},
      {"megabyte-long negative exponent underflows", std::string("1e-") + megabyteZeros + "400", 0},
      {"long mantissa, megabyte-long negative exponent",
       "1234." + std::string(30, '5') + "e-" + megabyteZeros + "400", 0},
  });
}

// No value means too large, for either sign. The size of the exponent or the count of digits alone
// does not decide: 1 with 400 zeros and "e-50" is 1e350, still beyond the largest double, about
// 1.8e308.
TEST(ReadNumber, BeyondTheRangeOfADouble) {
  ExpectReads({
      {"1e999", "1e999", std::nullopt},
      {"-1e999", "-1e999", std::nullopt},
      {"upper case", "1E999", std::nullopt},
      {"400-digit integer", std::string("1") + std::string(399, '0'), std::nullopt},
      // Read by their values, not by their lengths.
      {"401-digit integer, then e-50", std::string("1") + std::string(400, '0') + "e-50",
       std::nullopt},
      {"negative 401-digit integer is no -0", std::string("-1") + std::string(400, '0'),
       std::nullopt},
      {"401-digit mantissa with a point, then e400",
       std::string("1.") + std::string(400, '0') + "5e400", std::nullopt},
      {"past the overflow tie", "1.8e308", std::nullopt},
      {"exponent of twenty digits", "1e99999999999999999999", std::nullopt},
      {"megabyte of digits", std::string("9") + std::string(1 << 20, '9'), std::nullopt},
      {"megabyte-long exponent", std::string("1e") + std::string(1 << 20, '0') + "400",
       std::nullopt},
  });
}

// The steps are ordered so that the locale is changed for as short a time as possible: save,
// switch, run the calls, restore, and only then compare. The tests that use strtod and snprintf
// need the point back.
TEST(ReadNumber, IgnoresTheProcessLocale) {
  // Desktops and toolkits often set LC_NUMERIC to a comma locale. Its name is
  // the POSIX one, or the Windows C library's.
  const char* previous = std::setlocale(LC_ALL, nullptr);
  // Copied, because a later setlocale call may overwrite the string it returned.
  const std::string saved = previous ? previous : "C";
  const char* italian = nullptr;
  for (const char* name : {"it_IT.UTF-8", "Italian_Italy.1252"}) {
    if (std::setlocale(LC_ALL, name)) {
      italian = name;
      break;
    }
  }
  // ASSERT leaves the test at once. That is harmless here, since a setlocale call that fails
  // changes nothing.
  ASSERT_NE(italian, nullptr) << "the it_IT.UTF-8 locale is missing; ./test.sh generates it";
  // The character is taken now, as the data behind localeconv changes with the next setlocale.
  const char comma = *std::localeconv()->decimal_point;
  // The invented name is tried only when the separator is still a point, because success would
  // replace the locale under test. If the name is refused, the test goes on and the comma check
  // below fails.
  if (comma == '.' && std::setlocale(LC_NUMERIC, "qq_QQ.UTF-8")) {
    // A C library that takes any locale name, even one that exists nowhere,
    // has no locale data: emscripten's, whose locales all keep the point (a
    // web page has no process locale). There is nothing to ignore.
    std::setlocale(LC_ALL, saved.c_str());
    GTEST_SKIP() << "this C library has no locale data: every locale writes a point";
  }
  // The C++ global locale too, where the library has named locales (MinGW's
  // knows only "C").
  std::optional<std::locale> savedGlobal;
  // The constructor throws for a name the library does not know. savedGlobal then stays empty, and
  // there is no C++ locale to restore.
  try {
    savedGlobal = std::locale::global(std::locale(italian));
  } catch (const std::runtime_error&) {
  }
  const std::optional<double> a = ReadNumber("1.5");
  const std::optional<double> b = ReadNumber("0.707106781");
  const std::string shown = FormatScientific(12345.0, kComponentPattern, ".");
  // The C++ locale goes back first: setting a named global locale also sets the C one, so the
  // setlocale call after it has the last word.
  if (savedGlobal) std::locale::global(*savedGlobal);
  std::setlocale(LC_ALL, saved.c_str());
  // Without this check an Italian locale that writes a point would let the test pass and prove
  // nothing.
  EXPECT_EQ(comma, ',') << italian << " is not a comma locale";
  EXPECT_EQ(a, 1.5);
  EXPECT_EQ(b, 0.707106781);
  EXPECT_EQ(shown, "123.45E+02");
}

// `value` may be empty; the display for that is "n.d.", the same as for infinity and NaN.
struct FormatCase {
  const char* name;
  std::optional<double> value;
  std::string expected;
};

void ExpectFormats(const DisplayPattern& pattern, std::string_view separator,
                   const std::vector<FormatCase>& cases) {
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " with separator \"" + std::string(separator) + "\"");
    EXPECT_EQ(FormatScientific(c.value, pattern, separator), c.expected);
  }
}

// The pattern shows three digits, the separator, two decimals and at least two exponent digits.
// The exponent is the power of ten of the first digit less 2: 1.5e-8 gives -8 - 2 = -10, so
// "150.00E-10". Rounding can carry: 999.996 becomes 1000.00, shown as "100.00E+01". 100.125 and
// 100.375 are exact in binary and so true ties, going to the even digits 12 and 38.
TEST(FormatScientific, ComponentPatternWithPoint) {
  ExpectFormats(
      kComponentPattern, ".",
      {
          {"1.5e-8", 1.5e-8, "150.00E-10"},
          {"row 1 C1", 2.25079e-8, "225.08E-10"},
          {"4.481e-10", 4.481e-10, "448.10E-12"},
          {"row 2 RB", 9952.6231, "995.26E+01"},
          {"90000", 90000, "900.00E+02"},
          {"12345", 12345, "123.45E+02"},
          {"123.45", 123.45, "123.45E+00"},
          {"5", 5, "500.00E-02"},
          {"1", 1, "100.00E-02"},
          {"zero", 0, "000.00E+00"},
          {"negative zero has no sign", -0.0, "000.00E+00"},
          {"negative", -1.5e-8, "-150.00E-10"},
          {"negative, rounded", -1.234567e-3, "-123.46E-05"},
          {"just below the carry", 999.994, "999.99E+00"},
          {"carry to a new digit", 999.996, "100.00E+01"},
          {"carry at 99999.6", 99999.6, "100.00E+03"},
          {"three-digit exponent", 1e-100, "100.00E-102"},
          {"large", 1e100, "100.00E+98"},
          // The double nearest 1e23 is 99999999999999991611392: the digits come
          // from the exact value, so the rounding carries into k = 23.
          {"double just below a power of ten", 1e23, "100.00E+21"},
          {"exact power of ten", 1000, "100.00E+01"},
          {"exact tie rounds to even", 100.125, "100.12E+00"},
          {"exact tie rounds to even, up", 100.375, "100.38E+00"},
          {"smallest subnormal", std::numeric_limits<double>::denorm_min(), "494.07E-326"},
          {"largest double", std::numeric_limits<double>::max(), "179.77E+306"},
          {"no value", std::nullopt, "n.d."},
          {"infinity", std::numeric_limits<double>::infinity(), "n.d."},
          {"NaN", std::numeric_limits<double>::quiet_NaN(), "n.d."},
      });
}

// The separator is a text of any length in bytes, not one character. The expected literal is split
// after it because "4" and "5" would otherwise be read as part of the hex escape.
TEST(FormatScientific, ComponentPatternWithComma) {
  ExpectFormats(kComponentPattern, ",",
                {
                    {"12345", 12345, "123,45E+02"},
                    {"zero", 0, "000,00E+00"},
                    {"row 1 C1", 2.25079e-8, "225,08E-10"},
                });
  // A separator of more than one byte (Arabic decimal separator U+066B).
  EXPECT_EQ(FormatScientific(12345.0, kComponentPattern, "\xd9\xab"),
            "123\xd9\xab"
            "45E+02");
}

// This pattern has no decimals, so no separator appears and one table serves for both. 99960 shows
// the carry: 999.6E+02 rounds to 1000E+02, which is written "100E+03".
TEST(FormatScientific, SuggestionPatternIsTheSameUnderAnySeparator) {
  const std::vector<FormatCase> cases{
      {"band 1 and 2", 100000, "100E+03"},
      {"bands 3 to 6", 10000, "100E+02"},
      {"band 7", 3300, "330E+01"},
      {"12345", 12345, "123E+02"},
      {"carry", 99960, "100E+03"},
      {"5", 5, "500E-02"},
      {"zero", 0, "000E+00"},
      {"no band", std::nullopt, "n.d."},
  };
  ExpectFormats(kSuggestionPattern, ".", cases);
  ExpectFormats(kSuggestionPattern, ",", cases);
}

// An oracle for the display: the C library's exact "%.*e" with n + d
// significant digits (the tests run in the "C" locale), moved into the
// pattern.
std::string ExactDisplay(double value, const DisplayPattern& p) {
  // snprintf returns the full length even when it has to cut, and that length is used as the
  // string's size below, so the buffer must hold the whole text. With the two patterns it is a
  // dozen characters at most.
  char buf[64];
  // "%.*e" writes one digit before the point, so the precision is the count of significant digits
  // less 1. fabs keeps the sign out of the digits.
  const int length = std::snprintf(buf, sizeof buf, "%.*e", p.integerDigits + p.decimals - 1,
                                   std::fabs(value));
  const std::string sci(buf, static_cast<std::size_t>(length));  // "d.dddde+kk"
  std::string digits;
  std::size_t e = 0;
  // Gathers the digits without the point and leaves `e` at the exponent letter. The value must be
  // finite: "inf" and "nan" have no "e" to stop at.
  for (; sci[e] != 'e'; ++e) {
    if (sci[e] != '.') digits += sci[e];
  }
  const int k = std::stoi(sci.substr(e + 1));
  // For 12345 the library gives "1.2345e+04": the digits are 12345 and k is 4, so with three
  // digits before the point the exponent is 4 - 2 = 2, and the result is "123.45E+02".
  const int shown = k - (p.integerDigits - 1);
  // The test is value < 0, not the sign bit, so negative zero gets no minus, as in the table
  // above.
  std::string out = value < 0 ? "-" : "";
  out += digits.substr(0, static_cast<std::size_t>(p.integerDigits));
  if (p.decimals > 0)
    out += std::string(".") + digits.substr(static_cast<std::size_t>(p.integerDigits));
  std::string exponent = std::to_string(std::abs(shown));
  // Pads short exponents only; one with more digits, such as 102, is kept whole.
  while (exponent.size() < static_cast<std::size_t>(p.exponentDigits))
    exponent = std::string("0") + exponent;
  return out + "E" + (shown < 0 ? "-" : "+") + exponent;
}

// Each round adds up to five values: random bits, a magnitude from 1e-15 to below 1e10, and a
// near-tie with its two neighbours.
TEST(FormatScientific, AgreesWithTheExactDigitsOnRandomValues) {
  std::mt19937_64 gen(7);
  std::vector<double> values;
  for (int i = 0; i < 100000; ++i) {
    // Any finite double, from its bits.
    double bits;
    const std::uint64_t raw = gen();
    std::memcpy(&bits, &raw, sizeof bits);
    // ExactDisplay cannot take infinity or NaN, which random bits can give.
    if (std::isfinite(bits) && bits != 0) values.push_back(bits);
    // Magnitudes a design gives, and values a hair from a half-way point.
    const double m = std::pow(10.0, -15.0 + 25.0 * static_cast<double>(gen() >> 11) * 0x1p-53);
    values.push_back(m);
    // Five digits and a half, such as 12345.5, lie half-way between two displays of the component
    // pattern, which shows five digits. The power of ten runs from -20 to 9; the remainder is made
    // an int before 20 is subtracted, as an unsigned one would wrap.
    const double tie = (static_cast<double>(gen() % 90000 + 10000) + 0.5) *
                       std::pow(10.0, static_cast<double>(static_cast<int>(gen() % 30) - 20));
    values.push_back(tie);
    // Scaling can round the tie off its exact place, so the doubles on both sides are tried too;
    // they should fall on different sides of the half-way point or very near it.
    values.push_back(std::nextafter(tie, 0.0));
    values.push_back(std::nextafter(tie, 1e300));
  }
  for (const DisplayPattern* p : {&kComponentPattern, &kSuggestionPattern}) {
    for (const double v : values) {
      // ASSERT stops at the first difference instead of reporting hundreds of thousands. The value
      // is printed in hexadecimal, which shows it exactly.
      ASSERT_EQ(FormatScientific(v, *p, "."), ExactDisplay(v, *p)) << std::hexfloat << v;
    }
  }
}

// The texts keep to what strtod and ReadNumber read alike: no plus sign, no "inf", no bare "e".
// With up to 24 digits and exponents from -40 to 39 they stay far inside the range of a double, so
// a missing value is a failure.
TEST(ReadNumber, AgreesWithStrtodOnRandomNumbers) {
  std::mt19937_64 gen(11);
  for (int i = 0; i < 100000; ++i) {
    std::string text = gen() % 4 == 0 ? "-" : "";
    const int digits = 1 + static_cast<int>(gen() % 24);
    // Runs from -1 to `digits`. Both ends mean no point, since j reaches neither; 0 puts the point
    // first, as in ".5".
    const int point = static_cast<int>(gen() % static_cast<std::uint64_t>(digits + 2)) - 1;
    for (int j = 0; j < digits; ++j) {
      if (j == point) text += '.';
      text += static_cast<char>('0' + gen() % 10);
    }
    // About half the texts get an exponent. to_string writes a minus but no plus, which would end
    // the number for ReadNumber.
    if (gen() % 2) text += std::string("e") + std::to_string(static_cast<int>(gen() % 80) - 40);
    // The C library's reading, in the "C" locale the tests run in.
    const double expected = std::strtod(text.c_str(), nullptr);
    const std::optional<double> got = ReadNumber(text);
    ASSERT_TRUE(got.has_value()) << text;
    // Plain equality asks for the same rounding as strtod, with no tolerance.
    ASSERT_EQ(*got, expected) << text;
  }
}

}  // namespace
}  // namespace quorvel
