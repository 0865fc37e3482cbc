// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <utility>

#include "actions.h"
#include "control_table.h"
#include "fonts.h"
#include "form1.h"

using namespace quorvel::ui;
using namespace quorvel::form;

namespace {

QString Name(const ControlRow& row) { return QString::fromLatin1(row.name); }

QRect TableRect(const ControlRow& row) {
  const int width = row.reach > 0 ? row.reach : row.box.width;
  return {Pixels(row.box.left), Pixels(row.box.top), Pixels(width), Pixels(row.box.height)};
}

QString ShownText(QWidget* w) {
  if (auto* label = qobject_cast<QLabel*>(w)) return label->text();
  if (auto* field = qobject_cast<QLineEdit*>(w)) return field->text();
  if (auto* button = qobject_cast<QPushButton*>(w)) return button->text();
  return {};
}

QString Shown(const QString& name, const QString& text) {
  return QStringLiteral("%1: \"%2\"").arg(name, text);
}

// One row of the case table (tests/cases/window_cases.json, read from the
// test's resources): the texts for Text1..Text5, the buttons clicked before
// (each writing its results), the button clicked, and either the button's
// results, each field with its text as written there ("." for the decimal
// separator), or the message of its one box; or, for "Azzera", the fields
// it empties, every other keeping its text.
struct WindowCase {
  QString name;
  QStringList inputs;  // Text1..Text5
  QStringList first;   // buttons that run designs, clicked in turn before `press`
  QString press;
  QList<std::pair<QString, QString>> results;  // in the button's order
  QString message;                             // empty for a design
  QStringList empties;                         // "Azzera": the fields it must empty
  QStringList keeps;                           // and those that keep their texts
};

// The button binding of a button that runs a design action, or nullptr.
const ButtonBinding* DesignButton(const QString& name) {
  const auto button = std::find_if(
      kButtonBindings.begin(), kButtonBindings.end(),
      [&](const ButtonBinding& b) { return b.action && QLatin1String(b.name) == name; });
  return button == kButtonBindings.end() ? nullptr : &*button;
}

// The texts of a JSON array of texts; false if it is not one.
bool Texts(const QJsonValue& value, QStringList& out) {
  if (!value.isArray()) return false;
  for (const QJsonValue& item : value.toArray()) {
    if (!item.isString()) return false;
    out << item.toString();
  }
  return true;
}

// What ReadCaseTable gives: the rows, or none and what is wrong.
struct CaseTable {
  QList<WindowCase> cases;
  QString problem;
};

QString Fault(const QString& path, qsizetype index, const QString& name, const QString& what) {
  return QStringLiteral("case table %1, case %2 (\"%3\"): %4").arg(path).arg(index).arg(name, what);
}

// The table at `path`, JSON: {"cases": [{"name", "inputs": {"Text1"..
// "Text5"}, optionally "first": [buttons that run designs], "press": a
// button that runs a design, and either "results": {each field that button
// writes: its text} or "message"; or "press": "Azzera" with "empties" and
// "keeps", lists of fields, all nine between them}]}; other members are the
// web page's tests' or comments. If the file cannot be read, or any row is
// not so, no rows, and `problem` names the row and what is wrong.
CaseTable ReadCaseTable(const QString& path) {
  CaseTable table;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    table.problem =
        QStringLiteral("cannot read the case table %1: %2").arg(path, file.errorString());
    return table;
  }
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
  if (error.error != QJsonParseError::NoError) {
    table.problem = QStringLiteral("case table %1 is not JSON: %2 at byte %3")
                        .arg(path, error.errorString())
                        .arg(error.offset);
    return table;
  }
  const QJsonArray cases = document.object().value(QStringLiteral("cases")).toArray();
  if (cases.isEmpty()) {
    table.problem = QStringLiteral("case table %1 has no \"cases\" array of rows").arg(path);
    return table;
  }
  QStringList typed;  // in the bindings' order, Text1..Text5
  for (const FieldBinding& field : kFieldBindings) {
    if (!field.result) typed << QString::fromLatin1(field.name);
  }
  QStringList sortedTyped = typed;  // as QJsonObject::keys() gives them
  sortedTyped.sort();
  QStringList names;
  for (qsizetype i = 0; i < cases.size(); ++i) {
    const QJsonObject entry = cases[i].toObject();
    WindowCase row;
    row.name = entry.value(QStringLiteral("name")).toString();
    const auto fault = [&](const QString& what) {
      table.problem = Fault(path, i, row.name, what);
      table.cases.clear();
      return table;
    };
    if (row.name.isEmpty()) return fault(QStringLiteral("no name"));
    if (names.contains(row.name)) return fault(QStringLiteral("a second row of this name"));
    names << row.name;

    const QJsonObject inputs = entry.value(QStringLiteral("inputs")).toObject();
    if (inputs.keys() != sortedTyped) {
      return fault(
          QStringLiteral("\"inputs\" must give exactly %1").arg(typed.join(QStringLiteral(", "))));
    }
    for (const QString& field : typed) {
      if (!inputs.value(field).isString()) return fault(field + QStringLiteral(" is not a text"));
      row.inputs << inputs.value(field).toString();
    }

    if (entry.contains(QStringLiteral("first"))) {
      if (!Texts(entry.value(QStringLiteral("first")), row.first)) {
        return fault(QStringLiteral("\"first\" is not a list of buttons"));
      }
      for (const QString& name : row.first) {
        if (!DesignButton(name)) {
          return fault(
              QStringLiteral("\"first\" names \"%1\", not a button that runs a design").arg(name));
        }
      }
    }

    row.press = entry.value(QStringLiteral("press")).toString();
    const bool reset =
        std::any_of(kButtonBindings.begin(), kButtonBindings.end(), [&](const ButtonBinding& b) {
          return b.command == Command::Reset && QLatin1String(b.name) == row.press;
        });
    const bool emptying =
        entry.contains(QStringLiteral("empties")) || entry.contains(QStringLiteral("keeps"));
    if (reset) {
      if (entry.contains(QStringLiteral("results")) || entry.contains(QStringLiteral("message"))) {
        return fault(
            QStringLiteral("a row of \"Azzera\" has \"empties\" and \"keeps\", not "
                           "\"results\" or \"message\""));
      }
      if (!Texts(entry.value(QStringLiteral("empties")), row.empties) ||
          !Texts(entry.value(QStringLiteral("keeps")), row.keeps)) {
        return fault(QStringLiteral("\"empties\" and \"keeps\" must be lists of fields"));
      }
      QStringList all;
      for (const FieldBinding& field : kFieldBindings) all << QString::fromLatin1(field.name);
      QStringList named = row.empties + row.keeps;
      named.sort();
      all.sort();
      if (named != all) {
        return fault(QStringLiteral("\"empties\" and \"keeps\" must name each of %1 once")
                         .arg(all.join(QStringLiteral(", "))));
      }
      table.cases << row;
      continue;
    }
    const ButtonBinding* button = DesignButton(row.press);
    if (!button) {
      return fault(QStringLiteral("\"press\" is not a button that runs a design or \"Azzera\": "
                                  "\"%1\"")
                       .arg(row.press));
    }
    if (emptying) {
      return fault(QStringLiteral("only a row of \"Azzera\" has \"empties\" and \"keeps\""));
    }

    const bool hasResults = entry.contains(QStringLiteral("results"));
    if (hasResults == entry.contains(QStringLiteral("message"))) {
      return fault(QStringLiteral("needs either \"results\" or \"message\""));
    }
    if (!hasResults) {
      row.message = entry.value(QStringLiteral("message")).toString();
      if (row.message.isEmpty()) return fault(QStringLiteral("\"message\" is not a text"));
    } else {
      const QJsonObject results = entry.value(QStringLiteral("results")).toObject();
      QStringList written;
      for (const char* field : button->Results()) written << QString::fromLatin1(field);
      written.sort();
      if (results.keys() != written) {
        return fault(QStringLiteral("\"results\" must give exactly %1, what %2 writes")
                         .arg(written.join(QStringLiteral(", ")), row.press));
      }
      for (const char* field : button->Results()) {
        const QJsonValue text = results.value(QLatin1String(field));
        if (!text.isString()) return fault(QLatin1String(field) + QStringLiteral(" is not a text"));
        row.results.emplace_back(QString::fromLatin1(field), text.toString());
      }
    }
    table.cases << row;
  }
  return table;
}

