#include "image_view.h"

#include <QPainter>

namespace vistrel {

ImageView::ImageView(QWidget* parent) : QWidget(parent) {}

void ImageView::setProportional(bool on) {
    if (proportional_ != on) {
        proportional_ = on;
        scaled_ = QImage();
        update();
    }
}

void ImageView::setPicture(Picture picture) {
    if (picture == picture_)
        return;
    picture_ = std::move(picture);
    if (!picture_ || picture_->isEmpty()) {
        show(QImage());
        return;
    }
    // The bitmap's rows are laid out as QImage expects them; the view
    // keeps the bitmap alive for as long as the image refers to it.
    show(QImage(picture_->bits(), static_cast<int>(picture_->width()),
                static_cast<int>(picture_->height()),
                static_cast<qsizetype>(picture_->bytesPerLine()), QImage::Format_BGR888));
}

void ImageView::setImage(const QImage& image) {
    if (image.cacheKey() == image_.cacheKey() && !image.isNull())
        return;
    picture_.reset();
    show(image);
}

void ImageView::show(QImage image) {
    image_ = std::move(image);
    scaled_ = QImage();
    update();
}

QSize ImageView::targetSize() const {
    const QSize own = image_.size();
    if (!proportional_ || (own.width() <= width() && own.height() <= height()))
        return own;
    return own.scaled(size(), Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

void ImageView::paintEvent(QPaintEvent*) {
    if (image_.isNull())
        return;
    QPainter painter(this);
    const QSize target = targetSize();
    if (target == image_.size()) {
        painter.drawImage(QPoint(0, 0), image_);
        return;
    }
    if (scaled_.size() != target) {
        // Qt's area-averaging shrink keeps one-pixel lines visible as faint
        // strokes; it runs about twice as fast from 32-bit pixels as from
        // 24-bit ones, conversion included.
        const QImage source = image_.format() == QImage::Format_BGR888
                                  ? image_.convertToFormat(QImage::Format_RGB32)
                                  : image_;
        scaled_ = source.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    painter.drawImage(QPoint(0, 0), scaled_);
}

} // namespace vistrel
