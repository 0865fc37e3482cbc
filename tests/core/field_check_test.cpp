// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "quorvel/field_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

// Tests the field rules at two depths. CheckField judges a text by emptiness, by being exactly "0"
// and by its characters; ReadField goes on to the number and refuses values a rule cannot use. One
// table of texts runs under each rule of kAllRules, and its rows hold a kind of verdict, which is
// turned into the message of the rule at hand. Italian messages written out in the other tests pin
// the wording, which a comparison with the rule's own members cannot do.
struct NamedRule {
  const char* name;
  const FieldRule* rule;
};

// Rules are held by address, so a test can tell which rule it has by comparing pointers. The loops
// over all rules see only what is listed here: a new rule must be added to be covered.
const std::vector<NamedRule> kAllRules{
    {"DampingRule", &DampingRule}, {"CutoffRule", &CutoffRule},
    {"GainRule", &GainRule},       {"RRule", &RRule},
    {"RaRule", &RaRule},           {"SuggestCutoffRule", &SuggestCutoffRule},
};

// The kind of outcome, not its text: the messages differ from rule to rule, so the switch below
// picks the member to compare with.
enum class Verdict { Pass, Empty, Zero, Character };

struct CheckCase {
  const char* name;
  std::string text;
  Verdict verdict;  // under a rule that refuses "0"
};

// CheckField looks at the characters, not at the grammar, so "1.2.3", "-" and "e" pass. The zero
// refusal is for the one text "0": "00" and "0.0" pass here, and their value is left to ReadField.
TEST(CheckField, EveryRuleOnTheSameTexts) {
  // The NUL row gives its length, 2, because a string made from the bare literal would end at the
  // NUL and be the valid "5". The literals split before a digit keep that digit out of the hex
  // escape, which takes every hex digit that follows.
  const std::vector<CheckCase> cases{
      {"empty", "", Verdict::Empty},
      {"exact zero", "0", Verdict::Zero},
      {"double zero", "00", Verdict::Pass},
      {"zero point zero", "0.0", Verdict::Pass},
      {"minus zero", "-0", Verdict::Pass},
      {"zero exponent", "0e0", Verdict::Pass},
      {"leading space", " 5", Verdict::Character},
      {"trailing space", "5 ", Verdict::Character},
      {"space before zero", " 0", Verdict::Character},
      {"digit grouping", "1 000", Verdict::Character},
      {"plus in exponent", "1E+5", Verdict::Character},
      {"leading plus", "+5", Verdict::Character},
      {"decimal comma", "1,5", Verdict::Character},
      {"unit letter", "1k", Verdict::Character},
      {"tab", "5\t", Verdict::Character},
      {"NUL byte", std::string("5\0", 2), Verdict::Character},
      {"decimal point", "1.5", Verdict::Pass},
      {"exponents", "1E-5", Verdict::Pass},
      {"lower-case exponent", "1e-5", Verdict::Pass},
      {"5E3", "5E3", Verdict::Pass},
      {"5e3", "5e3", Verdict::Pass},
      {"minus alone", "-", Verdict::Pass},
      {"point alone", ".", Verdict::Pass},
      {"e alone", "e", Verdict::Pass},
      {"E alone", "E", Verdict::Pass},
      {"two points", "1.2.3", Verdict::Pass},
      {"inner minus", "1-2", Verdict::Pass},
      // Every byte of a non-ASCII character lies outside the accepted set.
      {"Latin letter with accent", "5\xc3\xb2", Verdict::Character},
      {"full-width digit", "\xef\xbc\x95", Verdict::Character},
      {"minus sign U+2212",
       "\xe2\x88\x92"
       "5",
       Verdict::Character},
      {"Greek zeta", "\xce\xb6", Verdict::Character},
      {"emoji", "\xf0\x9f\x98\x80", Verdict::Character},
      {"invalid UTF-8 byte", "5\xff", Verdict::Character},
      {"non-breaking space",
       "1\xc2\xa0"
       "000",
       Verdict::Character},
  };
  for (const NamedRule& r : kAllRules) {
    for (const CheckCase& c : cases) {
      SCOPED_TRACE(std::string(r.name) + ", " + c.name);
      Verdict verdict = c.verdict;
      // The table is written for rules that refuse "0". Under GainRule the same row must pass, so
      // the expectation is changed in the local copy and the table stays as it is for the next
      // rule.
      if (verdict == Verdict::Zero && !r.rule->refusesZero) verdict = Verdict::Pass;
      const Message got = CheckField(c.text, *r.rule);
      switch (verdict) {
        case Verdict::Pass:
          EXPECT_EQ(got, std::nullopt);
          break;
        case Verdict::Empty:
          // A Message without a value equals no text, so a refusal that fails to come is caught
          // here as well as a wrong one.
          EXPECT_EQ(got, r.rule->emptyMessage);
          break;
        case Verdict::Zero:
          EXPECT_EQ(got, r.rule->zeroMessage);
          break;
        case Verdict::Character:
          EXPECT_EQ(got, r.rule->characterMessage);
          break;
      }
    }
  }
}

TEST(CheckField, OnlyTheGainAdmitsTheTextZero) {
  for (const NamedRule& r : kAllRules) {
    SCOPED_TRACE(r.name);
    // Checks both directions: GainRule must not refuse "0", and each other rule in the list must.
    EXPECT_EQ(r.rule->refusesZero, r.rule != &GainRule);
  }
  // The loop reads only the flag; this call shows that CheckField acts on it.
  EXPECT_EQ(CheckField("0", GainRule), std::nullopt);
}

