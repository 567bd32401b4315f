// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "util/HelperFunctions.h"

#include <QString>
#include <QWidget>

class QPlainTextEdit;
class QPushButton;

// "Nembra Contact Angle License": the licence text installed with the program, read
// only, with a Close button. The caller shows it.
class LicenseView : public QWidget {
    Q_OBJECT
public:
    // `license_path`: the licence file, "LICENSE.txt" in the installed data folder
    // unless a caller names another.
    explicit LicenseView(QWidget* parent = nullptr, const QString& license_path = resourcePath(QStringLiteral("LICENSE.txt")));

    QPlainTextEdit* license_text = nullptr;
    QPushButton* close_button = nullptr;
};
