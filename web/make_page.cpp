// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// make_page: writes the web page of the window from the control table and
// the field and button bindings, at build time, on the build machine.
//
// Usage: make_page OUT_DIR PAGE_CSS WINDOW_CSS PAGE_JS CORE_NAME FAMILY REGULAR BOLD
//   OUT_DIR    where index.html, quorvel.css and glyphs.txt are written
//   PAGE_CSS   the page's hand-written style (web/page.css): what every
//              layout shares and the flowing layout of narrow screens
//   WINDOW_CSS the hand-written part of the window's layout on screens as
//              wide as the window (web/window.css)
//   PAGE_JS    the page's script (web/page.js), whose texts the face must
//              draw too
//   CORE_NAME  the base name of the core's files (CORE_NAME.js, .wasm)
//   FAMILY     the page's face, its family name ("Quorvel Sans"), and its
//   REGULAR    two files, WOFF2, regular and bold, beside the page
//   BOLD
// Writes:
//   index.html  every control of kControls as an element whose id is the
//               control's name, in one line a row of the window, the
//               focusable controls in tab order (so that Tab follows it with
//               no tabindex), each field named by its symbol label with its
//               meaning and unit, each design button with the pattern of
//               its announcement (form/announcement.h) for the page's
//               script to fill in; the live region, the message box, the
//               status line;
//   quorvel.css the faces, each control's fill, border, alignment, and on
//               screens at least as wide as the window (629 CSS px), but
//               for touch screens, each control at its box of the table in
//               CSS pixels (twips / 15); with PAGE_CSS and WINDOW_CSS;
//   glyphs.txt  every character the page may show: printable ASCII, the
//               texts of the table, the core's messages, this page's texts
//               and PAGE_JS's; the face is cut down to them.
// Exit status 0, or 1 with a message on standard error when a file cannot
// be read or written, or when the table gives a page whose order of
// focusable controls is not the tab order.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "announcement.h"
#include "control_table.h"
#include "field_bindings.h"
#include "quorvel/design.h"
#include "quorvel/field_check.h"

namespace {

using namespace quorvel::form;

// The program's default font (Label28's, whose row gives no size): the
// window face at 8.25 points, regular.
constexpr double kDefaultPoints = 8.25;

// The window's fills other than its red, and its text: RGB.
constexpr int kWhite[3] = {255, 255, 255};
constexpr int kLightBlue[3] = {192, 192, 255};

// The page's own texts, Italian, beside the table's.
constexpr std::string_view kTitle = "Quorvel";
constexpr std::string_view kDescription =
    "Quorvel: progetto di un filtro attivo passa-basso di Sallen-Key del secondo ordine";
constexpr std::string_view kLoading = "Caricamento di Quorvel\u2026";
constexpr std::string_view kNoScript =
    "Quorvel \u00e8 un programma che gira nel browser: serve JavaScript, che qui \u00e8 "
    "disattivato.";
constexpr std::string_view kNote =
    "Questa pagina \u00e8 fatta dei controlli del browser stesso, che i lettori di schermo "
    "leggono: ogni campo ha il nome di ci\u00f2 che contiene, con la sua unit\u00e0, e i "
    "risultati di \u201cCalcola\u201d e di \u201cR suggerita\u201d vengono annunciati. La "
    "pagina \u00e8 provata con controlli automatici di accessibilit\u00e0 in Chromium, Firefox "
    "e WebKitGTK, e con il lettore di schermo Orca in Firefox e Chromium. Aiuto: vedi il ";
// The link to the page of the licences and sources of all the site holds.
constexpr std::string_view kLicences = "Licenze e sorgenti";
constexpr std::string_view kLicencesPage = "licenze.html";
constexpr std::string_view kMessageTitle = "Quorvel";
constexpr std::string_view kMessageOk = "OK";

// The page's face: its family and its files, regular and bold.
struct Face {
  std::string family;
  std::string files[2];
};

int FontPixels(double points) { return static_cast<int>(std::lround(points * 96.0 / 72.0)); }

std::string Escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// An id as a CSS selector: "Label3(2)" -> "#Label3\(2\)".
std::string Selector(std::string_view id) {
  std::string out = "#";
  for (char c : id) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
          c == '-' || c == '_')) {
      out += '\\';
    }
    out += c;
  }
  return out;
}

