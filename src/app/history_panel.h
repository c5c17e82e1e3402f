#pragma once

#include <cstddef>

#include <QDockWidget>

#include "commands/history.h"

class QListWidget;

namespace vistrel {

// The steps panel 履歴: the history's entries, the current one bold and
// chosen, the steps undone dimmed until a new step replaces them. Choosing
// another entry, by a click or by the arrow keys, asks to go there; the
// choice moves on its own only as show() says.
class HistoryPanel : public QDockWidget {
    Q_OBJECT
public:
    HistoryPanel(const QString& title, QWidget* parent);

    QListWidget* list() const noexcept { return list_; }

    // The history as the last command left it, without chosen().
    void show(const HistoryView& history);
    using QDockWidget::show;

signals:
    // An entry other than the one shown was chosen.
    void chosen(std::size_t position);

private:
    QListWidget* list_;
    std::size_t position_ = 0; // of the entry shown
};

} // namespace vistrel
