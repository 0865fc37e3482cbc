// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// make_form_json: writes the window's control table, its field and button
// bindings, the announcement of each design action and the core's messages
// as one JSON file, for the tests of every window (the desktop's, the
// Windows program's, the web page's), which read the table from it rather
// than from the C++.
//
// Usage: make_form_json OUT
// Writes OUT, UTF-8 JSON:
//   twipsPerPixel, clientArea [left, top, width, height] in twips,
//   windowRed [r, g, b], schematicSize [width, height] in pixels, iconSizes;
//   controls      kControls in order, each with the members of ControlRow
//                 (box as [left, top, width, height] in twips; kind, fill
//                 and align by their names; null where the row has nullptr);
//   fields        kFieldBindings in order: name, result, clearedByReset;
//   buttons       kButtonBindings in order: name, command (its id), results,
//                 and for a design action announcement, the pattern of
//                 form/announcement.h ("{Label13}" where that text goes);
//   announcementSeparator  what the announcement's parts are joined by;
//   messages      the refusals of each design action by command and field
//                 ("calculate" / "Text2" / "empty"...: empty, zero,
//                 character, tooLarge, negative; null where the rule has
//                 none), and outOfScale.
// Exit status 0, or 1 with a message on standard error when OUT cannot be
// written.
#include <array>
#include <charconv>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "announcement.h"
#include "control_table.h"
#include "field_bindings.h"
#include "quorvel/design.h"
#include "quorvel/field_check.h"

namespace {

using namespace quorvel::form;

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out + '"';
}

std::string OrNull(const char* text) { return text ? Quote(text) : "null"; }
std::string OrNull(std::string_view text) { return text.empty() ? "null" : Quote(text); }
std::string Bool(bool value) { return value ? "true" : "false"; }

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Label: return "Label";
    case Kind::Result: return "Result";
    case Kind::Field: return "Field";
    case Kind::Button: return "Button";
    case Kind::Picture: return "Picture";
  }
  return "";
}

const char* FillName(Fill fill) {
  switch (fill) {
    case Fill::Red: return "Red";
    case Fill::Standard: return "Standard";
    case Fill::White: return "White";
    case Fill::LightBlue: return "LightBlue";
  }
  return "";
}

const char* AlignName(Align align) {
  switch (align) {
    case Align::Left: return "Left";
    case Align::Right: return "Right";
    case Align::Center: return "Center";
  }
  return "";
}

template <typename Numbers>
std::string List(const Numbers& numbers) {
  std::ostringstream out;
  out << '[';
  const char* separator = "";
  for (const auto& n : numbers) {
    out << separator << n;
    separator = ", ";
  }
  out << ']';
  return out.str();
}

std::string Box(const TwipBox& box) {
  return List(std::array<int, 4>{box.left, box.top, box.width, box.height});
}

// The shortest text that reads back as the same double, in JSON's form.
std::string Number(double value) {
  char text[32];
  const auto end = std::to_chars(std::begin(text), std::end(text), value).ptr;
  return std::string(text, end);
}

std::string Rule(const quorvel::FieldRule& rule) {
  return "{\"empty\": " + OrNull(rule.emptyMessage) + ", \"zero\": " + OrNull(rule.zeroMessage) +
         ", \"character\": " + OrNull(rule.characterMessage) +
         ", \"tooLarge\": " + OrNull(rule.tooLargeMessage) +
         ", \"negative\": " + OrNull(rule.negativeMessage) + "}";
}

std::string Form() {
  std::ostringstream json;
  json << "{\n"
       << "  \"about\": \"The window's control table and bindings (form/), written by "
          "make_form_json; the tests read the table from here.\",\n"
       << "  \"twipsPerPixel\": " << kTwipsPerPixel << ",\n"
       << "  \"clientArea\": " << Box(kClientArea) << ",\n"
       << "  \"windowRed\": " << List(kWindowRed) << ",\n"
       << "  \"schematicSize\": " << List(kSchematicSize) << ",\n"
       << "  \"iconSizes\": " << List(kIconSizes) << ",\n"
       << "  \"announcementSeparator\": " << Quote(kAnnouncementSeparator) << ",\n"
       << "  \"controls\": [\n";
  for (std::size_t i = 0; i < kControls.size(); ++i) {
    const ControlRow& r = kControls[i];
    json << "    {\"name\": " << Quote(r.name) << ", \"kind\": \"" << KindName(r.kind)
         << "\", \"caption\": " << Quote(r.caption) << ", \"box\": " << Box(r.box)
         << ", \"points\": " << Number(r.points) << ", \"bold\": " << Bool(r.bold)
         << ", \"fill\": \"" << FillName(r.fill) << "\", \"border\": " << Bool(r.border)
         << ", \"align\": \"" << AlignName(r.align) << "\", \"tab\": " << r.tab
         << ", \"reach\": " << r.reach << ", \"buddy\": " << OrNull(r.buddy)
         << ", \"accessibleName\": " << OrNull(r.accessibleName)
         << ", \"accessibleDescription\": " << OrNull(r.accessibleDescription) << "}"
         << (i + 1 < kControls.size() ? ",\n" : "\n");
  }
  json << "  ],\n  \"fields\": [\n";
  for (std::size_t i = 0; i < kFieldBindings.size(); ++i) {
    const FieldBinding& f = kFieldBindings[i];
    json << "    {\"name\": " << Quote(f.name) << ", \"result\": " << Bool(f.result)
         << ", \"clearedByReset\": " << Bool(f.clearedByReset) << "}"
         << (i + 1 < kFieldBindings.size() ? ",\n" : "\n");
  }
  json << "  ],\n  \"buttons\": [\n";
  for (std::size_t i = 0; i < kButtonBindings.size(); ++i) {
    const ButtonBinding& b = kButtonBindings[i];
    json << "    {\"name\": " << Quote(b.name) << ", \"command\": " << Quote(b.id)
         << ", \"results\": [";
    for (std::size_t k = 0; k < b.Results().size(); ++k) {
      json << (k ? ", " : "") << Quote(b.Results()[k]);
    }
    json << "]";
    if (b.action) {
      json << ", \"announcement\": " << Quote(AnnouncementPattern(b));
    }
    json << "}" << (i + 1 < kButtonBindings.size() ? ",\n" : "\n");
  }
  // The rules each design action checks its fields by (quorvel/design.h).
  const std::pair<const char*, const quorvel::FieldRule*> calculate[] = {
      {"Text1", &quorvel::DampingRule}, {"Text2", &quorvel::CutoffRule},
      {"Text3", &quorvel::GainRule},    {"Text4", &quorvel::RRule},
      {"Text5", &quorvel::RaRule}};
  json << "  ],\n  \"messages\": {\n    \"calculate\": {\n";
  for (std::size_t i = 0; i < std::size(calculate); ++i) {
    json << "      " << Quote(calculate[i].first) << ": " << Rule(*calculate[i].second)
         << (i + 1 < std::size(calculate) ? ",\n" : "\n");
  }
  json << "    },\n    \"suggest\": {\n      \"Text2\": " << Rule(quorvel::SuggestCutoffRule)
       << "\n    },\n    \"outOfScale\": " << Quote(quorvel::kOutOfScaleMessage) << "\n  }\n}\n";
  return json.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_form_json OUT\n";
    return 1;
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << Form();
  out.close();
  if (!out) {
    std::cerr << "make_form_json: cannot write " << argv[1] << '\n';
    return 1;
  }
  return 0;
}
