// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/CameraConnectionView.h"

#include "presenters/CameraConnectionPresenter.h"
#include "util/DialogSeam.h"
#include "widgets/ImageViewBox.h"
#include "widgets/SignalImageItem.h"

#include <QIcon>

// Shows the camera selection dialog and forwards its widget events to a presenter, which does the
// work. The dialog's whole run happens inside the constructor: form, preview, presenter and
// connections are set up, a modal run follows, and then the preview is closed. The slots use
// `presenter` unchecked, so it is created before anything is connected to them.
CameraConnectionView::CameraConnectionView(const CameraLinks& links, bool startup)
    : QDialog(links.main_window)
    , links(links)
    , startup(startup)
{
    setupUi(this);
    setFixedSize(465, 360);
    setWindowIcon(QIcon(QStringLiteral(":/nembra-icon")));
    // At start-up the splash screen stays on top of everything; so must the question.
    if (startup)
        setWindowFlag(Qt::WindowStaysOnTopHint);

    view = new ImageViewBox(this);
    view->setMouseEnabled(false, false);
    image_item = new SignalImageItem;
    view->addItem(image_item);
    camera_preview_layout->insertWidget(0, view);

    presenter = new CameraConnectionPresenter(this);

    connect(select_camera_button, &QPushButton::clicked, this, &CameraConnectionView::getCameraAddress);
    // textActivated is emitted for the user's choices only, so filling the list from code does not
    // reach showCameraView() this way.
    connect(camera_combobox, &QComboBox::textActivated, this, &CameraConnectionView::showCameraView);
    connect(camera_combobox, &ComboBox::focusOutSignal, this, &CameraConnectionView::validateChoice);
    connect(camera_combobox, &ComboBox::popupAboutToBeShown, this, &CameraConnectionView::populateCameraCombo);
    connect(preview_selection_checkbox, &QCheckBox::stateChanged, this,
            &CameraConnectionView::handlePreviewSelection);

    // Everything the dialog needs must be in place before this call, as the lines after it run
    // only once the dialog has ended.
    DialogSeam::instance().exec(*this);

    presenter->closePreview();
    // `camera_chosen` must hold a function outside start-up, since calling an empty std::function
    // throws.
    if (!startup)
        this->links.camera_chosen();
}

CameraConnectionView::~CameraConnectionView() = default;

void CameraConnectionView::getCameraAddress() { presenter->getCameraAddress(); }
void CameraConnectionView::showCameraView(const QString& text) { presenter->showCameraView(text); }
void CameraConnectionView::validateChoice() { presenter->validateChoice(); }
void CameraConnectionView::populateCameraCombo() { presenter->populateCameraCombo(); }
void CameraConnectionView::handlePreviewSelection(int state) { presenter->handlePreviewSelection(state); }
