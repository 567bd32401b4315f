// SPDX-License-Identifier: GPL-3.0-or-later
#include "presenters/NembraUpdaterPresenter.h"

#include "util/Defaults.h"
#include "views/NembraUpdaterView.h"

#include <QAction>
#include <QDesktopServices>

// Shows the outcome of an update check in the notice and handles its controls. A found version and
// an up-to-date result each set the label and the visibility of both the button and the checkbox,
// so one notice can show either result after the other. The presenter is a QObject child of the
// view and is destroyed with it.
NembraUpdaterPresenter::NembraUpdaterPresenter(NembraUpdaterView* view, QAction* update_on_startup_action)
    : QObject(view)
    , view(view)
    , update_on_startup_action(update_on_startup_action)
{
}

void NembraUpdaterPresenter::goToDownloadPage()
{
    QDesktopServices::openUrl(downloadPage());
    view->close();
}

void NembraUpdaterPresenter::dontShowAgainToggled(bool checked)
{
    update_on_startup_action->setChecked(!checked);
}

void NembraUpdaterPresenter::softwareFound(const QString& version_text, bool startup)
{
    view->software_found_label->setText(QStringLiteral("Nembra Contact Angle ") + version_text
                                        + QStringLiteral(" found."));
    view->download_button->show();
    view->dont_show_again_checkbox->setVisible(startup);
}

void NembraUpdaterPresenter::softwareNotFound()
{
    view->software_found_label->setText(QStringLiteral("Software up to date."));
    view->download_button->hide();
    view->dont_show_again_checkbox->hide();
}
