// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "quorvel/field_check.h"

#include "quorvel/number_text.h"

namespace quorvel {
namespace {

// The same zero message serves both checks of the cut-off frequency.
constexpr std::string_view kCutoffZeroMessage = "La frequenza di taglio non può essere 0!";

// "+" is not accepted, so "1E+5" is refused here and never reaches ReadNumber, which would cut it
// at the "+" and read 1.
constexpr bool IsAccepted(char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '-';
}

}  // namespace

// The initialisers are positional and must follow FieldRule's member order; two swapped messages
// would still compile. The zero message serves twice: CheckField returns it for "0", ReadField for
// "0.0".
const FieldRule DampingRule{
    "Hai dimenticato di scrivere il fattore di smorzamento!!",
    true,
    "Il fattore di smorzamento non può essere 0!",
    "Errore di inserimento dati per il fattore di smorzamento. Puoi scrivere soltanto numeri razionali con il punto come separatore decimale, anche in forma esponenziale. Ad es: 1.23 , 1E-5 , 5E3",
    "Il numero scritto per il fattore di smorzamento è troppo grande!",
    Admits::AboveZero,
    "Il fattore di smorzamento deve essere maggiore di 0!",
};

// Calculate uses this rule for text2, while Suggest reads the same text under SuggestCutoffRule:
// "-5" is refused here but gives "n.d." there.
const FieldRule CutoffRule{
    "Hai dimenticato di scrivere la frequenza di taglio!!",
    true,
    kCutoffZeroMessage,
    "Errore di inserimento dati per la frequenza di taglio. Puoi scrivere soltanto numeri razionali con il punto come separatore decimale, anche in forma esponenziale. Ad es: 1.23 , 1E-5 , 5E3",
    "Il numero scritto per la frequenza di taglio è troppo grande!",
    Admits::AboveZero,
    "La frequenza di taglio deve essere maggiore di 0!",
};

// A gain of 0 dB is valid: K - 1 is then 0 and RB comes out as 0, which Calculate accepts. The
// empty zero message is never returned, since refusesZero is false and ZeroOrMore has no zero
// test.
const FieldRule GainRule{
    "Hai dimenticato di scrivere il guadagno nella zona di risposta piatta espresso in dB!!",
    false,
    {},
    "Errore di inserimento dati per il guadagno nella zona di risposta piatta. Puoi scrivere soltanto numeri razionali con il punto come separatore decimale, anche in forma esponenziale. Ad es: 1.23 , 1E-5 , 5E3",
    "Il numero scritto per il guadagno nella zona di risposta piatta è troppo grande!",
    Admits::ZeroOrMore,
    "Il guadagno A deve essere maggiore o uguale a 0 dB!",
};

// R divides in both capacitor equations, so a zero must be stopped before ComputeComponents.
const FieldRule RRule{
    "Hai dimenticato di scrivere la resistenza R!!",
    true,
    "La resistenza R non può essere 0!",
    "Errore di inserimento dati per la resistenza R espressa in ohm. Puoi scrivere soltanto numeri razionali con il punto come separatore decimale, anche in forma esponenziale. Ad es: 1.23 , 1E-5 , 5E3",
    "Il numero scritto per la resistenza R è troppo grande!",
    Admits::AboveZero,
    "La resistenza R deve essere maggiore di 0!",
};

// RA only multiplies K - 1, so a zero would give a finite RB of 0 that Calculate's range test lets
// through; this rule is what refuses it.
const FieldRule RaRule{
    "Hai dimenticato di scrivere il valore della resistenza RA!!",
    true,
    "La resistenza RA non può essere 0!",
    "Errore di inserimento dati per la resistenza RA. Puoi scrivere soltanto numeri razionali con il punto come separatore decimale, anche in forma esponenziale. Ad es: 1.23 , 1E-5 , 5E3",
    "Il numero scritto per la resistenza RA è troppo grande!",
    Admits::AboveZero,
    "La resistenza RA deve essere maggiore di 0!",
};

// The suggestion takes any number that is not too large: a value at or
// below 0.5 Hz simply falls in no band.
const FieldRule SuggestCutoffRule{
    "Hai dimenticato di scrivere la frequenza di taglio ft",
    true,
    kCutoffZeroMessage,
    "Errore di inserimento dati per la frequenza di taglio ft. Puoi scrivere soltanto numeri razionali con il punto come separatore decimale, anche in forma esponenziale. Ad es: 1.23 , 1E-5 , 5E3",
    "Il numero scritto per la frequenza di taglio ft è troppo grande!",
    Admits::AnyValue,
    {},
};

// Passing means only that the characters are allowed, not that the text is a well-formed number:
// "--1" and "e5" pass, and ReadNumber then reads them as 0.
Message CheckField(std::string_view text, const FieldRule& rule) {
  // An empty text would otherwise run through the loop untested and be accepted.
  if (text.empty()) return rule.emptyMessage;
  if (rule.refusesZero && text == "0") return rule.zeroMessage;
  for (const char c : text) {
    if (!IsAccepted(c)) return rule.characterMessage;
  }
  return std::nullopt;
}

FieldNumber ReadField(std::string_view text, const FieldRule& rule) {
  const std::optional<double> number = ReadNumber(text);
  if (!number) return {0.0, rule.tooLargeMessage};
  const double value = *number;
  // The value is tested, not the text, so a lone "-" counts as zero: AboveZero refuses it, the
  // gain takes it as 0 dB.
  switch (rule.admits) {
    case Admits::AnyValue:
      break;
    case Admits::ZeroOrMore:
      if (value < 0) return {value, rule.negativeMessage};
      break;
    case Admits::AboveZero:
      // Both signs of zero compare equal to 0, so "-1e-999", which rounds to -0.0, gets the zero
      // message and not the negative one.
      if (value == 0) return {value, rule.zeroMessage};
      if (value < 0) return {value, rule.negativeMessage};
      break;
  }
  return {value, std::nullopt};
}

}  // namespace quorvel
