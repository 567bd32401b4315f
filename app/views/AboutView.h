// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class LicenseView;
class QCloseEvent;
class QLabel;
class QPushButton;
class QSvgWidget;

// "About": the maker's logo in the theme's colour, the program's name and version,
// what it does, what it is built with and its licence, with "License" and "Close".
// A window of its own above the main window.
class AboutView : public QWidget {
    Q_OBJECT
public:
    explicit AboutView(const QString& version_text, QWidget* parent = nullptr);

    QSvgWidget* logo = nullptr;
    QLabel* title_label = nullptr;
    QLabel* description_label = nullptr;
    QLabel* attribution_label = nullptr;
    QLabel* notice_label = nullptr;
    QPushButton* license_button = nullptr;
    QPushButton* close_button = nullptr;
    // The licence window last opened from here, if any.
    QPointer<LicenseView> license;

    // A new licence window replacing the one opened before, shown.
    void showLicense();
    // The white logo for the dark theme, the blue one otherwise.
    void updateTheme(bool dark);

protected:
    // Closing the About window closes its licence window too.
    void closeEvent(QCloseEvent* event) override;
};
