// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/PendantDropSettingsView.h"

#include "presenters/PendantDropPresenter.h"
#include "util/Icons.h"

#include <QColor>
#include <QSize>

// Connects the solvent chooser and the delete button to a presenter, which does the work for both.
// Choosing an item passes its text to dropDensity(); the delete button passes the text shown at
// the moment of the click to deleteOption(). The presenter is created before the connections, so
// it is there for the first signal.
PendantDropSettingsView::PendantDropSettingsView(QWidget* main_window, QWidget* parent)
    : QWidget(parent)
    , main_window(main_window)
{
    setupUi(this);
    pendant_drop_presenter = new PendantDropPresenter(this);
    setIcons(QStringLiteral("black"));

    // textActivated comes from the user's choice only, also when the same item is
    // chosen again; items changed in code do not emit it.
    connect(drop_density_combo_box, &QComboBox::textActivated, this, &PendantDropSettingsView::dropDensity);
    connect(delete_tool_button, &QToolButton::clicked, this,
            [this] { deleteOption(QStringLiteral("solvent"), drop_density_combo_box->currentText()); });
}

void PendantDropSettingsView::loadSolvents() { pendant_drop_presenter->loadSolvents(); }

void PendantDropSettingsView::dropDensity(const QString& selected) { pendant_drop_presenter->dropDensity(selected); }

void PendantDropSettingsView::deleteOption(const QString& part, const QString& item)
{
    pendant_drop_presenter->deleteOption(part, item);
}

void PendantDropSettingsView::setIcons(const QString& color)
{
    // The colour goes into the icon made here, so a change of theme has to call this again. QColor
    // accepts names such as "white".
    delete_tool_button->setIcon(Icons::icon(QStringLiteral("mdi"), QStringLiteral("delete"), QColor(color)));
    delete_tool_button->setIconSize(QSize(15, 15));
}
