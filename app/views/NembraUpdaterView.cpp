// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/NembraUpdaterView.h"

#include "presenters/NembraUpdaterPresenter.h"

#include <QIcon>

#include <algorithm>

NembraUpdaterView::NembraUpdaterView(QWidget* main_window, QAction* update_on_startup_action)
    : QWidget(main_window, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                               | Qt::WindowStaysOnTopHint)
{
    setupUi(this);
    updater_presenter = new NembraUpdaterPresenter(this, update_on_startup_action);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    setFixedSize(270, 225);
    setWindowTitle(QStringLiteral("Nembra Contact Angle v" NEMBRA_VERSION));
    setWindowIcon(QIcon(QStringLiteral(":/nembra-icon")));
    // The check box keeps its right edge at the bottom right; where the platform's font
    // makes its text wider than the form's box, the box grows to the left.
    const QRect box = dont_show_again_checkbox->geometry();
    const int width = std::max(box.width(), dont_show_again_checkbox->sizeHint().width());
    dont_show_again_checkbox->setGeometry(box.right() + 1 - width, box.y(), width, box.height());

    connect(download_button, &QPushButton::clicked, updater_presenter, &NembraUpdaterPresenter::goToDownloadPage);
    connect(dont_show_again_checkbox, &QCheckBox::toggled, updater_presenter,
            &NembraUpdaterPresenter::dontShowAgainToggled);
    show();
}

void NembraUpdaterView::softwareFound(const QString& version_text, bool startup)
{
    updater_presenter->softwareFound(version_text, startup);
}

void NembraUpdaterView::softwareNotFound() { updater_presenter->softwareNotFound(); }
