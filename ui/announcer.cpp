// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#include "announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QtGlobal>

namespace quorvel::ui {
namespace {

QAccessibleInterface* NotificationFactory(const QString& className, QObject* object) {
  if (className == QLatin1String(Notification::staticMetaObject.className()) && object &&
      object->isWidgetType()) {
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Notification);
  }
  return nullptr;
}

}  // namespace

Notification::Notification(QWidget* window, const QString& text) : QWidget(window) {
  static const bool installed = [] {
    QAccessible::installFactory(&NotificationFactory);
    return true;
  }();
  static_cast<void>(installed);
  setObjectName(QStringLiteral("Notification"));
  setGeometry(0, 0, 0, 0);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAccessibleName(text);
}

Announcer::Announcer(QWidget* window) : QObject(window), window_(window) {}

void Announcer::announce(const QString& text) {
  if (!QAccessible::isActive()) return;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
  QAccessibleAnnouncementEvent event(window_, text);
  event.setPoliteness(QAccessible::AnnouncementPoliteness::Polite);
  QAccessible::updateAccessibility(&event);
#else
  delete shown_;
  shown_ = new Notification(window_, text);
  shown_->show();
#endif
}

}  // namespace quorvel::ui
