// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The camera selection dialog answered in a test as a user's clicks would.

#include "views/CameraConnectionView.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QTest>

// Answers the camera selection dialog as a user choosing the first camera would: the list
// opened, its first entry taken, "Select Camera" pressed.
inline int chooseFirstCamera(QDialog& dialog)
{
    auto& view = static_cast<CameraConnectionView&>(dialog);
    view.camera_combobox->showPopup();
    QAbstractItemView* list = view.camera_combobox->view();
    list->setCurrentIndex(list->model()->index(0, 0));
    QTest::keyClick(list, Qt::Key_Return);
    view.select_camera_button->click();
    return dialog.result();
}
