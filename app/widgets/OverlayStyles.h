// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "widgets/PlotItems.h"

#include <QColor>
#include <QString>

#include <vector>

// The measurement overlays of the analysis view: name, kind, stacking value and
// look of each, in the order the view creates them.

// The three colours shared by the overlays, the console, the graph and the ROI box.
inline const QColor kOverlayBlue(57, 73, 156);
inline const QColor kOverlayGreen(0, 150, 57);
inline const QColor kOverlayRed(172, 27, 44);
// The substrate line the refined measurement found, in a colour of its own.
inline const QColor kOverlayAmber(230, 145, 0);

enum class OverlayKind { Scatter, Curve };

struct OverlayStyle {
    QString name;
    OverlayKind kind;
    double z;
    QColor pen_colour;
    double pen_width;    // screen pixels
    QColor brush_colour; // scatter fill; invalid for curves
    ScatterSymbol symbol;
    double size; // scatter mark diameter, screen pixels; 0 for curves
};

// All overlays, in creation order.
const std::vector<OverlayStyle>& overlayStyles();
// The style of one overlay; std::out_of_range for an unknown name.
const OverlayStyle& overlayStyle(const QString& name);

// A new, empty overlay item with the named style (pen, brush, symbol, size, Z).
// std::out_of_range for an unknown name, std::invalid_argument when the name is
// an overlay of the other kind. The caller owns the item.
ScatterItem* createScatterOverlay(const QString& name);
CurveItem* createCurveOverlay(const QString& name);