// What a message box showed, and whether the test's way of dismissing it
// closed it.
struct SeenBox {
  QString title;
  QString text;
  QStringList buttons;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool modal = false;  // the window took no input while it was shown
  bool dismissed = false;
};

// The window tests' fixture for message boxes. Every dialog that opens while
// a test runs is seen as it is shown. One the test does not expect fails the
// test there and then, with its text, and is closed; one the test expects
// (expectBoxes) is read and dismissed the test's way. So no test waits for
// ever on a box, and none goes on as if a refusal had not happened.
class BoxGuard : public QObject {
 public:
  using Dismiss = std::function<void(QMessageBox*)>;
  static void PressEnter(QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }

  // A dialog that is shown, if any.
  static QDialog* OpenDialog() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible()) return dialog;
    }
    return nullptr;
  }

  BoxGuard() { QCoreApplication::instance()->installEventFilter(this); }
  ~BoxGuard() override { QCoreApplication::instance()->removeEventFilter(this); }
  BoxGuard(const BoxGuard&) = delete;
  BoxGuard& operator=(const BoxGuard&) = delete;

  // Runs `act` and gives back the boxes it opened, in order, each dismissed
  // by `dismiss`.
  QList<SeenBox> expectBoxes(const std::function<void()>& act, Dismiss dismiss = PressEnter) {
    dismiss_ = std::move(dismiss);
    expected_.clear();
    expecting_ = true;
    act();
    // Boxes are opened, not exec()'d: act() returns with them shown, and
    // they are dismissed from the event loop.
    static_cast<void>(QTest::qWaitFor([] { return !OpenDialog(); }));
    expecting_ = false;
    return expected_;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (event->type() != QEvent::Show || !dialog) return false;
    SeenBox seen;
    seen.title = dialog->windowTitle();
    seen.modal = dialog->windowModality() != Qt::NonModal;
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
      seen.text = box->text();
      for (QAbstractButton* b : box->buttons()) seen.buttons << b->text();
      seen.icon = box->icon();
    }
    // Closed from within show(), the dialog would be closed before it
    // took the window's input; so it is closed from the event loop. The
    // dialog is the timer's context: the shot goes with the dialog.
    if (!expecting_ || !qobject_cast<QMessageBox*>(dialog)) {
      QTest::qFail(qPrintable(QStringLiteral("a message box the test did not expect: \"%1\"")
                                  .arg(seen.text.isEmpty() ? seen.title : seen.text)),
                   __FILE__, __LINE__);
      QTimer::singleShot(0, dialog, [dialog] { dialog->done(0); });
      return false;
    }
    const qsizetype index = expected_.size();
    expected_ << seen;
    QTimer::singleShot(0, dialog, [this, dialog, index] {
      auto* box = static_cast<QMessageBox*>(dialog);
      dismiss_(box);
      if (index < expected_.size()) expected_[index].dismissed = !box->isVisible();
      if (box->isVisible()) box->done(0);  // never leave a test waiting
    });
    return false;
  }

 private:
  Dismiss dismiss_;
  QList<SeenBox> expected_;
  bool expecting_ = false;
};

}  // namespace

