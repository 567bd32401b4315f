// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

// Named icons of the four icon sets compiled into the program, drawn in any
// colour. The icons are vector drawings: a QIcon renders sharply at every size it
// is asked for. User-interface thread only.
namespace Icons {
// set: "mdi", "fa", "fa-solid" or "el"; name: the icon's name in that set.
// An unknown icon gives an empty icon.
QIcon icon(const QString& set, const QString& name, const QColor& colour);
// The icon drawn into a transparent pixmap of the given size, centred and scaled to
// fit. An unknown icon or an empty size gives a null pixmap.
QPixmap pixmap(const QString& set, const QString& name, const QColor& colour, const QSize& size);
bool exists(const QString& set, const QString& name);
}
