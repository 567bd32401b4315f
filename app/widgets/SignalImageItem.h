// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QGraphicsObject>
#include <QImage>

#include <opencv2/core/mat.hpp>

// Draws an 8-bit image in a graphics scene: pixel (row r, column c) covers the scene
// square (c, r) to (c + 1, r + 1), so row 0 is at the top in an ImageViewBox. Pixel
// values are shown unchanged (levels 0 to 255, no automatic scaling), without
// smoothing, so every pixel stays a crisp square when zoomed in.
//
// After every paint that actually drew an image it emits sigImageActuallyChanged;
// views use it to pace frames to the rate at which they are painted. Failures while
// painting (including in slots connected to that signal) are reported on standard
// output and go no further. Used on the user-interface thread only.
class SignalImageItem : public QGraphicsObject {
    Q_OBJECT
public:
    explicit SignalImageItem(QGraphicsItem* parent = nullptr);

    // Shows a grey (CV_8UC1) or blue-green-red (CV_8UC3) matrix without copying its
    // pixels: the item keeps a reference to the matrix, so the caller must not write
    // into those pixels while they are shown (hand over a fresh or cloned matrix).
    // An empty matrix clears the item; any other type throws std::invalid_argument
    // and leaves the item as it was.
    void setImage(const cv::Mat& image);
    // Shows a QImage (implicitly shared, not copied). A null image clears the item.
    void setImage(const QImage& image);
    // Removes the image; nothing is drawn until the next setImage.
    void clear();

    bool isEmpty() const { return qimage.isNull(); }
    // The image as drawn; for a matrix it refers to the matrix's pixels.
    const QImage& image() const { return qimage; }
    int width() const { return qimage.width(); }
    int height() const { return qimage.height(); }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

Q_SIGNALS:
    // A paint has drawn the image (not emitted while the item is empty).
    void sigImageActuallyChanged();
    // setImage or clear was called; ImageViewBox follows it while its range is automatic.
    void sigImageChanged();

private:
    void show(QImage image, cv::Mat pixels);

    QImage qimage;
    cv::Mat mat; // keeps the pixels that qimage refers to alive
};
