// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

class QAction;
class NembraUpdaterView;

// Logic of the update notice.
class NembraUpdaterPresenter : public QObject {
    Q_OBJECT
public:
    NembraUpdaterPresenter(NembraUpdaterView* view, QAction* update_on_startup_action);

    // Opens the download page in the user's web browser, then closes the notice.
    void goToDownloadPage();
    // Ticking "Don't show on startup" switches the start-up check off in the Help
    // menu; unticking switches it on again.
    void dontShowAgainToggled(bool checked);
    void softwareFound(const QString& version_text, bool startup);
    void softwareNotFound();

private:
    NembraUpdaterView* view;
    QAction* update_on_startup_action;
};
