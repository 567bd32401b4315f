// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/CameraPreferencesView.h"

#include "presenters/CameraPreferencesPresenter.h"
#include "views/CameraLinks.h"

#include <QCloseEvent>
#include <QIcon>

// Lets the user edit and store how captures are saved, passing the work to a presenter. The form
// is set up first and the presenter next, because the connections need both as end points.
// editingFinished is sent when the user ends an edit, not when code calls setValue(), so values
// written by code do not come back through those two connections.
CameraPreferencesView::CameraPreferencesView(QWidget* view_finder, const CameraLinks& links)
    : QWidget(view_finder, Qt::Window)
{
    setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/nembra-icon")));
    setWindowModality(Qt::ApplicationModal);
    presenter = new CameraPreferencesPresenter(this, links);

    connect(apply_button, &QPushButton::clicked, this, &CameraPreferencesView::applySettings);
    connect(image_save_dir_browser, &QPushButton::clicked, this,
            [this] { chooseDirectory(image_save_directory_edit); });
    connect(video_save_dir_browser, &QPushButton::clicked, this,
            [this] { chooseDirectory(video_save_directory_edit); });
    connect(time_increment_spinbox, &QDoubleSpinBox::editingFinished, presenter,
            &CameraPreferencesPresenter::incrementEdited);
    connect(framerate_spinbox, &QDoubleSpinBox::editingFinished, presenter,
            &CameraPreferencesPresenter::frameRateEdited);
    presenter->setSettings();
}

void CameraPreferencesView::openPreferences() { presenter->openPreferences(); }
void CameraPreferencesView::applySettings() { presenter->applySettings(); }
void CameraPreferencesView::chooseDirectory(QLineEdit* widget) { presenter->chooseDirectory(widget); }

void CameraPreferencesView::closeEvent(QCloseEvent* event)
{
    // Ignoring the event makes QWidget::close() return false and leaves the window as it is, so
    // hide() has to take it off the screen.
    hide();
    event->ignore();
}