std::string Rgb(const int (&rgb)[3]) {
  return "rgb(" + std::to_string(rgb[0]) + ", " + std::to_string(rgb[1]) + ", " +
         std::to_string(rgb[2]) + ")";
}

std::string Px(int twips) { return std::to_string(Pixels(twips)) + "px"; }

const ControlRow* Find(std::string_view name) {
  for (const ControlRow& row : kControls) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

std::string Names(std::span<const char* const> names) {
  std::string out;
  for (const char* name : names) {
    if (!out.empty()) out += ' ';
    out += name;
  }
  return out;
}

// One line of the window: controls whose boxes share most of their height.
struct Line {
  std::vector<const ControlRow*> rows;
  int top;
  int bottom;

  bool HasResult() const {
    return std::any_of(rows.begin(), rows.end(),
                       [](const ControlRow* r) { return r->kind == Kind::Result; });
  }
  int FirstTab() const {
    int tab = -1;
    for (const ControlRow* r : rows) {
      if (r->tab >= 0 && (tab < 0 || r->tab < tab)) tab = r->tab;
    }
    return tab;
  }
  // 0: text (heading, legend, explanations), 1: a focusable control, 2:
  // results only; a narrow screen shows them in that order.
  int Group() const {
    if (FirstTab() >= 0) return 1;
    return HasResult() ? 2 : 0;
  }
};

// The window's lines, in the order a narrow screen flows them: the text
// lines from top to bottom, then the lines of the focusable controls in tab
// order, then the lines of results alone from top to bottom. The picture is
// in none.
std::vector<Line> Lines() {
  std::vector<Line> lines;
  for (const ControlRow& row : kControls) {
    if (row.kind == Kind::Picture) continue;
    const int top = row.box.top;
    const int bottom = row.box.top + row.box.height;
    auto shares = [&](const Line& line) {
      const int overlap = std::min(bottom, line.bottom) - std::max(top, line.top);
      return 2 * overlap >= std::min(row.box.height, line.bottom - line.top);
    };
    auto line = std::find_if(lines.begin(), lines.end(), shares);
    if (line == lines.end()) {
      lines.push_back({{&row}, top, bottom});
    } else {
      line->rows.push_back(&row);
      line->top = std::min(line->top, top);
      line->bottom = std::max(line->bottom, bottom);
    }
  }
  for (Line& line : lines) {
    std::stable_sort(line.rows.begin(), line.rows.end(), [](const ControlRow* a, const ControlRow* b) {
      return a->box.left < b->box.left;
    });
  }
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
    if (a.Group() != b.Group()) return a.Group() < b.Group();
    if (a.Group() == 1) return a.FirstTab() < b.FirstTab();
    return a.top < b.top;
  });
  return lines;
}

const ButtonBinding* BindingOf(std::string_view name) {
  for (const ButtonBinding& binding : kButtonBindings) {
    if (name == binding.name) return &binding;
  }
  return nullptr;
}

std::string ClearedByReset() {
  std::string out;
  for (const FieldBinding& field : kFieldBindings) {
    if (!field.clearedByReset) continue;
    if (!out.empty()) out += ' ';
    out += field.name;
  }
  return out;
}

std::string FieldOrder() {
  std::string out;
  for (const FieldBinding& field : kFieldBindings) {
    if (!out.empty()) out += ' ';
    out += field.name;
  }
  return out;
}

