/*
 * Draws a raised frame one pixel wide, then paints the caption centred in the contents area over
 * the frame's own painting.
 */
#include "panel.h"

#include <QPainter>

namespace vistrel {

Panel::Panel(const QString& caption, QWidget* parent) : QFrame(parent), caption_(caption) {
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
}

void Panel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    painter.drawText(contentsRect(), Qt::AlignCenter, caption_);
}

} // namespace vistrel
