// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/PanelPlaceholder.h"

#include <QLabel>
#include <QVBoxLayout>

PanelPlaceholder::PanelPlaceholder(const QString& title, QWidget* parent)
    : QFrame(parent)
{
    // A title such as "Edge Data" gives the object name "edge_data_placeholder".
    setObjectName(title.toLower().replace(QLatin1Char(' '), QLatin1Char('_')) + QStringLiteral("_placeholder"));
    setFrameShape(QFrame::StyledPanel);
    auto* label = new QLabel(title, this);
    label->setAlignment(Qt::AlignCenter);
    // Disabling the label makes it draw in the style's greyed-out look.
    label->setEnabled(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
}
