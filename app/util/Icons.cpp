// SPDX-License-Identifier: GPL-3.0-or-later
#include "util/Icons.h"

#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <memory>

namespace {

// Disabled icons are drawn faded in their own colour, so they read as disabled on
// both the light and the dark palette.
constexpr qreal kDisabledOpacity = 0.4;

bool validPart(const QString& part)
{
    if (part.isEmpty())
        return false;
    for (const QChar c : part) {
        if (!(c.isLower() && c.unicode() < 128) && !c.isDigit() && c != u'-')
            return false;
    }
    return true;
}

QString resourcePathOf(const QString& set, const QString& name)
{
    return QStringLiteral(":/icons/%1/%2.svg").arg(set, name);
}

// The icon's SVG text as extracted, or empty when the icon is unknown. Reads each
// file once.
QByteArray svgSource(const QString& set, const QString& name)
{
    static QHash<QString, QByteArray> cache;
    if (!validPart(set) || !validPart(name))
        return {};
    const QString path = resourcePathOf(set, name);
    const auto found = cache.constFind(path);
    if (found != cache.constEnd())
        return *found;
    QFile file(path);
    QByteArray text;
    if (file.open(QIODevice::ReadOnly))
        text = file.readAll();
    cache.insert(path, text);
    return text;
}

// A renderer of the icon with every "currentColor" replaced by the colour. The
// colour's alpha is applied as painter opacity, since SVG colours carry none.
std::shared_ptr<QSvgRenderer> colouredRenderer(const QString& set, const QString& name,
                                               const QColor& colour)
{
    QByteArray text = svgSource(set, name);
    if (text.isEmpty())
        return nullptr;
    const QColor solid = colour.isValid() ? colour : QColor(Qt::black);
    text.replace("currentColor", solid.name(QColor::HexRgb).toLatin1());
    auto renderer = std::make_shared<QSvgRenderer>(text);
    if (!renderer->isValid())
        return nullptr;
    return renderer;
}

// The largest rectangle of the drawing's aspect ratio centred in the target.
QRectF fitted(const QSvgRenderer& renderer, const QRectF& target)
{
    const QSizeF box = renderer.viewBoxF().size();
    if (box.isEmpty())
        return target;
    const QSizeF size = box.scaled(target.size(), Qt::KeepAspectRatio);
    return QRectF(target.x() + (target.width() - size.width()) / 2,
                  target.y() + (target.height() - size.height()) / 2,
                  size.width(), size.height());
}

void draw(QSvgRenderer& renderer, QPainter& painter, const QRectF& target, qreal opacity)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(painter.opacity() * opacity);
    renderer.render(&painter, fitted(renderer, target));
    painter.restore();
}

QPixmap render(QSvgRenderer& renderer, const QSize& size, qreal opacity)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    draw(renderer, painter, QRectF(QPointF(0, 0), QSizeF(size)), opacity);
    painter.end();
    return QPixmap::fromImage(image);
}

// Renders the icon at whatever size a widget asks for, so it stays sharp on every
// screen scale. Pixmaps are kept per size and mode.
class ColouredSvgIconEngine final : public QIconEngine
{
public:
    ColouredSvgIconEngine(std::shared_ptr<QSvgRenderer> renderer, qreal opacity)
        : renderer_(std::move(renderer)), opacity_(opacity)
    {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        draw(*renderer_, *painter, rect, modeOpacity(mode));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        if (size.isEmpty())
            return {};
        const QString key = QStringLiteral("%1x%2/%3")
                                .arg(size.width()).arg(size.height()).arg(int(mode));
        const auto found = pixmaps_.constFind(key);
        if (found != pixmaps_.constEnd())
            return *found;
        const QPixmap drawn = render(*renderer_, size, modeOpacity(mode));
        pixmaps_.insert(key, drawn);
        return drawn;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

    QIconEngine* clone() const override
    {
        return new ColouredSvgIconEngine(renderer_, opacity_);
    }

    QString key() const override { return QStringLiteral("NembraColouredSvg"); }

private:
    qreal modeOpacity(QIcon::Mode mode) const
    {
        return mode == QIcon::Disabled ? opacity_ * kDisabledOpacity : opacity_;
    }

    std::shared_ptr<QSvgRenderer> renderer_;
    qreal opacity_;
    QHash<QString, QPixmap> pixmaps_;
};

qreal alphaOf(const QColor& colour)
{
    return colour.isValid() ? colour.alphaF() : 1.0;
}

} // namespace

namespace Icons {

QIcon icon(const QString& set, const QString& name, const QColor& colour)
{
    auto renderer = colouredRenderer(set, name, colour);
    if (!renderer) {
        qWarning("Unknown icon \"%s %s\"", qUtf8Printable(set), qUtf8Printable(name));
        return {};
    }
    return QIcon(new ColouredSvgIconEngine(std::move(renderer), alphaOf(colour)));
}

QPixmap pixmap(const QString& set, const QString& name, const QColor& colour, const QSize& size)
{
    if (size.isEmpty())
        return {};
    auto renderer = colouredRenderer(set, name, colour);
    if (!renderer) {
        qWarning("Unknown icon \"%s %s\"", qUtf8Printable(set), qUtf8Printable(name));
        return {};
    }
    return render(*renderer, size, alphaOf(colour));
}

bool exists(const QString& set, const QString& name)
{
    return !svgSource(set, name).isEmpty();
}

} // namespace Icons
