// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLineEdit>

// A line edit for names in the file system: typing any of \ / : * ? " < > | is
// refused, and the tool tip says so. Text set by the program is taken as it is, so
// a folder chosen with a browse button fits although it holds separators.
class SaveLine : public QLineEdit {
    Q_OBJECT
public:
    explicit SaveLine(QWidget* parent = nullptr, const QString& text = QString());
};
