// The toolkit's floor: a bare window holding one label, ended at its first
// paint.
#include <QApplication>
#include <QLabel>

#include "first_paint.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QLabel label(QStringLiteral("Quorvel"));
  label.installEventFilter(new FirstPaint(&label));
  label.show();
  return QApplication::exec();
}
