/*
 * Builds one item model per given table and shows the current one through a single NumbersFirst
 * proxy, which sorts by the view's header while each model keeps its rows in the order given.
 * show() replaces the tables, the tabs and the models together, and showTable() moves the proxy to
 * another model and restores the sort saved for that page. Every item carries the index of its row
 * as given, so chooseCurrent() and tabSeparated() answer in given order whatever order is on
 * screen. markEarlier() sets earlier_, which stops rowChosen until the next show().
 */
#include "results_panel.h"

#include <algorithm>

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTableView>
#include <QVBoxLayout>

namespace vistrel {

namespace {

// Where each cell came from, and its value as a number when it reads as one.
constexpr int kSourceRowRole = Qt::UserRole;
// Set only on cells whose text parses as a double; a cell without it is text, and that absence is
// what puts text after numbers in NumbersFirst.
constexpr int kNumberRole = Qt::UserRole + 1;

// Numbers before text, numbers by value, text by its characters.
class NumbersFirst : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    // Three tiers: a number sorts before text; two numbers compare by value, so "9" comes before
    // "10" where text order would put "10" first; two texts compare as strings; equal cells then
    // fall back to their rows as given, so ties keep a steady order.
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override {
        const QVariant a = left.data(kNumberRole);
        const QVariant b = right.data(kNumberRole);
        if (a.isValid() != b.isValid())
            return a.isValid();
        if (a.isValid()) {
            const double x = a.toDouble();
            const double y = b.toDouble();
            if (x != y)
                return x < y;
        } else {
            // QString::compare is case-sensitive by default, comparing by character values, so "B"
            // sorts before "b".
            const int order = QString::compare(left.data().toString(), right.data().toString());
            if (order != 0)
                return order < 0;
        }
        // Equal cells keep the order the table was given in.
        return left.data(kSourceRowRole).toInt() < right.data(kSourceRowRole).toInt();
    }
};

// The cells of a table as items, each knowing its row as given.
QStandardItemModel* modelOf(const TitledTable& table, QObject* parent) {
    // The model is parented to the panel, yet show() deletes the previous tables' models itself
    // once the proxy has moved off them.
    auto* model = new QStandardItemModel(parent);
    model->setHorizontalHeaderLabels(table.header);
    for (int r = 0; r < table.rows.size(); ++r) {
        QList<QStandardItem*> items;
        for (const QString& cell : table.rows[r]) {
            auto* item = new QStandardItem(cell);
            // r is the row's index in table.rows, the same index that rowChosen later reports for
            // this cell's row.
            item->setData(r, kSourceRowRole);
            bool number = false;
            // A cell such as "3.5" gets kNumberRole 3.5 and right alignment; "3,5" or "n/a" fails
            // the parse and stays text, sorting after every number.
            const double value = cell.toDouble(&number); // C locale: as the CSV writes it
            if (number)
                item->setData(value, kNumberRole);
            if (number)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            items.append(item);
        }
        model->appendRow(items);
    }
    return model;
}

} // namespace