Q_DECLARE_METATYPE(WindowCase)

class Form1Test : public QObject {
  Q_OBJECT

 private:
  BoxGuard boxes_;  // for every test, from init() to cleanup()
  std::unique_ptr<Form1> form_;
  QList<WindowCase> cases_;  // the case table, read once

  template <typename T>
  T* get(const char* name) const {
    auto* w = qobject_cast<T*>(form_->control(QString::fromLatin1(name)));
    if (!w) qFatal("no control %s", name);
    return w;
  }
  void setInputs(const QStringList& texts) {
    const char* names[] = {"Text1", "Text2", "Text3", "Text4", "Text5"};
    for (int i = 0; i < 5; ++i) get<QLineEdit>(names[i])->setText(texts[i]);
  }
  // Each control's shown text, as 'Label13: "139.29E-10"', in the table's order.
  QStringList allTexts() const {
    QStringList out;
    for (const ControlRow& row : kControls) {
      out << Shown(Name(row), ShownText(form_->control(Name(row))));
    }
    return out;
  }
  // `texts` (from allTexts) with the results written over, "." replaced by
  // the decimal separator of the window's number settings.
  static QStringList withResults(QStringList texts,
                                 const QList<std::pair<QString, QString>>& results) {
    const QString separator = QString::fromStdString(DecimalSeparator());
    for (const auto& [field, text] : results) {
      for (qsizetype i = 0; i < texts.size(); ++i) {
        if (Name(kControls[static_cast<std::size_t>(i)]) == field) {
          texts[i] = Shown(field, QString(text).replace(QLatin1Char('.'), separator));
        }
      }
    }
    return texts;
  }

