/*
 * Builds the 粒子解析 dialog: a spin box for the smallest area and a check box for figures on the
 * edge, above OK and Cancel, which accept or reject it. setOptions fills the controls, and
 * options() reads them back, converting between the spin box's int and the 64-bit area.
 */
#include "figures_dialog.h"

#include <algorithm>
#include <limits>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QVBoxLayout>

namespace vistrel {

FigureOptionsDialog::FigureOptionsDialog(QWidget* parent)
    : QDialog(parent), minArea_(new QSpinBox(this)),
      edges_(new QCheckBox(tr("画像の縁に触れる図形を除く(&E)"), this)) {
    setWindowTitle(tr("粒子解析"));
    minArea_->setObjectName(QStringLiteral("MinAreaSpin"));
    // A QSpinBox holds an int, so the largest area it can show is the int maximum.
    minArea_->setRange(0, std::numeric_limits<int>::max());
    minArea_->setSuffix(tr(" 画素"));
    edges_->setObjectName(QStringLiteral("EdgesCheck"));
    auto* form = new QFormLayout;
    form->addRow(tr("最小の面積(&M):"), minArea_);
    form->addRow(edges_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

FigureOptions FigureOptionsDialog::options() const {
    FigureOptions options;
    // The range starts at 0, so the value is never negative here.
    options.minArea = static_cast<std::uint64_t>(minArea_->value());
    options.excludeEdges = edges_->isChecked();
    return options;
}

void FigureOptionsDialog::setOptions(const FigureOptions& options) {
    // Larger areas are clamped: a stored 5000000000 shows, and comes back, as 2147483647.
    minArea_->setValue(static_cast<int>(
        std::min<std::uint64_t>(options.minArea, std::numeric_limits<int>::max())));
    edges_->setChecked(options.excludeEdges);
}

} // namespace vistrel
