// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFrame>

// A framed, titled space that holds the place of a panel still to be built.
class PanelPlaceholder : public QFrame {
    Q_OBJECT
public:
    PanelPlaceholder(const QString& title, QWidget* parent = nullptr);
};