// The proxy starts on an empty model of its own so the view has a model before the first show().
ResultsPanel::ResultsPanel(QWidget* parent)
    : QWidget(parent), summaryLabel_(new QLabel(this)), note_(new QLabel(this)),
      tabs_(new QTabBar(this)), view_(new QTableView(this)), sorted_(new NumbersFirst(this)),
      copyButton_(new QPushButton(tr("コピー(&C)"), this)),
      saveButton_(new QPushButton(tr("CSVで保存(&V)..."), this)) {
    summaryLabel_->setWordWrap(true);
    summaryLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    note_->setWordWrap(true);
    note_->setText(tr("この表は前の画像のものです。もう一度解析すると今の画像の表になります。"));
    note_->setVisible(false);
    tabs_->setDocumentMode(true);
    tabs_->setExpanding(false);
    tabs_->setVisible(false);
    sorted_->setSourceModel(new QStandardItemModel(this));
    view_->setModel(sorted_);
    view_->setSortingEnabled(true);
    // Column -1 leaves the proxy unsorted, so rows first appear in the order given until a header
    // is clicked.
    view_->sortByColumn(-1, Qt::AscendingOrder);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Whole rows, one at a time, so currentIndex() always names a single row for chooseCurrent().
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->verticalHeader()->setVisible(false);
    view_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    copyButton_->setEnabled(false);
    saveButton_->setEnabled(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(copyButton_);
    buttons->addWidget(saveButton_);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(summaryLabel_);
    layout->addWidget(note_);
    layout->addWidget(tabs_);
    layout->addWidget(view_, 1);
    layout->addLayout(buttons);

    connect(copyButton_, &QPushButton::clicked, this, [this] { copy(); });
    connect(saveButton_, &QPushButton::clicked, this, &ResultsPanel::saveWanted);
    // Tab changes made by the user arrive here; show() and showTable() block this signal while
    // they set the tab themselves.
    connect(tabs_, &QTabBar::currentChanged, this, [this](int table) { showTable(table); });
    // Both a click and a change of current row call chooseCurrent(), so clicking the row already
    // current emits rowChosen again.
    connect(view_, &QTableView::clicked, this, [this] { chooseCurrent(); });
    connect(view_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { chooseCurrent(); });
}

void ResultsPanel::show(const ResultsTable& table) {
    // A single table becomes one untitled TitledTable; with one table the tab bar stays hidden.
    show({{QString(), table.header, table.rows}}, table.summary);
}

void ResultsPanel::show(const QList<TitledTable>& tables, const QString& summary) {
    tables_ = tables;
    summary_ = summary;
    earlier_ = false;
    note_->setVisible(false);
    view_->setEnabled(true);
    summaryLabel_->setText(summary);

    // Blocked so that removing, adding and selecting tabs does not run showTable() against pages_
    // while they are being replaced.
    const QSignalBlocker quiet(tabs_);
    while (tabs_->count() > 0)
        tabs_->removeTab(0);
    for (const TitledTable& table : tables)
        tabs_->addTab(table.title);
    tabs_->setVisible(tables.size() > 1);
    // The old models are kept until the proxy has moved to the new first model, and only then
    // deleted, so the proxy never has a deleted model as its source.
    const QList<Page> old = pages_;
    pages_.clear();
    for (const TitledTable& table : tables)
        pages_.append({modelOf(table, this), -1, Qt::AscendingOrder});
    // A new table starts in the order it was given.
    current_ = 0;
    // With no tables the proxy gets no source and the view shows nothing, while current_ stays 0.
    sorted_->setSourceModel(pages_.isEmpty() ? nullptr : pages_[0].model);
    view_->sortByColumn(-1, Qt::AscendingOrder);
    tabs_->setCurrentIndex(0);
    for (const Page& page : old)
        delete page.model;
    copyButton_->setEnabled(!tables.isEmpty());
    saveButton_->setEnabled(!tables.isEmpty());
}

void ResultsPanel::showTable(int table) {
    if (table < 0 || table >= pages_.size() || table == current_)
        return;
    const QHeaderView* header = view_->horizontalHeader();
    // The header's indicator is the live sort of the page being left; saving it, say column 2
    // descending, lets a return to that tab restore it.
    pages_[current_].sortColumn = header->sortIndicatorSection();
    pages_[current_].sortOrder = header->sortIndicatorOrder();
    current_ = table;
    sorted_->setSourceModel(pages_[table].model);
    view_->sortByColumn(pages_[table].sortColumn, pages_[table].sortOrder);
    const QSignalBlocker quiet(tabs_);
    tabs_->setCurrentIndex(table);
}

// True when every table has neither header nor rows, and also when there are no tables at all,
// since all_of over nothing is true.
bool ResultsPanel::isEmpty() const noexcept {
    return std::ranges::all_of(tables_, [](const TitledTable& table) {
        return table.header.isEmpty() && table.rows.isEmpty();
    });
}

void ResultsPanel::markEarlier() {
    // Nothing is marked on an empty panel, and a second call changes nothing.
    if (isEmpty() || earlier_)
        return;
    earlier_ = true;
    note_->setVisible(true);
    view_->clearSelection();
    // A disabled view takes no clicks or key moves, so no new current row can arise while the
    // tables are an earlier picture's.
    view_->setEnabled(false);
}

QString ResultsPanel::tabSeparated() const {
    if (tables_.isEmpty())
        return QStringLiteral("\n");
    // Reads tables_, not the proxy, so the sort on screen does not change the order of the rows in
    // the text.
    const TitledTable& table = tables_[current_];
    QString text = table.header.join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (const QStringList& row : table.rows)
        text += row.join(QLatin1Char('\t')) + QLatin1Char('\n');
    return text;
}

void ResultsPanel::copy() const {
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(tabSeparated());
}

void ResultsPanel::chooseCurrent() {
    if (earlier_)
        return;
    // currentIndex() is a proxy index; its kSourceRowRole gives the row as given, so a sort that
    // puts given row 3 at the top still emits 3.
    const QModelIndex current = view_->currentIndex();
    if (!current.isValid())
        return;
    emit rowChosen(current.data(kSourceRowRole).toInt(), current_);
}

} // namespace vistrel
