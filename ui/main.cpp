#include <QApplication>

#include "fonts.h"
#include "form1.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quorvel"));
  QApplication::setFont(quorvel::ui::DefaultFont());
  quorvel::ui::Form1 form;
  form.show();
  return QApplication::exec();
}
