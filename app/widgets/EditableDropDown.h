// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QComboBox>
#include <QList>
#include <QStringList>

// The solvent chooser: the library's names, a separator, "Custom" and "+ Add new".
class EditableDropDown : public QComboBox {
    Q_OBJECT
public:
    explicit EditableDropDown(QWidget* parent = nullptr);

    // Replaces the items with the first field of every row, in order, then the
    // separator (index n), "Custom" (n + 1) and "+ Add new" (n + 2).
    void updateItems(const QList<QStringList>& rows);
};
