// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/EditableDropDown.h"

// Rebuilds the whole list on each update, fixed entries last.
EditableDropDown::EditableDropDown(QWidget* parent)
    : QComboBox(parent)
{
}

void EditableDropDown::updateItems(const QList<QStringList>& rows)
{
    clear();
    // value(0) gives an empty string for a row without fields.
    for (const QStringList& row : rows)
        addItem(row.value(0));
    insertSeparator(count());
    addItem(QStringLiteral("Custom"));
    addItem(QStringLiteral("+ Add new"));
}
