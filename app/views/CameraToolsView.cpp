// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/CameraToolsView.h"

// Creates the form's widgets as children of this panel, nothing more.
CameraToolsView::CameraToolsView(QWidget* parent)
    : QWidget(parent)
{
    setupUi(this);
}