void WriteControl(std::ostream& html, const ControlRow& row, bool inLine) {
  const std::string id = Escape(row.name);
  const std::string caption = Escape(row.caption);
  switch (row.kind) {
    case Kind::Label:
      if (&row == &kControls.front()) {
        // The table's first row is the window's heading.
        html << "<h1 id=\"" << id << "\">" << caption << "</h1>";
      } else if (row.buddy) {
        const ControlRow* field = Find(row.buddy);
        html << "<label for=\"" << Escape(row.buddy) << "\" id=\"" << id << "\">" << caption
             << "<span class=\"visually-hidden\"> " << Escape(field->accessibleName)
             << "</span></label>";
      } else {
        const char* tag = inLine ? "span" : "p";
        html << '<' << tag << " id=\"" << id << "\">" << caption << "</" << tag << '>';
      }
      break;
    case Kind::Result:
      html << "<label class=\"visually-hidden\" for=\"" << id << "\">"
           << Escape(row.accessibleDescription) << "</label><output id=\"" << id
           << "\" aria-live=\"off\">" << caption << "</output>";
      break;
    case Kind::Field:
      html << "<input type=\"text\" id=\"" << id
           << "\" inputmode=\"decimal\" enterkeyhint=\"done\" autocomplete=\"off\" "
              "autocorrect=\"off\" autocapitalize=\"off\" spellcheck=\"false\" value=\""
           << caption << "\">";
      break;
    case Kind::Button: {
      const ButtonBinding* binding = BindingOf(row.name);
      html << "<button type=\"button\" id=\"" << id << "\"";
      if (binding) {
        html << " data-command=\"" << binding->id << "\"";
        if (binding->action) {
          html << " data-results=\"" << Names(binding->Results()) << "\" data-announcement=\""
               << Escape(AnnouncementPattern(*binding)) << "\"";
        }
        if (binding->command == Command::Reset) {
          html << " data-clears=\"" << ClearedByReset() << "\"";
        }
      }
      if (row.tab == 0) html << " autofocus";
      html << '>' << caption << "</button>";
      break;
    }
    case Kind::Picture:
      html << "<img id=\"" << id << "\" src=\"schematic.png\" srcset=\"schematic.png 1x, "
           << "schematic@2x.png 2x\" width=\"" << kSchematicSize[0] << "\" height=\""
           << kSchematicSize[1] << "\" alt=\"" << Escape(row.accessibleName) << ": "
           << Escape(row.accessibleDescription) << "\">";
      break;
  }
}

