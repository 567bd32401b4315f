// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/DualInputDialog.h"

#include "util/DialogSeam.h"

#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// Builds the form in code and keeps the answer in returnVal. exec_ clears it and runs the dialog,
// okClicked fills it on the way out, and exec_ then returns whatever it holds. Cancel and closing
// leave it empty.
DualInputDialog::DualInputDialog()
    : QDialog(nullptr)
    , name_line_edit(new QLineEdit(this))
    , density_spinbox(new QDoubleSpinBox(this))
    , ok_button(new QPushButton(QStringLiteral("OK"), this))
    , cancel_button(new QPushButton(QStringLiteral("Cancel"), this))
{
    setWindowTitle(QStringLiteral("Add New Solvent"));
    setWindowIcon(QIcon(QStringLiteral(":/nembra-icon")));
    setWindowFlags((windowFlags() | Qt::WindowCloseButtonHint) & ~Qt::WindowContextHelpButtonHint);

    name_line_edit->setObjectName(QStringLiteral("name_line_edit"));
    name_line_edit->setMaxLength(15);
    density_spinbox->setObjectName(QStringLiteral("density_spinbox"));
    // Set before the range and value because the spin box rounds to its decimals: at Qt's default
    // of two, 0.7893 would become 0.79.
    density_spinbox->setDecimals(4);
    density_spinbox->setRange(0.0, 10.0);
    density_spinbox->setSingleStep(1.0);
    density_spinbox->setValue(0.0);
    ok_button->setObjectName(QStringLiteral("ok_button"));
    cancel_button->setObjectName(QStringLiteral("cancel_button"));
    ok_button->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ok_button);
    buttons->addWidget(cancel_button);

    auto* form = new QFormLayout(this);
    form->addRow(new QLabel(QStringLiteral("Enter the name and density of the new solvent."), this));
    form->addRow(QStringLiteral("Solvent Name"), name_line_edit);
    form->addRow(QStringLiteral("Solvent Density (g/ml)"), density_spinbox);
    form->addRow(buttons);

    // OK waits for a usable name: a solvent without one could not be read back from
    // the library file, and the chooser's own entries would hide a solvent so named.
    ok_button->setEnabled(false);
    // textChanged also fires when the text is set from code, so OK follows the rule then too. A
    // name of three spaces trims to nothing and keeps OK disabled.
    connect(name_line_edit, &QLineEdit::textChanged, this, [this](const QString& text) {
        ok_button->setEnabled(!text.trimmed().isEmpty() && text != QLatin1String("Custom")
                              && text != QLatin1String("+ Add new"));
    });
    connect(ok_button, &QPushButton::clicked, this, &DualInputDialog::okClicked);
    connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
}

std::optional<std::pair<QString, double>> DualInputDialog::exec_()
{
    // Drops the pair of an earlier run, which would otherwise come back after a Cancel.
    returnVal.reset();
    DialogSeam::instance().exec(*this);
    return returnVal;
}

void DualInputDialog::okClicked()
{
    // The spin box may still hold typed text that was not yet committed.
    density_spinbox->interpretText();
    // Stored before accept(), which ends the modal run, so the pair is in place when exec_ reads
    // it.
    returnVal = std::make_pair(name_line_edit->text(), density_spinbox->value());
    accept();
}