 private Q_SLOTS:
  void initTestCase() {
    QApplication::setFont(DefaultFont());
    // A table that cannot be read, or a row not as WindowCase says, stops
    // the run here, saying which row and why.
    const CaseTable table = ReadCaseTable(QStringLiteral(QUORVEL_WINDOW_CASES));
    QVERIFY2(table.problem.isEmpty(), qPrintable(table.problem));
    cases_ = table.cases;
    // The run under Italian number settings (ui_tests_italian) checks the
    // results with a comma: it means nothing if the settings are not there.
    if (!qEnvironmentVariableIsEmpty("QUORVEL_EXPECT_ITALIAN")) {
      QCOMPARE(QString::fromStdString(DecimalSeparator()), QStringLiteral(","));
    }
  }

  void init() {
    form_ = std::make_unique<Form1>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  }
  void cleanup() {
    form_.reset();
    // No window of a test outlives it: one left is named, then closed, so
    // that the next test starts as the first did.
    QStringList left;
    QList<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) {
      left << QStringLiteral("%1 \"%2\"")
                  .arg(QString::fromLatin1(w->metaObject()->className()), w->windowTitle());
      windows << w;
    }
    for (const QPointer<QWidget>& w : windows) delete w.data();
    QVERIFY2(left.isEmpty(),
             qPrintable(QStringLiteral("windows left open: ") + left.join(QStringLiteral(", "))));
  }

  void startState() {
    QCOMPARE(form_->windowTitle(), QStringLiteral("Quorvel"));
    for (const ControlRow& row : kControls) {
      QWidget* w = form_->control(Name(row));
      QVERIFY2(w, row.name);
      if (row.kind == Kind::Picture) continue;
      QCOMPARE(ShownText(w), QString::fromUtf8(row.caption));
    }
    QCOMPARE(get<QLineEdit>("Text1")->text(), QStringLiteral("0.707106781"));
    QCOMPARE(get<QLineEdit>("Text5")->text(), QStringLiteral("10000"));
    QCOMPARE(QApplication::focusWidget(), form_->control(QStringLiteral("Command4")));
    // The table's controls, and the announcer of results to screen readers.
    QCOMPARE(form_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(),
             qsizetype{kControls.size()});
  }

  void tabCycle_data() {
    QTest::addColumn<bool>("backwards");
    QTest::newRow("Tab") << false;
    QTest::newRow("Shift+Tab") << true;
  }
  void tabCycle() {
    QFETCH(bool, backwards);
    QStringList expected{"Text5",    "Text4",    "Text1",    "Text2",   "Text3",
                         "Command1", "Command2", "Command3", "Command4"};
    if (backwards) {
      std::reverse(expected.begin(), expected.end());
      expected.removeFirst();
      expected << "Command4";
    }
    QStringList visited;
    for (int i = 0; i < 9; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab,
                      backwards ? Qt::ShiftModifier : Qt::NoModifier);
      visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, expected);
  }

  void geometryFollowsTheTable_data() {
    QTest::addColumn<QSize>("windowSize");
    QTest::newRow("as opened") << QSize(629, 458);
    QTest::newRow("enlarged") << QSize(1100, 800);
    QTest::newRow("shrunk") << QSize(300, 200);
  }
  void geometryFollowsTheTable() {
    QFETCH(QSize, windowSize);
    QCOMPARE(form_->size(), QSize(629, 458));
    form_->resize(windowSize);
    // qWaitFor, a function, rather than QTRY_COMPARE: that macro's own
    // arithmetic (Qt 6.8) narrows long to int inside this line. The
    // comparison after it reports a wait that ran out, with both sizes.
    static_cast<void>(QTest::qWaitFor([&] { return form_->size() == windowSize; }));
    QCOMPARE(form_->size(), windowSize);
    for (const ControlRow& row : kControls) {
      QCOMPARE(form_->control(Name(row))->geometry(), TableRect(row));
    }
    // Outside the controls the window is dark red, also in the added area.
    const QImage image = form_->grab().toImage();
    const QColor red(192, 0, 0);
    QCOMPARE(image.pixelColor(QPoint(250, 150) * image.devicePixelRatio()), red);
    if (windowSize.width() > 629) {
      QCOMPARE(image.pixelColor(QPoint(1000, 700) * image.devicePixelRatio()), red);
    }
  }

  // Every row of the shared case table, through the window's controls: the
  // five texts set, the row's first buttons clicked in turn (each writing
  // its results, no box), the button clicked, then either the button's
  // results (with the window's decimal separator for ".") and every other
  // field as it was, no box; or one box with the row's message and no field
  // changed; or, for "Azzera", the fields it empties empty and every other
  // as it was, no box. Each row runs in a fresh window, and again with
  // earlier results on show, which a design must overwrite and a refusal
  // leave alone.
  void windowCases_data() {
    QTest::addColumn<WindowCase>("row");
    QTest::addColumn<bool>("earlierResults");
    for (const WindowCase& row : cases_) {
      QTest::addRow("%s, fresh window", qPrintable(row.name)) << row << false;
      QTest::addRow("%s, earlier results on show", qPrintable(row.name)) << row << true;
    }
  }
  void windowCases() {
    QFETCH(WindowCase, row);
    QFETCH(bool, earlierResults);
    if (earlierResults) {
      // A design and a suggestion of no row of the table.
      setInputs({"0.5", "2000", "3", "4700", "10000"});
      QTest::mouseClick(get<QPushButton>("Command1"), Qt::LeftButton);
      QTest::mouseClick(get<QPushButton>("Command4"), Qt::LeftButton);
      for (const FieldBinding& field : kFieldBindings) {
        if (!field.result) continue;
        QVERIFY2(!get<QLabel>(field.name)->text().isEmpty(), field.name);
      }
    }
    setInputs(row.inputs);
    for (const QString& name : row.first) {
      const QList<SeenBox> first = boxes_.expectBoxes(
          [&] { QTest::mouseClick(get<QPushButton>(qPrintable(name)), Qt::LeftButton); });
      QVERIFY2(first.isEmpty(), qPrintable(name + QStringLiteral(", clicked first, showed a box")));
      for (const ButtonBinding& button : kButtonBindings) {
        if (QLatin1String(button.name) != name) continue;
        for (const char* field : button.Results()) {
          QVERIFY2(!get<QLabel>(field)->text().isEmpty(),
                   qPrintable(name + QStringLiteral(", clicked first, left %1 empty").arg(field)));
        }
      }
    }
    // A field kept that held nothing shows nothing.
    for (const QString& field : row.keeps) {
      QVERIFY2(!ShownText(form_->control(field)).isEmpty(),
               qPrintable(field + QStringLiteral(" holds nothing before ") + row.press));
    }
    const QStringList before = allTexts();

    const QList<SeenBox> boxes = boxes_.expectBoxes(
        [&] { QTest::mouseClick(get<QPushButton>(qPrintable(row.press)), Qt::LeftButton); });
    QStringList shown;
    for (const SeenBox& box : boxes) shown << box.text;
    if (!row.message.isEmpty()) {
      QVERIFY2(boxes.size() == 1, qPrintable(QStringLiteral("one box expected, shown: \"%1\"")
                                                 .arg(shown.join(QStringLiteral("\", \"")))));
      QCOMPARE(boxes[0].text, row.message);
      QCOMPARE(allTexts(), before);
      return;
    }
    QVERIFY2(boxes.isEmpty(), qPrintable(QStringLiteral("no box expected, shown: \"%1\"")
                                             .arg(shown.join(QStringLiteral("\", \"")))));
    if (!row.empties.isEmpty()) {
      QList<std::pair<QString, QString>> emptied;
      for (const QString& field : row.empties) emptied.emplace_back(field, QString());
      QCOMPARE(allTexts(), withResults(before, emptied));
      return;
    }
    QCOMPARE(allTexts(), withResults(before, row.results));
  }

  // At start the focus is on "R suggerita": Space there suggests, as the
  // table's first suggestion says.
  void suggestFromTheKeyboard() {
    const auto row = std::find_if(cases_.begin(), cases_.end(), [](const WindowCase& c) {
      return c.press == QLatin1String("Command4") && c.message.isEmpty();
    });
    QVERIFY2(row != cases_.end(), "the case table has no suggestion that R suggerita writes");
    setInputs(row->inputs);
    QCOMPARE(QApplication::focusWidget(), form_->control(QStringLiteral("Command4")));
    const QStringList before = allTexts();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QVERIFY2(before != withResults(before, row->results), "the suggestion was on show before");
    QCOMPARE(allTexts(), withResults(before, row->results));
  }

  void messageBoxLookAndDismissal_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("OK clicked") << 0;
    QTest::newRow("Enter") << 1;
    QTest::newRow("Esc") << 2;
    QTest::newRow("close box") << 3;
  }
  void messageBoxLookAndDismissal() {
    QFETCH(int, how);
    const auto dismiss = [how](QMessageBox* box) {
      switch (how) {
        case 0:
          QTest::mouseClick(box->buttons().first(), Qt::LeftButton);
          break;
        case 1:
          QTest::keyClick(box, Qt::Key_Return);
          break;
        case 2:
          QTest::keyClick(box, Qt::Key_Escape);
          break;
        default:
          box->close();
          break;
      }
    };
    const QList<SeenBox> boxes =
        boxes_.expectBoxes([&] { ShowMessage(form_.get(), QStringLiteral("Prova")); }, dismiss);
    QCOMPARE(boxes.size(), qsizetype{1});
    QCOMPARE(boxes[0].title, QStringLiteral("Quorvel"));
    QCOMPARE(boxes[0].text, QStringLiteral("Prova"));
    QCOMPARE(boxes[0].buttons, QStringList{QStringLiteral("OK")});
    QCOMPARE(boxes[0].icon, QMessageBox::NoIcon);
    QVERIFY(boxes[0].modal);
    QVERIFY(boxes[0].dismissed);
  }

  void enterAndEscInAFieldDoNothing() {
    setInputs({"", "", "", "", ""});
    const QStringList before = allTexts();
    // A box would fail the test as it opened.
    for (const char* name : {"Text1", "Text2", "Text3", "Text4", "Text5"}) {
      QTest::keyClick(get<QLineEdit>(name), Qt::Key_Return);
      QTest::keyClick(get<QLineEdit>(name), Qt::Key_Enter);
      QTest::keyClick(get<QLineEdit>(name), Qt::Key_Escape);
    }
    QTest::qWait(50);
    QCOMPARE(allTexts(), before);
    QVERIFY(form_->isVisible());
  }

  void resetKeepsTheSuggestion() {
    setInputs({"0.707106781", "1000", "6", "10000", "10000"});
    QTest::mouseClick(get<QPushButton>("Command1"), Qt::LeftButton);
    QTest::mouseClick(get<QPushButton>("Command4"), Qt::LeftButton);
    QCOMPARE(get<QLabel>("Label28")->text(), QStringLiteral("100E+02"));
    get<QLineEdit>("Text3")->setFocus();
    form_->ResetFields();
    for (const char* name : {"Text1", "Text2", "Text3", "Text4", "Text5"}) {
      QCOMPARE(get<QLineEdit>(name)->text(), QString());
    }
    for (const char* name : {"Label13", "Label19", "Label22"}) {
      QCOMPARE(get<QLabel>(name)->text(), QString());
    }
    QCOMPARE(get<QLabel>("Label28")->text(), QStringLiteral("100E+02"));
    QCOMPARE(QApplication::focusWidget(), form_->control(QStringLiteral("Text3")));
    QTest::mouseClick(get<QPushButton>("Command2"), Qt::LeftButton);  // on empty fields
    QCOMPARE(get<QLabel>("Label28")->text(), QStringLiteral("100E+02"));
    // Calcola after Azzera finds zeta empty, not back at its start value.
    const QList<SeenBox> boxes = boxes_.expectBoxes(
        [&] { QTest::mouseClick(get<QPushButton>("Command1"), Qt::LeftButton); });
    QCOMPARE(boxes.size(), qsizetype{1});
    QCOMPARE(boxes[0].text,
             QStringLiteral("Hai dimenticato di scrivere il fattore di smorzamento!!"));
  }

  void quitEndsTheProgram_data() {
    QTest::addColumn<bool>("fromFrame");
    QTest::newRow("Esci") << false;
    QTest::newRow("close box") << true;
  }
  void quitEndsTheProgram() {
    QFETCH(bool, fromFrame);
    // Both shots belong to this test: they go with `owner` when it ends,
    // whether the loop ended or not, and cannot end a later test's loop.
    QObject owner;
    QTimer::singleShot(0, &owner, [&] {
      if (fromFrame) {
        form_->close();
      } else {
        QTest::mouseClick(get<QPushButton>("Command3"), Qt::LeftButton);
      }
    });
    QTimer::singleShot(2000, &owner, [] { QCoreApplication::exit(1); });
    QVERIFY2(QApplication::exec() == 0, "the program did not end within 2 s");
  }

  void everyTextFitsItsBox() {
    auto fits = [](QWidget* w, const QString& text) -> QString {
      const QFontMetrics fm(w->font());
      const QRect inside = w->contentsRect();
      if (auto* label = qobject_cast<QLabel*>(w)) {
        if (label->wordWrap()) {
          const int room = inside.width() - std::max(label->indent(), 0);
          for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (fm.horizontalAdvance(word) > room) return QStringLiteral("word too wide");
          }
          const QString old = label->text();
          label->setText(text);
          const int need = label->heightForWidth(label->width());
          label->setText(old);
          if (need > label->height()) {
            return QStringLiteral("needs %1 px of height, has %2").arg(need).arg(label->height());
          }
          return {};
        }
        const QString old = label->text();
        label->setText(text);
        const QSize need = label->sizeHint();
        label->setText(old);
        if (need.width() > w->width() || need.height() > w->height()) {
          return QStringLiteral("needs %1x%2, has %3x%4")
              .arg(need.width())
              .arg(need.height())
              .arg(w->width())
              .arg(w->height());
        }
        return {};
      }
      // Buttons and fields: the text and a few pixels of face on each side.
      const int need = fm.horizontalAdvance(text) + 8;
      if (need > w->width() || fm.height() > w->height()) {
        return QStringLiteral("needs %1 px, has %2").arg(need).arg(w->width());
      }
      return {};
    };
    for (const ControlRow& row : kControls) {
      QWidget* w = form_->control(Name(row));
      QStringList texts{QString::fromUtf8(row.caption)};
      if (row.kind == Kind::Result) {
        // Every text an action can write there, widest cases included.
        texts = Name(row) == QLatin1String("Label28")
                    ? QStringList{"n.d.", "100E+03", "100E+02", "330E+01"}
                    : QStringList{"n.d.",         "000.00E+00",   "-100.00E-102",
                                  "-100,00E-102", "-888.88E+308", "-494.07E-326"};
      }
      for (const QString& text : texts) {
        const QString problem = fits(w, text);
        QVERIFY2(problem.isEmpty(),
                 qPrintable(QStringLiteral("%1 \"%2\": %3").arg(Name(row), text, problem)));
      }
    }
  }

  void accessibleNamesAndDescriptions() {
    for (const ControlRow& row : kControls) {
      QWidget* w = form_->control(Name(row));
      if (row.kind == Kind::Field || row.kind == Kind::Picture) {
        QVERIFY2(row.accessibleName, row.name);
        QCOMPARE(w->accessibleName(), QString::fromUtf8(row.accessibleName));
      }
      if (row.kind == Kind::Result || row.kind == Kind::Picture) {
        QVERIFY2(row.accessibleDescription, row.name);
        QCOMPARE(w->accessibleDescription(), QString::fromUtf8(row.accessibleDescription));
      }
      if (row.buddy) {
        QWidget* field = form_->control(QString::fromLatin1(row.buddy));
        QCOMPARE(qobject_cast<QLabel*>(w)->buddy(), field);
        // A screen reader speaks the label for the field: its meaning and unit.
        QCOMPARE(w->accessibleName(), field->accessibleName());
      }
    }
    // Every input field has a symbol label as its buddy.
    for (const ControlRow& row : kControls) {
      if (row.kind != Kind::Field) continue;
      const bool named = std::any_of(kControls.begin(), kControls.end(), [&](const ControlRow& r) {
        return r.buddy && QLatin1String(r.buddy) == QLatin1String(row.name);
      });
      QVERIFY2(named, row.name);
    }
    // A screen reader reads a result field's shown text as its name.
    setInputs({"0.707106781", "1000", "0", "10000", "10000"});
    QTest::mouseClick(get<QPushButton>("Command1"), Qt::LeftButton);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(get<QLabel>("Label13"));
    QVERIFY(iface);
    QCOMPARE(iface->text(QAccessible::Name), get<QLabel>("Label13")->text());
    QCOMPARE(iface->text(QAccessible::Description), QString::fromUtf8("capacit\u00e0 C1 in farad"));
  }
};

QTEST_MAIN(Form1Test)
#include "form1_test.moc"
