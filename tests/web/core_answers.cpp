// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// core_answers: the desktop core's answers to sets of field texts, which the
// web page's differential (tests/web/test_differential.py) compares with what the
// page shows for the same texts. Each set runs the design action of its
// button as the page's core runs it (web/core_exports.cpp):
// form::kButtonBindings[].action on the FieldTexts, with the decimal
// separator given, and gives what the action answers.
//
// Usage: core_answers SEPARATOR SETS ANSWERS
//   SETS, JSON: [{"press": "Command1", "texts": {"Text1": "<hex>", ...}},
//     ...]: the button's name in the control table, and for each typed
//     field (the bindings' fields that are not results: Text1..Text5) its
//     UTF-8 bytes in lowercase hexadecimal, so that every byte, NUL
//     included, is given exactly. The result fields go in empty: neither
//     action reads them.
//   ANSWERS, JSON, one set a line: [{"message": "<hex>"} for a refusal, or
//     {"results": {"Label13": "<hex>", ...}} with the new text of each
//     result field the button's action writes, ...], as bytes in
//     hexadecimal.
// Exit status 0; 2, with what is wrong, for arguments or a file not so.
#include <cstddef>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "field_bindings.h"

namespace {

using quorvel::FieldTexts;
using quorvel::form::ButtonBinding;
using quorvel::form::FieldBinding;
using quorvel::form::kButtonBindings;
using quorvel::form::kFieldBindings;

struct Set {
  std::string press;
  FieldTexts texts;
};

// The message of a refusal, or the results' names and new texts.
struct Answer {
  std::optional<std::string> message;
  std::vector<std::pair<std::string, std::string>> results;
};

class BadFile : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The typed field of that name, or nullptr.
const FieldBinding* TypedField(std::string_view name) {
  for (const FieldBinding& field : kFieldBindings) {
    if (!field.result && name == field.name) return &field;
  }
  return nullptr;
}

std::size_t TypedCount() {
  std::size_t count = 0;
  for (const FieldBinding& field : kFieldBindings) count += field.result ? 0 : 1;
  return count;
}

// The sets file's JSON, which this program's caller writes: only what it
// holds (arrays, objects, and strings with no escape, since every text is
// hexadecimal), and nothing else is taken.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::vector<Set> Sets() {
    std::vector<Set> sets;
    Expect('[');
    if (!Take(']')) {
      do {
        sets.push_back(OneSet(sets.size()));
      } while (Take(','));
      Expect(']');
    }
    Blanks();
    if (at_ != text_.size()) Fail("text after the sets");
    return sets;
  }

 private:
  Set OneSet(std::size_t index) {
    const std::string where = "set " + std::to_string(index) + ": ";
    Set set;
    Expect('{');
    Key("press");
    set.press = String();
    Expect(',');
    Key("texts");
    Expect('{');
    std::vector<std::string> named;
    if (!Take('}')) {
      do {
        const std::string name = String();
        const FieldBinding* field = TypedField(name);
        if (field == nullptr) Fail(where + "\"" + name + "\" is no typed field");
        for (const std::string& earlier : named) {
          if (earlier == name) Fail(where + "a second text for " + name);
        }
        named.push_back(name);
        Expect(':');
        set.texts.*field->member = Bytes(String());
      } while (Take(','));
      Expect('}');
    }
    Expect('}');
    if (named.size() != TypedCount()) {
      Fail(where + "texts for " + std::to_string(named.size()) + " fields, not for each of the " +
           std::to_string(TypedCount()) + " typed fields");
    }
    return set;
  }

  void Key(std::string_view name) {
    if (String() != name) Fail("expected the member \"" + std::string(name) + "\"");
    Expect(':');
  }

  std::string String() {
    Expect('"');
    const std::size_t end = text_.find('"', at_);
    if (end == std::string_view::npos) Fail("a string that does not end");
    const std::string_view inside = text_.substr(at_, end - at_);
    if (inside.find('\\') != std::string_view::npos) Fail("an escape in a string");
    at_ = end + 1;
    return std::string(inside);
  }

  std::string Bytes(const std::string& hex) {
    if (hex.size() % 2 != 0) Fail("an odd number of hexadecimal digits");
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
      bytes.push_back(static_cast<char>(Digit(hex[i]) * 16 + Digit(hex[i + 1])));
    }
    return bytes;
  }

  int Digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    Fail(std::string("not a lowercase hexadecimal digit: '") + c + "'");
  }

  void Blanks() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t')) {
      ++at_;
    }
  }

  bool Take(char c) {
    Blanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  void Expect(char c) {
    if (!Take(c)) Fail(std::string("expected '") + c + "'");
  }

  [[noreturn]] void Fail(const std::string& what) const {
    throw BadFile(what + " at byte " + std::to_string(at_));
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

const ButtonBinding* DesignButton(std::string_view name) {
  for (const ButtonBinding& binding : kButtonBindings) {
    if (binding.action != nullptr && name == binding.name) return &binding;
  }
  return nullptr;
}

std::string FieldText(const FieldTexts& texts, std::string_view name) {
  for (const FieldBinding& field : kFieldBindings) {
    if (name == field.name) return texts.*field.member;
  }
  throw std::logic_error("the bindings name no field " + std::string(name));
}

// The action of the set's button on its texts, as web/core_exports.cpp
// runs it.
Answer Act(const Set& set, std::string_view separator, std::size_t index) {
  const ButtonBinding* binding = DesignButton(set.press);
  if (binding == nullptr) {
    throw BadFile("set " + std::to_string(index) + ": \"" + set.press +
                  "\" is no button that runs a design");
  }
  FieldTexts texts = set.texts;
  Answer answer;
  if (const quorvel::Message message = binding->action(texts, separator)) {
    answer.message = std::string(*message);
    return answer;
  }
  for (const char* name : binding->Results())
    answer.results.emplace_back(name, FieldText(texts, name));
  return answer;
}

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 15]);
  }
  return hex;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: core_answers SEPARATOR SETS ANSWERS\n";
    return 2;
  }
  const std::string separator = argv[1];
  try {
    std::ifstream in(argv[2], std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    if (size < 0 || !in.seekg(0) || !in.read(text.data(), size)) {
      throw BadFile("cannot read the file");
    }
    const std::vector<Set> sets = Reader(text).Sets();
    std::ostringstream out;
    out << "[";
    for (std::size_t i = 0; i < sets.size(); ++i) {
      const Answer answer = Act(sets[i], separator, i);
      out << (i == 0 ? "\n" : ",\n");
      if (answer.message) {
        out << "{\"message\": \"" << Hex(*answer.message) << "\"}";
        continue;
      }
      out << "{\"results\": {";
      for (std::size_t r = 0; r < answer.results.size(); ++r) {
        out << (r == 0 ? "\"" : ", \"") << answer.results[r].first << "\": \""
            << Hex(answer.results[r].second) << "\"";
      }
      out << "}}";
    }
    out << "\n]\n";
    std::ofstream file(argv[3], std::ios::binary);
    file << out.str();
    if (!file.flush()) {
      std::cerr << "core_answers: cannot write " << argv[3] << "\n";
      return 2;
    }
  } catch (const BadFile& e) {
    std::cerr << "core_answers: " << argv[2] << ": " << e.what() << "\n";
    return 2;
  }
  return 0;
}
