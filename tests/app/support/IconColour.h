// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>

// The colour of the first fully opaque pixel of an icon drawn at 32 x 32 (the icons
// are drawn in one colour; antialiased edges are not fully opaque). Invalid when the
// icon has no opaque pixel.
inline QColor opaqueColour(const QIcon& icon)
{
    const QImage image = icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                return QColor(image.pixel(x, y));
    return QColor();
}
