// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>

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

class Form1Test : public QObject {
  Q_OBJECT

 private:
  BoxGuard boxes_;  // for every test, from init() to cleanup()
  std::unique_ptr<Form1> form_;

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
  QStringList allTexts() const {
    QStringList out;
    for (const ControlRow& row : kControls) out << ShownText(form_->control(Name(row)));
    return out;
  }

 private Q_SLOTS:
  void initTestCase() { QApplication::setFont(DefaultFont()); }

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

  void calculateWritesTheThreeResults() {
    setInputs({"0.707106781", "1000", "6", "10000", "10000"});
    QTest::mouseClick(get<QPushButton>("Command1"), Qt::LeftButton);
    QCOMPARE(get<QLabel>("Label13")->text(), QStringLiteral("139.29E-10"));
    QCOMPARE(get<QLabel>("Label19")->text(), QStringLiteral("181.85E-10"));
    QCOMPARE(get<QLabel>("Label22")->text(), QStringLiteral("995.26E+01"));
    QCOMPARE(get<QLabel>("Label28")->text(), QString());
  }

  void suggestFromTheKeyboard() {
    get<QLineEdit>("Text2")->setText(QStringLiteral("1e6"));
    QCOMPARE(QApplication::focusWidget(), form_->control(QStringLiteral("Command4")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(get<QLabel>("Label28")->text(), QStringLiteral("330E+01"));
  }

  void refusedClickShowsOneBoxAndChangesNothing_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<QString>("message");
    QTest::newRow("Calcola, all empty")
        << "Command1" << QStringList{"", "", "", "", ""}
        << "Hai dimenticato di scrivere il fattore di smorzamento!!";
    QTest::newRow("Calcola, negative gain")
        << "Command1" << QStringList{"0.7", "1000", "-3", "1", "1"}
        << "Il guadagno A deve essere maggiore o uguale a 0 dB!";
    QTest::newRow("Calcola, out of scale")
        << "Command1" << QStringList{"10000", "1000", "6", "10000", "10000"}
        << QString::fromUtf8(quorvel::kOutOfScaleMessage.data(),
                             static_cast<qsizetype>(quorvel::kOutOfScaleMessage.size()));
    QTest::newRow("R suggerita, empty ft at start")
        << "Command4" << QStringList{"0.707106781", "", "", "", "10000"}
        << "Hai dimenticato di scrivere la frequenza di taglio ft";
    QTest::newRow("R suggerita, ft 0")
        << "Command4" << QStringList{"", "0", "", "", ""}
        << QString::fromUtf8("La frequenza di taglio non pu\u00f2 essere 0!");
  }
  void refusedClickShowsOneBoxAndChangesNothing() {
    QFETCH(QString, button);
    QFETCH(QStringList, inputs);
    QFETCH(QString, message);
    // Earlier results on show.
    setInputs({"0.707106781", "1000", "6", "10000", "10000"});
    QTest::mouseClick(get<QPushButton>("Command1"), Qt::LeftButton);
    get<QLineEdit>("Text2")->setText(QStringLiteral("1000"));
    QTest::mouseClick(get<QPushButton>("Command4"), Qt::LeftButton);
    setInputs(inputs);
    const QStringList before = allTexts();

    const QList<SeenBox> boxes = boxes_.expectBoxes([&] {
      QTest::mouseClick(get<QPushButton>(button.toLatin1().constData()), Qt::LeftButton);
    });
    QCOMPARE(boxes.size(), qsizetype{1});
    QCOMPARE(boxes[0].text, message);
    QCOMPARE(allTexts(), before);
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

  void commaUnderItalianSettings() {
    if (qEnvironmentVariableIsEmpty("QUORVEL_EXPECT_ITALIAN")) {
      QSKIP("runs as the ui_tests_italian test, under LC_ALL=it_IT.UTF-8");
    }
    QCOMPARE(QLocale::system().decimalPoint(), QStringLiteral(","));
    setInputs({"0.707106781", "1000", "0", "10000", "10000"});
    QTest::mouseClick(get<QPushButton>("Command1"), Qt::LeftButton);
    QCOMPARE(get<QLabel>("Label13")->text(), QStringLiteral("225,08E-10"));
    QCOMPARE(get<QLabel>("Label22")->text(), QStringLiteral("000,00E+00"));
  }
};

QTEST_MAIN(Form1Test)
#include "form1_test.moc"
