// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLabel>

// One line of the results panel. It adds nothing to QLabel but its own class name,
// by which the style sheets address the result labels (type selector `ResultLabel`).
class ResultLabel : public QLabel {
    Q_OBJECT
public:
    explicit ResultLabel(const QString& text, QWidget* parent = nullptr);
};
