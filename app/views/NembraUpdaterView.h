// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui_NembraUpdaterView.h"

#include <QString>
#include <QWidget>

class QAction;
class NembraUpdaterPresenter;

// The update notice: the maker's logo, what the check found, a button to the
// download page and, after a start-up check, "Don't show on startup". A fixed-size,
// application-modal window that stays on top; it is shown as soon as it is built
// and deletes itself when closed.
class NembraUpdaterView : public QWidget, public Ui::NembraUpdaterView {
    Q_OBJECT
public:
    // `update_on_startup_action`: "Check for updates on startup", which the notice's box
    // switches off.
    NembraUpdaterView(QWidget* main_window, QAction* update_on_startup_action);

    NembraUpdaterPresenter* updater_presenter = nullptr;

    // "Nembra Contact Angle <version text> found." with the download button; the
    // check box only after a start-up check.
    void softwareFound(const QString& version_text, bool startup);
    // "Software up to date.", no button, no check box.
    void softwareNotFound();
};
