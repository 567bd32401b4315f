// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/ResultLabel.h"

// Passes the text and parent to QLabel; no state of its own.
ResultLabel::ResultLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
}