std::string Page(std::string_view core, const Face& face) {
  std::ostringstream html;
  html << "<!doctype html>\n"
          "<!--\n"
          "SPDX-FileCopyrightText: 2026 The Quorvel developers\n"
          "SPDX-License-Identifier: GPL-3.0-or-later\n"
          "Made by make_page from the window's control table.\n"
          "-->\n"
          "<html lang=\"it\" data-quorvel=\"loading\">\n"
          "<head>\n"
          "<meta charset=\"utf-8\">\n"
          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
          "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self'; "
          "script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; img-src 'self'; "
          "font-src 'self'; connect-src 'self'; worker-src 'self'; "
          "object-src 'none'; base-uri 'none'; form-action 'none'\">\n"
          "<meta name=\"referrer\" content=\"no-referrer\">\n"
       << "<title>" << Escape(kTitle) << "</title>\n"
       << "<meta name=\"description\" content=\"" << Escape(kDescription) << "\">\n"
       << "<meta name=\"theme-color\" content=\"" << Rgb(kWindowRed) << "\">\n";
  for (int size : kIconSizes) {
    html << "<link rel=\"icon\" type=\"image/png\" sizes=\"" << size << 'x' << size
         << "\" href=\"quorvel-" << size << ".png\">\n";
  }
  html << "<link rel=\"apple-touch-icon\" href=\"quorvel-" << kIconSizes.back() << ".png\">\n"
       << "<link rel=\"manifest\" href=\"quorvel.webmanifest\">\n";
  for (const std::string& file : face.files) {
    html << "<link rel=\"preload\" href=\"" << Escape(file)
         << "\" as=\"font\" type=\"font/woff2\" crossorigin>\n";
  }
  html << "<link rel=\"stylesheet\" href=\"quorvel.css\">\n"
       << "<script src=\"page.js\" data-core=\"" << Escape(core) << ".js\" data-wasm=\""
       << Escape(core) << ".wasm\" defer></script>\n"
       << "</head>\n<body>\n<main>\n"
       << "<div id=\"Form1\" data-fields=\"" << FieldOrder() << "\">\n";

  std::vector<const ControlRow*> order;
  for (const Line& line : Lines()) {
    const bool inLine = line.Group() != 0;
    html << "<div class=\"riga\">";
    for (const ControlRow* row : line.rows) {
      WriteControl(html, *row, inLine);
      if (row->tab >= 0) order.push_back(row);
    }
    html << "</div>\n";
  }
  for (const ControlRow& row : kControls) {
    if (row.kind != Kind::Picture) continue;
    html << "<div class=\"riga\">";
    WriteControl(html, row, false);
    html << "</div>\n";
  }
  html << "</div>\n";
  // The order of the focusable controls in the page is their tab order.
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i]->tab != static_cast<int>(i)) {
      throw std::runtime_error(std::string("the page would put ") + order[i]->name +
                               " at tab stop " + std::to_string(i));
    }
  }

  html << "<div id=\"stato\" role=\"status\"><p id=\"messaggio\">" << Escape(kLoading)
       << "</p><noscript><p>" << Escape(kNoScript) << "</p></noscript></div>\n"
       << "<p id=\"nota\">" << Escape(kNote) << "<a href=\"README.txt\">README</a>. <a href=\""
       << kLicencesPage << "\">" << Escape(kLicences) << "</a>.</p>\n"
       << "<div id=\"annuncio\" class=\"visually-hidden\" role=\"status\" "
          "aria-live=\"polite\"></div>\n"
       << "<dialog id=\"ShowMessage\" role=\"alertdialog\" aria-modal=\"true\" "
          "aria-labelledby=\"ShowMessage-titolo\" aria-describedby=\"ShowMessage-testo\">\n"
       << "<h2 id=\"ShowMessage-titolo\">" << Escape(kMessageTitle) << "</h2>\n"
       << "<p id=\"ShowMessage-testo\" aria-live=\"assertive\"></p>\n"
       << "<button type=\"button\" id=\"ShowMessage-ok\" autofocus>" << Escape(kMessageOk)
       << "</button>\n</dialog>\n"
       << "</main>\n</body>\n</html>\n";
  return html.str();
}

std::string Style(std::string_view page, std::string_view window, const Face& face) {
  std::ostringstream css;
  css << "/* SPDX-FileCopyrightText: 2026 The Quorvel developers\n"
         "   SPDX-License-Identifier: GPL-3.0-or-later\n"
         "   Made by make_page from the window's control table, with web/page.css\n"
         "   and web/window.css. */\n";
  const char* weights[2] = {"400", "700"};
  for (int i = 0; i < 2; ++i) {
    css << "@font-face { font-family: \"" << face.family << "\"; font-style: normal; "
        << "font-weight: " << weights[i] << "; font-display: swap; src: url(\"" << face.files[i]
        << "\") format(\"woff2\"); }\n";
  }
  css << ":root { --window-red: " << Rgb(kWindowRed) << "; --face: \"" << face.family
      << "\", \"Liberation Sans\", Arial, Helvetica, sans-serif; }\n";

  // What every layout shares: fills, borders, alignment, weight.
  for (const ControlRow& row : kControls) {
    css << "#Form1 " << Selector(row.name) << " {";
    switch (row.fill) {
      case Fill::Red: break;  // the window's own
      case Fill::White: css << " background: " << Rgb(kWhite) << "; color: #000;"; break;
      case Fill::LightBlue: css << " background: " << Rgb(kLightBlue) << "; color: #000;"; break;
      case Fill::Standard: break;
    }
    if (row.border) {
      css << " border: " << (row.kind == Kind::Picture ? 2 : 1) << "px solid #000;";
    }
    if (row.kind != Kind::Button) {
      switch (row.align) {
        case Align::Left: css << " text-align: left;"; break;
        case Align::Right: css << " text-align: right; justify-content: flex-end;"; break;
        case Align::Center: css << " text-align: center; justify-content: center;"; break;
      }
    }
    css << " font-weight: " << (row.bold ? 700 : 400) << "; }\n";
  }

  css << page;

  // Screens as wide as the window, but for touch screens: the window as on
  // the desktop. A touch screen, however wide, keeps the flowing layout,
  // whose fields and buttons are big enough for a finger.
  css << "@media (min-width: " << Pixels(kClientArea.width) << "px) and (not (pointer: coarse)) {\n"
      << window
      // At whole CSS pixels, so that the window's edges fall on device
      // pixels: centred, rounded down (round() where the engine has it).
      << "main { align-items: stretch; justify-content: flex-start; padding-top: 24px; "
      << "padding-top: max(12px, round(down, (100vh - " << Px(kClientArea.height)
      << ") / 3, 1px)); }\n"
      << "#Form1, #stato, #nota { width: " << Px(kClientArea.width)
      << "; margin-left: auto; margin-right: auto; margin-left: max(0px, round(down, (100% - "
      << Px(kClientArea.width) << ") / 2, 1px)); }\n"
      << "#Form1 { position: relative; height: " << Px(kClientArea.height) << "; }\n";
  for (const ControlRow& row : kControls) {
    const int width = row.reach > 0 ? row.reach : row.box.width;
    const double points = row.points > 0 ? row.points : kDefaultPoints;
    css << "#Form1 " << Selector(row.name) << " { position: absolute; left: " << Px(row.box.left)
        << "; top: " << Px(row.box.top) << "; width: " << Px(width) << "; height: "
        << Px(row.box.height) << "; font-size: " << FontPixels(points) << "px; }\n";
  }
  css << "}\n";
  return css.str();
}

