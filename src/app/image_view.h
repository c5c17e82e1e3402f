#pragma once

#include <QImage>
#include <QWidget>

#include "workbench.h"

namespace vistrel {

// Shows a picture in its top-left corner. With proportional display a
// picture larger than the view is shrunk to fit, keeping its aspect ratio;
// a smaller one is shown at its own size. An empty view paints nothing, so
// whatever lies beneath shows through.
//
// The view paints from a display copy at the size it shows, built once per
// picture; it holds the picture itself only weakly, to build that copy
// again when its own size changes.
class ImageView : public QWidget {
    Q_OBJECT
public:
    explicit ImageView(QWidget* parent = nullptr);

    void setProportional(bool on);
    bool proportional() const noexcept { return proportional_; }

    // A picture of the program's own bitmap type (the image views). Builds
    // the display copy anew even for the same picture, whose pixels may
    // have changed.
    void setPicture(const Picture& picture);
    // The same with a display copy built beforehand, away from the
    // interface thread; one of another size than displaySize() is ignored.
    void setPicture(const Picture& picture, const QImage& prebuilt);
    // The size a picture of this size is shown at.
    QSize displaySize(QSize picture) const;
    // The picture another view shows, taking over its display copy when
    // it has the size this view needs.
    void showPictureOf(const ImageView& other);
    Picture picture() const noexcept { return picture_.lock(); }
    std::uint32_t pictureWidth() const noexcept { return pictureSize_.width(); }
    std::uint32_t pictureHeight() const noexcept { return pictureSize_.height(); }

    // A surface the program draws on (the histogram view).
    void setImage(const QImage& image);

    // What the view paints: the surface, or the picture at the size shown;
    // null when empty.
    const QImage& image() const noexcept { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize targetSize() const { return displaySize(pictureSize_); }
    void buildDisplayCopy();

    std::weak_ptr<const Bitmap> picture_;
    QSize pictureSize_;
    QImage image_;
    bool proportional_ = false;
};

// The bitmap shrunk (or copied) to the given size by area averaging: each
// pixel is the mean of the source area it covers, weighted by how much of
// each source pixel lies inside, rounded to nearest. One-pixel lines stay
// visible as faint strokes.
QImage displayCopy(const Bitmap& bitmap, QSize size);

} // namespace vistrel
