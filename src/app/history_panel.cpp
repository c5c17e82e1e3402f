/*
 * Fills the dock's list from a HistoryView with the list's signals blocked, and turns a change of
 * the current row into chosen(). chosen() is emitted only for a row other than the one show() last
 * set.
 */
#include "history_panel.h"

#include <QListWidget>
#include <QSignalBlocker>

namespace vistrel {

HistoryPanel::HistoryPanel(const QString& title, QWidget* parent)
    : QDockWidget(title, parent), list_(new QListWidget(this)) {
    setObjectName(QStringLiteral("HistoryDock"));
    // No close feature, so the dock has no close button in its title bar.
    setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    list_->setObjectName(QStringLiteral("HistoryList"));
    setWidget(list_);
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        // Row -1 means no current entry.
        if (row >= 0 && static_cast<std::size_t>(row) != position_)
            emit chosen(static_cast<std::size_t>(row));
    });
}

void HistoryPanel::show(const HistoryView& history) {
    position_ = history.position;
    const QSignalBlocker rebuilt(list_);
    list_->clear();
    for (std::size_t i = 0; i < history.labels.size(); ++i) {
        auto* entry = new QListWidgetItem(history.labels[i], list_);
        // Entries past the position are the steps undone, drawn in the disabled text colour.
        if (i > history.position)
            entry->setForeground(palette().brush(QPalette::Disabled, QPalette::Text));
    }
    // An empty history has no item to make bold.
    if (!history.empty()) {
        QListWidgetItem* current = list_->item(static_cast<int>(history.position));
        QFont bold = current->font();
        bold.setBold(true);
        current->setFont(bold);
        list_->setCurrentItem(current);
        list_->scrollToItem(current);
    }
}

} // namespace vistrel