// Every character the page may show, each once, in code order.
std::string Glyphs(std::string_view script) {
  std::set<std::string> characters;
  auto add = [&](std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
      std::size_t n = 1;
      const auto lead = static_cast<unsigned char>(text[i]);
      if (lead >= 0xf0) n = 4;
      else if (lead >= 0xe0) n = 3;
      else if (lead >= 0xc0) n = 2;
      if (lead >= 0x20 && lead != 0x7f) characters.insert(std::string(text.substr(i, n)));
      i += n;
    }
  };
  for (char c = 0x20; c < 0x7f; ++c) characters.insert(std::string(1, c));
  for (const ControlRow& row : kControls) {
    add(row.caption);
    if (row.accessibleName) add(row.accessibleName);
    if (row.accessibleDescription) add(row.accessibleDescription);
  }
  for (const quorvel::FieldRule* rule :
       {&quorvel::DampingRule, &quorvel::CutoffRule, &quorvel::GainRule, &quorvel::RRule,
        &quorvel::RaRule, &quorvel::SuggestCutoffRule}) {
    for (std::string_view text : {rule->emptyMessage, rule->zeroMessage, rule->characterMessage,
                                  rule->tooLargeMessage, rule->negativeMessage}) {
      add(text);
    }
  }
  add(quorvel::kOutOfScaleMessage);
  for (std::string_view text :
       {kTitle, kDescription, kLoading, kNoScript, kNote, kLicences, kMessageTitle, kMessageOk}) {
    add(text);
  }
  add(script);
  std::string out;
  for (const std::string& c : characters) out += c;
  return out;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
  std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
  if (size < 0 || !in.seekg(0) || !in.read(text.data(), size)) {
    throw std::runtime_error("cannot read " + path);
  }
  return text;
}

void Write(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 9) {
    std::cerr << "usage: make_page OUT_DIR PAGE_CSS WINDOW_CSS PAGE_JS CORE_NAME FAMILY REGULAR "
                 "BOLD\n";
    return 1;
  }
  try {
    const std::string out = argv[1];
    const Face face{argv[6], {argv[7], argv[8]}};
    Write(out + "/index.html", Page(argv[5], face));
    Write(out + "/quorvel.css", Style(Read(argv[2]), Read(argv[3]), face));
    Write(out + "/glyphs.txt", Glyphs(Read(argv[4])));
  } catch (const std::exception& error) {
    std::cerr << "make_page: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
