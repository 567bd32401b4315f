// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui_CameraPreferencesView.h"

#include <QWidget>

class CameraPreferencesPresenter;
struct CameraLinks;
class QLineEdit;

// "Recording Settings": folders and base names of photos and videos, and the video's
// frame rate and time increment, kept in the settings store. Created hidden with the
// view finder and only hidden and shown after that; every opening shows the stored
// values, and captures read the widgets as they stand.
class CameraPreferencesView : public QWidget, public Ui::CameraPreferencesView {
    Q_OBJECT
public:
    CameraPreferencesView(QWidget* view_finder, const CameraLinks& links);

    CameraPreferencesPresenter* presenter = nullptr;

public Q_SLOTS:
    // Shows the stored values, then the window.
    void openPreferences();
    // Stores the values, then hides the window.
    void applySettings();
    void chooseDirectory(QLineEdit* widget);

protected:
    // Closing only hides the window; nothing is stored.
    void closeEvent(QCloseEvent* event) override;
};
