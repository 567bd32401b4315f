// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ui_PendantDropSettingsView.h"

#include <QString>
#include <QWidget>

class PendantDropPresenter;

// The pendant-drop settings panel: drop density (from the solvent library or typed
// in), air density, calibration diameter and millimetres per pixel. Other parts
// read the spin boxes directly; the form's widgets are public members.
class PendantDropSettingsView : public QWidget, public Ui::PendantDropSettingsView {
    Q_OBJECT
public:
    // `main_window`: the window its questions are shown over (none in a panel of its own).
    explicit PendantDropSettingsView(QWidget* main_window, QWidget* parent = nullptr);

    QWidget* main_window;
    PendantDropPresenter* pendant_drop_presenter = nullptr;

    // Fills the solvent chooser from the library file; called once at start-up.
    void loadSolvents();
    void dropDensity(const QString& selected);
    void deleteOption(const QString& part, const QString& item);
    // The delete icon in the theme colour ("black" or "white").
    void setIcons(const QString& color);
};
