// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/ComboBox.h"

// Emits each signal before the base call, so directly connected slots finish first.
void ComboBox::showPopup()
{
    Q_EMIT popupAboutToBeShown();
    QComboBox::showPopup();
}

void ComboBox::focusOutEvent(QFocusEvent* event)
{
    Q_EMIT focusOutSignal();
    QComboBox::focusOutEvent(event);
}
