#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTableView;

namespace vistrel {

// The numbers a measure of the working picture gives, ready to show: one
// row per item (a figure, a branch), its cells as text. Cells that read as
// numbers sort as numbers.
struct ResultsTable {
    QStringList header;
    QList<QStringList> rows;
    QString summary;
};

// A table of measures beside the picture, sortable by any column, with a
// summary line above it. A row chosen names the row as the table was given,
// whatever the order on screen. Once the picture it describes is no longer
// the one shown, the panel says so and lets no row be chosen, so that it
// never passes for a description of the picture in front.
class ResultsPanel : public QWidget {
    Q_OBJECT
public:
    explicit ResultsPanel(QWidget* parent = nullptr);

    void show(const ResultsTable& table);
    // The picture changed after the measure: the rows stay to be read,
    // copied or saved, marked as an earlier picture's.
    void markEarlier();
    bool isEarlier() const noexcept { return earlier_; }
    bool isEmpty() const noexcept { return table_.rows.isEmpty() && table_.header.isEmpty(); }
    const QString& summary() const noexcept { return table_.summary; }

    // The header and the rows as given, cells apart by tabs and rows by line
    // feeds, so that they paste into a spreadsheet.
    QString tabSeparated() const;
    // Puts tabSeparated() on the clipboard.
    void copy() const;

    // The view, for tests and for the window's focus.
    QTableView* view() const noexcept { return view_; }

signals:
    // row is an index into the rows given to show(). A row comes when it
    // becomes the current one and again on each click, so that a row
    // scrolled out of sight on the picture can be brought back.
    void rowChosen(int row);
    void saveWanted();

private:
    void chooseCurrent();

    ResultsTable table_;
    bool earlier_ = false;
    QLabel* summary_;
    QLabel* note_;
    QTableView* view_;
    QStandardItemModel* model_;
    QSortFilterProxyModel* sorted_;
    QPushButton* copyButton_;
    QPushButton* saveButton_;
};

} // namespace vistrel
