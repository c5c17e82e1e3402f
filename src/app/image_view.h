#pragma once

#include <QImage>
#include <QWidget>

#include "workbench.h"

namespace vistrel {

// Shows a picture in its top-left corner. With proportional display a
// picture larger than the view is shrunk to fit, keeping its aspect ratio;
// a smaller one is shown at its own size. An empty view paints nothing, so
// whatever lies beneath shows through.
class ImageView : public QWidget {
    Q_OBJECT
public:
    explicit ImageView(QWidget* parent = nullptr);

    void setProportional(bool on);
    bool proportional() const noexcept { return proportional_; }

    // A picture of the program's own bitmap type (the image views).
    void setPicture(Picture picture);
    const Picture& picture() const noexcept { return picture_; }
    std::uint32_t pictureWidth() const noexcept { return picture_ ? picture_->width() : 0; }
    std::uint32_t pictureHeight() const noexcept { return picture_ ? picture_->height() : 0; }

    // A surface the program draws on (the histogram view).
    void setImage(const QImage& image);

    // What the view shows, at the picture's own size; null when empty.
    const QImage& image() const noexcept { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void show(QImage image);
    QSize targetSize() const;

    Picture picture_;
    QImage image_;
    QImage scaled_;
    bool proportional_ = false;
};

} // namespace vistrel