// CutoffRule and SuggestCutoffRule share the message for "0" but differ for an empty text and for
// a wrong character. Merging the two rules would break this test.
TEST(CheckField, TheTwoCutoffRulesDifferAsTheUserSees) {
  EXPECT_EQ(CheckField("", CutoffRule), "Hai dimenticato di scrivere la frequenza di taglio!!");
  EXPECT_EQ(CheckField("", SuggestCutoffRule),
            "Hai dimenticato di scrivere la frequenza di taglio ft");
  EXPECT_EQ(CheckField("0", CutoffRule), "La frequenza di taglio non pu\u00f2 essere 0!");
  EXPECT_EQ(CheckField("0", CutoffRule), CheckField("0", SuggestCutoffRule));
  EXPECT_NE(CheckField("1,5", CutoffRule), CheckField("1,5", SuggestCutoffRule));
  // The character messages may begin differently, but each must end with the same advice on how to
  // write a number.
  for (const NamedRule& r : kAllRules) {
    SCOPED_TRACE(r.name);
    const std::string_view tail =
        " Puoi scrivere soltanto numeri razionali con il punto come separatore decimale, anche "
        "in forma esponenziale. Ad es: 1.23 , 1E-5 , 5E3";
    EXPECT_TRUE(r.rule->characterMessage.ends_with(tail));
  }
}

// Either `expected` holds a message or `value` counts. The 0 in a refused row is a filler that is
// not compared.
struct ReadFieldCase {
  const char* name;
  const FieldRule* rule;
  std::string text;
  Message expected;
  double value;  // when no message
};

// The texts here hold only accepted characters and none is empty or exactly "0", so a refusal
// comes from the value. "-", "e5" and "1e-999" all read as 0 and get DampingRule's zero message.
// "-1e999" under CutoffRule is told to be too large, not negative. GainRule takes -0 but refuses
// -1e-300, so its limit has no tolerance.
TEST(ReadField, RefusesValuesTheDesignCannotUse) {
  const std::vector<ReadFieldCase> cases{
      {"zeta read", &DampingRule, "0.5", std::nullopt, 0.5},
      {"zeta 0.0", &DampingRule, "0.0", DampingRule.zeroMessage, 0},
      {"zeta 00", &DampingRule, "00", DampingRule.zeroMessage, 0},
      {"zeta -0", &DampingRule, "-0", DampingRule.zeroMessage, 0},
      {"zeta minus alone", &DampingRule, "-", DampingRule.zeroMessage, 0},
      {"zeta point alone", &DampingRule, ".", DampingRule.zeroMessage, 0},
      {"zeta e5", &DampingRule, "e5", DampingRule.zeroMessage, 0},
      {"zeta underflow", &DampingRule, "1e-999", DampingRule.zeroMessage, 0},
      {"zeta negative", &DampingRule, "-0.5",
       "Il fattore di smorzamento deve essere maggiore di 0!", 0},
      {"ft negative", &CutoffRule, "-1000", "La frequenza di taglio deve essere maggiore di 0!", 0},
      {"R negative", &RRule, "-1", "La resistenza R deve essere maggiore di 0!", 0},
      {"RA negative", &RaRule, "-1e3", "La resistenza RA deve essere maggiore di 0!", 0},
      {"RA 0.0", &RaRule, "0.0", "La resistenza RA non pu\u00f2 essere 0!", 0},
      {"gain zero", &GainRule, "0.0", std::nullopt, 0},
      {"gain minus zero", &GainRule, "-0", std::nullopt, -0.0},
      {"gain negative", &GainRule, "-3", "Il guadagno A deve essere maggiore o uguale a 0 dB!", 0},
      {"gain tiny negative", &GainRule, "-1e-300",
       "Il guadagno A deve essere maggiore o uguale a 0 dB!", 0},
      {"suggest takes zero", &SuggestCutoffRule, "0.0", std::nullopt, 0},
      {"suggest takes negative", &SuggestCutoffRule, "-10", std::nullopt, -10},
      {"zeta too large", &DampingRule, "1e999",
       "Il numero scritto per il fattore di smorzamento \u00e8 troppo grande!", 0},
      {"ft too large", &CutoffRule, "-1e999",
       "Il numero scritto per la frequenza di taglio \u00e8 troppo grande!", 0},
      {"gain too large", &GainRule, std::string("1") + std::string(400, '0'),
       "Il numero scritto per il guadagno nella zona di risposta piatta \u00e8 troppo grande!", 0},
      {"R too large", &RRule, "1E999",
       "Il numero scritto per la resistenza R \u00e8 troppo grande!", 0},
      {"RA too large", &RaRule, "2e308",
       "Il numero scritto per la resistenza RA \u00e8 troppo grande!", 0},
      {"suggest too large", &SuggestCutoffRule, "-1e999",
       "Il numero scritto per la frequenza di taglio ft \u00e8 troppo grande!", 0},
  };
  for (const ReadFieldCase& c : cases) {
    // Only the first 40 characters go into the trace, as one gain text has 401 digits.
    SCOPED_TRACE(std::string(c.name) + ": \"" + c.text.substr(0, 40) + "\"");
    const FieldNumber got = ReadField(c.text, *c.rule);
    EXPECT_EQ(got.message, c.expected);
    if (!c.expected) {
      // Equality treats -0.0 and 0 as the same, so the "-0" row for the gain does not check the
      // sign.
      EXPECT_EQ(got.value, c.value);
    }
  }
}

}  // namespace
}  // namespace quorvel
