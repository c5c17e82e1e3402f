#pragma once

#include <QDialog>

#include "ops/figures.h"

class QCheckBox;
class QSpinBox;

namespace vistrel {

// 粒子解析's question: which figures the table leaves out, by their area and
// by touching the picture's edge.
class FigureOptionsDialog : public QDialog {
    Q_OBJECT
public:
    explicit FigureOptionsDialog(QWidget* parent);

    FigureOptions options() const;
    void setOptions(const FigureOptions& options);

    QSpinBox* minAreaBox() const noexcept { return minArea_; }
    QCheckBox* edgesBox() const noexcept { return edges_; }

private:
    QSpinBox* minArea_;
    QCheckBox* edges_;
};

} // namespace vistrel
