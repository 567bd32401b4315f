// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/SignalImageItem.h"

#include <QPainter>

#include <iostream>
#include <utility>
#include <stdexcept>

SignalImageItem::SignalImageItem(QGraphicsItem* parent) : QGraphicsObject(parent)
{
    setAcceptedMouseButtons(Qt::NoButton);
}

void SignalImageItem::setImage(const cv::Mat& image)
{
    if (image.empty()) {
        clear();
        return;
    }
    if (image.dims != 2 || image.depth() != CV_8U || (image.channels() != 1 && image.channels() != 3))
        throw std::invalid_argument("The picture must be an 8-bit image with one or three channels");

    // The QImage refers to the matrix's rows (any row stride), so nothing is copied.
    // Built on a const buffer, it can never write into the caller's pixels.
    const QImage::Format format = image.channels() == 1 ? QImage::Format_Grayscale8 : QImage::Format_BGR888;
    QImage wrapped(static_cast<const uchar*>(image.data), image.cols, image.rows, qsizetype(image.step[0]), format);
    show(std::move(wrapped), image);
}

void SignalImageItem::setImage(const QImage& image)
{
    if (image.isNull()) {
        clear();
        return;
    }
    show(image, cv::Mat());
}

void SignalImageItem::clear()
{
    show(QImage(), cv::Mat());
}

void SignalImageItem::show(QImage image, cv::Mat pixels)
{
    if (image.size() != qimage.size())
        prepareGeometryChange();
    // The new matrix is taken before the old image is dropped, and the old image
    // before the old matrix, so no QImage ever outlives its pixels.
    QImage old = std::exchange(qimage, std::move(image));
    old = QImage();
    mat = std::move(pixels);
    update();
    Q_EMIT sigImageChanged();
}

QRectF SignalImageItem::boundingRect() const
{
    if (qimage.isNull())
        return {};
    return QRectF(0, 0, qimage.width(), qimage.height());
}

void SignalImageItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (qimage.isNull())
        return;
    try {
        painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter->drawImage(boundingRect(), qimage);
        Q_EMIT sigImageActuallyChanged();
    } catch (const std::exception& e) {
        std::cout << "SignalImageItem: painting failed: " << e.what() << std::endl;
    } catch (...) {
        std::cout << "SignalImageItem: painting failed" << std::endl;
    }
}
