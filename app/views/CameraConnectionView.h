// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui_CameraConnectionView.h"

#include "views/CameraLinks.h"

#include <QDialog>

class CameraConnectionPresenter;
class ImageViewBox;
class SignalImageItem;

// "Select Camera": the user picks a camera from the list of attached ones, optionally
// with a live grey preview, and the choice becomes the main window's
// `camera_address`. Constructing the view runs it modally and returns once it has
// closed and its preview has released the camera; outside start-up the main window
// then reports the camera state. The form's widgets are public members.
class CameraConnectionView : public QDialog, public Ui::CameraConnectionView {
    Q_OBJECT
public:
    CameraConnectionView(const CameraLinks& links, bool startup = false);
    ~CameraConnectionView() override;

    CameraLinks links;
    const bool startup;
    CameraConnectionPresenter* presenter = nullptr;
    // The preview: an image view with mouse panning and zooming off.
    ImageViewBox* view = nullptr;
    SignalImageItem* image_item = nullptr;

public Q_SLOTS:
    void getCameraAddress();
    void showCameraView(const QString& text);
    void validateChoice();
    void populateCameraCombo();
    void handlePreviewSelection(int state);
};
