// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui_CameraToolsView.h"

#include <QWidget>

// The view finder's "Quick Settings": video length, colour space of captures and
// "Analyse Data". It has no behaviour of its own: the view finder connects, stores
// and reads its widgets.
class CameraToolsView : public QWidget, public Ui::CameraToolsView {
    Q_OBJECT
public:
    explicit CameraToolsView(QWidget* parent = nullptr);
};
