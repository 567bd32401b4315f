// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/OverlayStyles.h"

#include <QPen>

#include <stdexcept>

namespace {
// Scatter entries share a circular mark and an outline one pixel wide; only stacking, colours and
// diameter vary.
OverlayStyle scatter(const char* name, double z, QColor outline, QColor fill, double size)
{
    return {QString::fromLatin1(name), OverlayKind::Scatter, z, outline, 1.0, fill, ScatterSymbol::Circle, size};
}

OverlayStyle curve(const char* name, double z, QColor colour)
{
    // The invalid brush, the circle and the zero size merely fill the remaining fields;
    // createCurveOverlay() reads none of them.
    return {QString::fromLatin1(name), OverlayKind::Curve, z, colour, 3.0, QColor(), ScatterSymbol::Circle, 0.0};
}

// The lookup runs first, so an unknown name raises out_of_range from overlayStyle(), while a known
// name of the wrong kind, such as "basedata" requested as a curve, raises invalid_argument.
const OverlayStyle& styleOfKind(const QString& name, OverlayKind kind)
{
    const OverlayStyle& style = overlayStyle(name);
    if (style.kind != kind)
        throw std::invalid_argument("Overlay " + name.toStdString() + " is of the other kind");
    return style;
}

QPen stylePen(const OverlayStyle& style)
{
    QPen pen(style.pen_colour, style.pen_width);
    pen.setCosmetic(true);
    return pen;
}
} // namespace

const std::vector<OverlayStyle>& overlayStyles()
{
    static const std::vector<OverlayStyle> styles = {
        scatter("fitscatter1", 21, kOverlayBlue, kOverlayBlue, 3),
        scatter("fitscatter2", 21, kOverlayBlue, kOverlayBlue, 3),
        scatter("edgedata", 21, kOverlayGreen, kOverlayGreen, 3),
        scatter("edgedataleft", 21, kOverlayGreen, kOverlayGreen, 3),
        scatter("edgedataright", 21, kOverlayGreen, kOverlayGreen, 3),
        curve("needledataright", 22, kOverlayGreen),
        curve("fitdataright", 23, kOverlayGreen),
        curve("fitdataleft", 24, kOverlayGreen),
        curve("linedataleft", 26, kOverlayBlue),
        curve("linedataright", 26, kOverlayRed),
        curve("baselinedata", 25, kOverlayAmber),
        scatter("basedata", 30, Qt::white, kOverlayGreen, 5),
    };
    return styles;
}

const OverlayStyle& overlayStyle(const QString& name)
{
    // Names must match exactly, including case.
    for (const OverlayStyle& style : overlayStyles())
        if (style.name == name)
            return style;
    throw std::out_of_range("No overlay named " + name.toStdString());
}

ScatterItem* createScatterOverlay(const QString& name)
{
    // Resolved before the item is allocated, so a bad name throws without leaking one.
    const OverlayStyle& style = styleOfKind(name, OverlayKind::Scatter);
    auto* item = new ScatterItem;
    item->setPen(stylePen(style));
    item->setBrush(style.brush_colour);
    item->setSymbol(style.symbol);
    item->setSize(style.size);
    item->setZValue(style.z);
    return item;
}

CurveItem* createCurveOverlay(const QString& name)
{
    const OverlayStyle& style = styleOfKind(name, OverlayKind::Curve);
    auto* item = new CurveItem;
    item->setPen(stylePen(style));
    // Among sibling items a higher value is painted on top: "linedataleft" at 26 covers
    // "fitdataleft" at 24.
    item->setZValue(style.z);
    return item;
}
