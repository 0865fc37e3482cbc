// SPDX-FileCopyrightText: 2026 The Quorvel developers
// SPDX-License-Identifier: GPL-3.0-or-later

// Tells a screen reader something that happened away from the focus, such as
// results written by "Calcola", without moving the focus.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace quorvel::ui {

// announce(text) hands `text` to the accessibility bus, for the screen
// reader to speak at once:
// - Qt 6.8 and later: as an announcement of the window (AT-SPI
//   object:announcement), which Orca 45 and later speaks.
// - Before: the toolkit has no announcement, so a notification object
//   appears in the window (AT-SPI role notification, then
//   state-changed:showing), which Orca 43 speaks as it shows. It is 0 x 0
//   pixels, so nothing changes on screen; each text gets a new object,
//   since Orca says nothing when the same object shows again.
// With no assistive technology active, nothing is sent or made.
class Announcer : public QObject {
  Q_OBJECT

 public:
  explicit Announcer(QWidget* window);
  void announce(const QString& text);

 private:
  QWidget* window_;
  QPointer<QWidget> shown_;  // the notification of the last text (Qt < 6.8)
};

// The notification object of Qt < 6.8: a bare widget whose accessible role
// is Notification and whose name is the text.
class Notification : public QWidget {
  Q_OBJECT

 public:
  Notification(QWidget* window, const QString& text);
};

}  // namespace quorvel::ui
