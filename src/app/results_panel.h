#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTabBar;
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

// One of several tables of one measure, under its title.
struct TitledTable {
    QString title;
    QStringList header;
    QList<QStringList> rows;
};

// A table of measures beside the picture, sortable by any column, with a
// summary line above it; or several tables of one measure, one to a tab,
// each keeping its own sort. A row chosen names the row as its table was
// given, whatever the order on screen, and that table. Once the picture
// they describe is no longer the one shown, the panel says so and lets no
// row of any table be chosen, so that it never passes for a description of
// the picture in front.
class ResultsPanel : public QWidget {
    Q_OBJECT
public:
    explicit ResultsPanel(QWidget* parent = nullptr);

    // One table, with no tabs.
    void show(const ResultsTable& table);
    // Several, the first shown, the summary line over them all.
    void show(const QList<TitledTable>& tables, const QString& summary);
    // The picture changed after the measure: the rows stay to be read,
    // copied or saved, marked as an earlier picture's.
    void markEarlier();
    bool isEarlier() const noexcept { return earlier_; }
    bool isEmpty() const noexcept;
    const QString& summary() const noexcept { return summary_; }
    // The table shown, an index into those given to show().
    int currentTable() const noexcept { return current_; }
    void showTable(int table);

    // The header and the rows of the table shown as given, cells apart by
    // tabs and rows by line feeds, so that they paste into a spreadsheet.
    QString tabSeparated() const;
    // Puts tabSeparated() on the clipboard.
    void copy() const;

    // The view of the table shown, for tests and for the window's focus.
    QTableView* view() const noexcept { return view_; }
    // The tabs, hidden while there is one table.
    QTabBar* tabs() const noexcept { return tabs_; }

signals:
    // row is an index into the rows given to show() of the table shown,
    // which is table. A row comes when it becomes the current one and again on each
    // click, so that a row scrolled out of sight on the picture can be
    // brought back.
    void rowChosen(int row, int table);
    void saveWanted();

private:
    void chooseCurrent();

    // A table's cells, and its sort while another is shown.
    struct Page {
        QStandardItemModel* model = nullptr;
        int sortColumn = -1;
        Qt::SortOrder sortOrder = Qt::AscendingOrder;
    };

    QList<TitledTable> tables_;
    QString summary_;
    int current_ = 0;
    bool earlier_ = false;
    QLabel* summaryLabel_;
    QLabel* note_;
    QTabBar* tabs_;
    QTableView* view_;
    QList<Page> pages_;
    QSortFilterProxyModel* sorted_;
    QPushButton* copyButton_;
    QPushButton* saveButton_;
};

} // namespace vistrel
