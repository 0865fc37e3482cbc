// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "quorvel/design.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace quorvel {
namespace {

// Relative agreement to the eight significant digits of the worked rows.
void ExpectClose(double got, double expected, const char* what) {
  // Division by an expected zero would give infinity or NaN, so a zero must be matched exactly.
  // Row 1 needs this: at 0 dB the gain factor K is 1 and RB is RA times K - 1, which is 0.
  if (expected == 0.0) {
    EXPECT_EQ(got, 0.0) << what;
  } else {
    // The ratio makes the tolerance relative, which capacitances near 1e-8 need: an absolute 6e-8
    // would accept nearly any of them. Rounding a value to eight digits moves it by at most 5e-8
    // of itself, in the worst case of a leading 1.0000000, so 6e-8 just covers the rounding of the
    // table. Negative rows work too, since two equal signs give a positive ratio, while a wrong
    // sign gives about -1 and fails.
    EXPECT_NEAR(got / expected, 1.0, 6e-8) << what << ": " << got << " vs " << expected;
  }
}

// One row of plain numbers: the inputs stand in the argument order of ComputeComponents, with a in
// decibels, and the expected results are in farads and ohms.
struct ComputeCase {
  const char* name;
  double zeta, ft, a, r, ra;
  double c1, c2, rb;
};

TEST(ComputeComponents, WorkedRows) {
  // RB can be checked by hand as RA * (10^(a/20) - 1). Row 3 has 20 dB, so the factor is 10 and RB
  // = 10000 * 9 = 90000; row 4 has 10 dB, so RB = 4700 * 2.16227766 = 10162.705.
  const std::vector<ComputeCase> cases{
      {"row 1, Butterworth, 0 dB", 0.707106781, 1000, 0, 10000, 10000, 2.2507908e-8, 1.1253954e-8,
       0},
      {"row 2, 6 dB", 0.707106781, 1000, 6, 10000, 10000, 1.3928909e-8, 1.8185413e-8, 9952.6231},
      {"row 3, zeta 0.5, 20 dB", 0.5, 1000, 20, 10000, 10000, 8.4848338e-9, 4.8304163e-8, 90000},
      {"row 4, zeta 1, 10 dB", 1, 50, 10, 100000, 4700, 1.2387751e-8, 3.3879120e-8, 10162.705},
      // The equations themselves still hold outside what Calculate admits.
      {"row 5, zeta 0", 0, 1000, 6, 10000, 10000, 3.5055341e-8, 1.7444630e-8, 9952.6231},
      {"row 6, negative ft", 0.707106781, -1000, 6, 10000, 10000, -1.3928909e-8, -1.8185413e-8,
       9952.6231},
      {"negative zeta", -0.5, 1000, 6, 10000, 10000, 4.0618069e-8, 1.0090406e-8, 9952.6231},
  };
  for (const ComputeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // ComputeComponents takes numbers and gives no message, so the rows with zeta 0 or a negative
    // ft yield components here, while Calculate refuses the same values.
    const Components got = ComputeComponents(c.zeta, c.ft, c.a, c.r, c.ra);
    ExpectClose(got.c1, c.c1, "C1");
    ExpectClose(got.c2, c.c2, "C2");
    ExpectClose(got.rb, c.rb, "RB");
  }
}

TEST(ComputeComponents, RealisesTheRequestedNaturalFrequencyAndDamping) {
  // omega0^2 = 1 / (R^2 C1 C2) and, with x = omega0 R C2, 2x^2 - 2 zeta x - (K - 1) = 0.
  const double zeta = 0.5, ft = 1000, a = 20, r = 10000;
  const Components c = ComputeComponents(zeta, ft, a, r, 10000);
  // For zeta 0.5, u is 0.5 and the root below it becomes sqrt(0.5 + 1.1180) = 1.2720, so omega0 is
  // about 4939.5 rad/s for a cutoff of 1000 Hz. With zeta 0.707106781 u nearly vanishes, the
  // divisor is 1, and the cutoff equals the natural frequency.
  const double u = 1 - 2 * zeta * zeta;
  // Pi has to be the same ten-digit value the computation uses. A more exact pi would shift the
  // squared product below by about 2.6e-10, far more than its tolerance of 1e-12.
  const double omega0 = 2 * 3.141592654 * ft / std::sqrt(u + std::sqrt(u * u + 1));
  EXPECT_NEAR(omega0 * omega0 * r * r * c.c1 * c.c2, 1.0, 1e-12);
  const double x = omega0 * r * c.c2;
  // The 9.0 is K - 1 for the 20 dB set above, where K = 10; another gain needs another constant
  // here. The positive root is x = (1 + sqrt(73)) / 4 = 2.386, which gives back the C2 of row 3,
  // 4.83e-8.
  EXPECT_NEAR(2 * x * x - 2 * zeta * x - 9.0, 0.0, 1e-9);
}

// Takes the texts in the order zeta, ft, A, R, RA, which is text1 to text5. The result labels keep
// their defaults, so a test that watches them must fill them itself.
FieldTexts Inputs(std::string zeta, std::string ft, std::string a, std::string r, std::string ra) {
  FieldTexts f;
  f.text1 = std::move(zeta);
  f.text2 = std::move(ft);
  f.text3 = std::move(a);
  f.text4 = std::move(r);
  f.text5 = std::move(ra);
  return f;
}

// Expected results are exact strings here, so rounding, digit count and exponent sign are all
// under test, not just the value.
struct ShownCase {
  const char* name;
  FieldTexts inputs;
  std::string c1, c2, rb;
};

TEST(Calculate, WorkedRowsToTheShownText) {
  // The pattern keeps three digits before the separator, so the exponent is not the usual
  // scientific one: 2.2507908e-8 is shown as 225.08E-10, and 9952.6231 as 995.26E+01. The last row
  // reads as 1, 50, 10, 1e5 and 4700, the inputs of row 4, and must therefore show the results of
  // row 4.
  const std::vector<ShownCase> cases{
      {"row 1", Inputs("0.707106781", "1000", "0", "10000", "10000"), "225.08E-10", "112.54E-10",
       "000.00E+00"},
      {"row 2", Inputs("0.707106781", "1000", "6", "10000", "10000"), "139.29E-10", "181.85E-10",
       "995.26E+01"},
      {"row 3", Inputs("0.5", "1000", "20", "10000", "10000"), "848.48E-11", "483.04E-10",
       "900.00E+02"},
      {"row 4", Inputs("1", "50", "10", "100000", "4700"), "123.88E-10", "338.79E-10",
       "101.63E+02"},
      {"gain typed as -0", Inputs("0.707106781", "1000", "-0", "10000", "10000"), "225.08E-10",
       "112.54E-10", "000.00E+00"},
      {"texts after the number are ignored", Inputs("1e0", "50.e", "10-", "1e5e", "4.7e3.1"),
       "123.88E-10", "338.79E-10", "101.63E+02"},
  };
  for (const ShownCase& c : cases) {
    SCOPED_TRACE(c.name);
    FieldTexts f = c.inputs;
    // A known suggestion is put in place so that the comparison of the full record notices if
    // Calculate touches Label28.
    f.label28 = "100E+02";
    // An empty Message means success; a refusal carries its text.
    EXPECT_EQ(Calculate(f, "."), std::nullopt);
    EXPECT_EQ(f.label13, c.c1);
    EXPECT_EQ(f.label19, c.c2);
    EXPECT_EQ(f.label22, c.rb);
    // Only the three results are written.
    FieldTexts expected = c.inputs;
    // The expected record starts from the typed texts, so an input such as "50.e" must also stay
    // as typed and not be rewritten in a tidier form.
    expected.label13 = c.c1;
    expected.label19 = c.c2;
    expected.label22 = c.rb;
    expected.label28 = "100E+02";
    EXPECT_EQ(f, expected);
  }
}

TEST(Calculate, WritesTheDecimalSeparatorItIsGiven) {
  FieldTexts f = Inputs("0.707106781", "1000", "0", "10000", "10000");
  // The separator affects the results alone: the inputs still use the point. ASSERT ends the test
  // on a refusal, when the label texts below would mean nothing.
  ASSERT_EQ(Calculate(f, ","), std::nullopt);
  EXPECT_EQ(f.label13, "225,08E-10");
  EXPECT_EQ(f.label19, "112,54E-10");
  EXPECT_EQ(f.label22, "000,00E+00");
}

struct RefusalCase {
  const char* name;
  FieldTexts inputs;
  std::string message;
};

// Results of an earlier click stay on show after any refusal.
FieldTexts WithEarlierResults(FieldTexts f) {
  // These are the results of row 2, distinct from one another, so a label that is cleared,
  // overwritten or swapped shows up in the comparison.
  f.label13 = "139.29E-10";
  f.label19 = "181.85E-10";
  f.label22 = "995.26E+01";
  f.label28 = "100E+02";
  return f;
}

// The rows fix the order of the checks. The texts of all five fields are checked first, then zeta
// is read, then the sign of the gain is tested, and R is read after that. Reordering these steps
// in Calculate changes which message a click with several bad fields gives. A text "0" fails the
// text check, while "0.0" passes it and is refused once read as a number.
TEST(Calculate, RefusesWithOneMessageAndWritesNothing) {
  const std::string ok = "10000";
  // Two of the out-of-scale rows by numbers: with zeta 10000, u is -199999999 and the 1 added to u
  // * u (about 4e16) is lost in a double, so u + v is exactly 0. A gain of 7000 dB means 10^350,
  // beyond the largest double of about 1.8e308; 6000 dB still fits as 10^300, but multiplied by an
  // RA of 1e308 it does not.
  const std::vector<RefusalCase> cases{
      {"all empty", Inputs("", "", "", "", ""),
       "Hai dimenticato di scrivere il fattore di smorzamento!!"},
      {"ft empty", Inputs("0.7", "", "6", ok, ok),
       "Hai dimenticato di scrivere la frequenza di taglio!!"},
      {"gain empty", Inputs("0.7", "1000", "", ok, ok),
       "Hai dimenticato di scrivere il guadagno nella zona di risposta piatta espresso in dB!!"},
      {"R empty", Inputs("0.7", "1000", "6", "", ok),
       "Hai dimenticato di scrivere la resistenza R!!"},
      {"RA empty", Inputs("0.7", "1000", "6", ok, ""),
       "Hai dimenticato di scrivere il valore della resistenza RA!!"},
      {"zeta text 0", Inputs("0", "1000", "6", ok, ok),
       "Il fattore di smorzamento non pu\u00f2 essere 0!"},
      {"R text 0", Inputs("0.7", "1000", "6", "0", ok), "La resistenza R non pu\u00f2 essere 0!"},
      {"RA comma", Inputs("0.7", "1000", "6", ok, "1,5"),
       "Errore di inserimento dati per la resistenza RA. Puoi scrivere soltanto numeri razionali "
       "con il punto come separatore decimale, anche in forma esponenziale. Ad es: 1.23 , 1E-5 , "
       "5E3"},
      {"gain plus sign", Inputs("0.7", "1000", "+6", ok, ok),
       "Errore di inserimento dati per il guadagno nella zona di risposta piatta. Puoi scrivere "
       "soltanto numeri razionali con il punto come separatore decimale, anche in forma "
       "esponenziale. Ad es: 1.23 , 1E-5 , 5E3"},
      {"negative gain", Inputs("0.7", "1000", "-3", ok, ok),
       "Il guadagno A deve essere maggiore o uguale a 0 dB!"},
      {"field checks come before the gain test", Inputs("0.7", "1000", "-3", "", ok),
       "Hai dimenticato di scrivere la resistenza R!!"},
      {"gain test comes before R is read", Inputs("0.7", "1000", "-3", "0.0", "1e999"),
       "Il guadagno A deve essere maggiore o uguale a 0 dB!"},
      {"zeta is read before the gain test", Inputs("-", "1000", "-3", ok, ok),
       "Il fattore di smorzamento non pu\u00f2 essere 0!"},
      // Worked row 5: zeta typed as 0.0.
      {"row 5, zeta 0.0", Inputs("0.0", "1000", "6", ok, ok),
       "Il fattore di smorzamento non pu\u00f2 essere 0!"},
      // Worked row 6: a negative ft.
      {"row 6, ft -1000", Inputs("0.707106781", "-1000", "6", ok, ok),
       "La frequenza di taglio deve essere maggiore di 0!"},
      {"negative zeta", Inputs("-0.5", "1000", "6", ok, ok),
       "Il fattore di smorzamento deve essere maggiore di 0!"},
      {"ft 0.0", Inputs("0.707106781", "0.0", "6", ok, ok),
       "La frequenza di taglio non pu\u00f2 essere 0!"},
      {"R 0.0", Inputs("0.707106781", "1000", "6", "0.0", ok),
       "La resistenza R non pu\u00f2 essere 0!"},
      {"R negative", Inputs("0.707106781", "1000", "6", "-10000", ok),
       "La resistenza R deve essere maggiore di 0!"},
      {"RA 0.0", Inputs("0.707106781", "1000", "6", ok, "0.0"),
       "La resistenza RA non pu\u00f2 essere 0!"},
      {"RA negative", Inputs("0.707106781", "1000", "6", ok, "-1"),
       "La resistenza RA deve essere maggiore di 0!"},
      {"zeta too large", Inputs("1e999", "1000", "6", ok, ok),
       "Il numero scritto per il fattore di smorzamento \u00e8 troppo grande!"},
      {"ft too large", Inputs("0.7", std::string("1") + std::string(400, '0'), "6", ok, ok),
       "Il numero scritto per la frequenza di taglio \u00e8 troppo grande!"},
      {"gain too large", Inputs("0.7", "1000", "1e999", ok, ok),
       "Il numero scritto per il guadagno nella zona di risposta piatta \u00e8 troppo grande!"},
      {"negative gain too large", Inputs("0.7", "1000", "-1e999", ok, ok),
       "Il numero scritto per il guadagno nella zona di risposta piatta \u00e8 troppo grande!"},
      {"R too large", Inputs("0.7", "1000", "6", "1e999", ok),
       "Il numero scritto per la resistenza R \u00e8 troppo grande!"},
      {"RA too large", Inputs("0.7", "1000", "6", ok, "1e999"),
       "Il numero scritto per la resistenza RA \u00e8 troppo grande!"},
      {"a megabyte of digits for R",
       Inputs("0.7", "1000", "6", std::string("1") + std::string(1 << 20, '0'), ok),
       "Il numero scritto per la resistenza R \u00e8 troppo grande!"},
      {"a megabyte of accented letters for RA",
       Inputs("0.7", "1000", "6", ok,
              [] {
                std::string s;
                // Each turn adds the two UTF-8 bytes of one letter, so 2^19 turns make one
                // megabyte.
                for (int i = 0; i < (1 << 19); ++i) s += "\xc3\xa8";
                return s;
              }()),
       std::string(RaRule.characterMessage)},
      {"large zeta cancels u + v", Inputs("10000", "1000", "6", ok, ok),
       std::string(kOutOfScaleMessage)},
      {"gain beyond a double", Inputs("0.707106781", "1000", "7000", ok, ok),
       std::string(kOutOfScaleMessage)},
      {"ft overflows 2 omega0 R", Inputs("0.707106781", "1e300", "6", ok, ok),
       std::string(kOutOfScaleMessage)},
      {"RB overflows", Inputs("0.707106781", "1000", "6000", ok, "1e308"),
       std::string(kOutOfScaleMessage)},
      {"C1 underflows to zero", Inputs("0.707106781", "1e-300", "0", "1e300", ok),
       std::string(kOutOfScaleMessage)},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    FieldTexts f = WithEarlierResults(c.inputs);
    const FieldTexts before = f;
    // An accepted click fails here as well, since an empty Message never equals a text.
    EXPECT_EQ(Calculate(f, "."), c.message);
    EXPECT_EQ(f, before) << "a refused click changed a field";
  }
}

// Each band excludes its lower edge and includes its upper one: above 0.5 up to 50 gives 100000,
// above 50 up to 100000 gives 10000, and anything higher 3300. nextafter yields the very next
// double past an edge, so swapping < and <= in either direction breaks a row. NaN belongs to no
// band.
TEST(SuggestResistance, EveryBandEdge) {
  struct Case {
    double ft;
    std::optional<int> r;
  };
  const std::vector<Case> cases{
      {-1e308, std::nullopt},
      {0, std::nullopt},
      {0.5, std::nullopt},
      {std::nextafter(0.5, 1.0), 100000},
      {5, 100000},
      {std::nextafter(5.0, 6.0), 100000},
      {50, 100000},
      {std::nextafter(50.0, 60.0), 10000},
      {500, 10000},
      {std::nextafter(500.0, 600.0), 10000},
      {5000, 10000},
      {std::nextafter(5000.0, 6000.0), 10000},
      {50000, 10000},
      {std::nextafter(50000.0, 60000.0), 10000},
      {100000, 10000},
      {std::nextafter(100000.0, 2e5), 3300},
      {1e308, 3300},
      {std::nan(""), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ft);
    EXPECT_EQ(SuggestResistance(c.ft), c.r);
  }
}

// "n.d." is a success, not a refusal. The texts "0.0", "00", "-0", "-" and "1e-999" all end up
// there, although a plain "0" is refused in the next test.
TEST(Suggest, WritesTheBandsValue) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"0.6", "100E+03"},    {"5", "100E+03"},   {"5.5", "100E+03"},    {"50", "100E+03"},
      {"51", "100E+02"},     {"500", "100E+02"}, {"5E3", "100E+02"},    {"50000", "100E+02"},
      {"100000", "100E+02"}, {"1E5", "100E+02"}, {"100001", "330E+01"}, {"1e6", "330E+01"},
      {"0.5", "n.d."},       {"0.0", "n.d."},    {"00", "n.d."},        {"-0", "n.d."},
      {"-10", "n.d."},       {"1E-5", "n.d."},   {"-", "n.d."},         {"1e-999", "n.d."},
  };
  for (const auto& [ft, shown] : cases) {
    SCOPED_TRACE(std::string("ft \"") + ft + "\"");
    FieldTexts f = WithEarlierResults(Inputs("0.7", ft, "6", "1", "2"));
    // Replaces the "100E+02" set by the helper; otherwise the rows that expect that very text
    // would pass even if Suggest wrote nothing.
    f.label28 = "330E+01";
    FieldTexts expected = f;
    expected.label28 = shown;
    // The comma must leave no trace, because the suggestion's pattern has no decimals.
    EXPECT_EQ(Suggest(f, ","), std::nullopt);
    EXPECT_EQ(f, expected);
  }
}

TEST(Suggest, RefusesWithOneMessageAndWritesNothing) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", "Hai dimenticato di scrivere la frequenza di taglio ft"},
      {"0", "La frequenza di taglio non pu\u00f2 essere 0!"},
      {"1k", std::string(SuggestCutoffRule.characterMessage)},
      {"+5", std::string(SuggestCutoffRule.characterMessage)},
      {"1 000", std::string(SuggestCutoffRule.characterMessage)},
      {"1e999", "Il numero scritto per la frequenza di taglio ft \u00e8 troppo grande!"},
  };
  for (const auto& [ft, message] : cases) {
    SCOPED_TRACE(std::string("ft \"") + ft + "\"");
    // The other four inputs are empty, so a Suggest that checked more than ft would answer with
    // another field's message.
    FieldTexts f = WithEarlierResults(Inputs("", ft, "", "", ""));
    const FieldTexts before = f;
    EXPECT_EQ(Suggest(f, "."), message);
    EXPECT_EQ(f, before);
  }
}

}  // namespace
}  // namespace quorvel
