// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QString>

#include <optional>
#include <utility>

class QDoubleSpinBox;
class QLineEdit;
class QPushButton;

// "Add New Solvent": asks for a solvent's name (at most 15 characters) and its
// density in g/ml. A top-level window that lives for one question.
class DualInputDialog : public QDialog {
    Q_OBJECT
public:
    DualInputDialog();

    // Runs the dialog modally through the dialog seam; (name, density) after OK,
    // nothing after Cancel or closing.
    std::optional<std::pair<QString, double>> exec_();

    std::optional<std::pair<QString, double>> returnVal;

    QLineEdit* name_line_edit;
    QDoubleSpinBox* density_spinbox;
    QPushButton* ok_button;
    QPushButton* cancel_button;

private:
    void okClicked();
};
