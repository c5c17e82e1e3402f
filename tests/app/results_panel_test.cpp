// The table of measures beside the picture: sorting by value, the row
// chosen as given whatever the order shown, the copy for a spreadsheet, and
// a table that no longer describes the picture shown.

#include "app/results_panel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTabBar>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace vistrel {
namespace {

// Area holds 12, 3.5 and 100, which sort differently as numbers and as text. In the kind column,
// rows 2 and 3 tie on "a".
ResultsTable figures() {
    return {{"id", "area", "kind"},
            {{"1", "12", "b"}, {"2", "3.5", "a"}, {"3", "100", "a"}},
            QStringLiteral("3 figures")};
}

// Reads a column through the view's model, so the cells come back in the order shown, not the
// order given.
QStringList column(const QTableView& view, int c) {
    QStringList cells;
    for (int r = 0; r < view.model()->rowCount(); ++r)
        cells << view.model()->index(r, c).data().toString();
    return cells;
}

TEST(ResultsPanel, SortsNumbersByValueAndTextByItsCharactersKeepingTiesInOrder) {
    ResultsPanel panel;
    panel.show(figures());
    QTableView& view = *panel.view();
    EXPECT_EQ(column(view, 0), (QStringList{"1", "2", "3"}));

    view.sortByColumn(1, Qt::AscendingOrder);
    EXPECT_EQ(column(view, 1), (QStringList{"3.5", "12", "100"})); // not "100" < "12"
    view.sortByColumn(2, Qt::AscendingOrder);
    // Sorting by kind gives a, a, b. The tie between ids 2 and 3 keeps 2 first, so the id column
    // reads 2, 3, 1.
    EXPECT_EQ(column(view, 0), (QStringList{"2", "3", "1"}));

    // A new table comes in its own order, whatever the last sort was.
    panel.show(figures());
    EXPECT_EQ(column(view, 0), (QStringList{"1", "2", "3"}));
}

TEST(ResultsPanel, AChosenRowIsNamedAsGivenWhateverTheOrderShown) {
    ResultsPanel panel;
    panel.resize(400, 300);
    panel.show(figures());
    // The widget is shown so the viewport has a visible place to click; panel.show(figures()) only
    // loads the table.
    panel.QWidget::show();
    QTableView& view = *panel.view();
    // Descending by area, the rows shown are the given rows 2, 0 and 1.
    view.sortByColumn(1, Qt::DescendingOrder); // 100, 12, 3.5: rows 2, 0, 1
    QSignalSpy chosen(&panel, &ResultsPanel::rowChosen);

    const QRect first = view.visualRect(view.model()->index(0, 0));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, first.center());
    // ASSERT stops the test here, so last() is never called on an empty spy.
    ASSERT_FALSE(chosen.isEmpty());
    EXPECT_EQ(chosen.last().at(0).toInt(), 2);

    view.setCurrentIndex(view.model()->index(2, 1));
    // Shown row 2 (area 3.5) is given row 1.
    EXPECT_EQ(chosen.last().at(0).toInt(), 1);
}

TEST(ResultsPanel, CopiesTheTableAsGivenWithTabs) {
    ResultsPanel panel;
    panel.show(figures());
    panel.view()->sortByColumn(1, Qt::DescendingOrder);
    // The sort shown does not change what is copied: rows come in the given order, with
    // tab-separated cells and a newline after every row.
    panel.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("id\tarea\tkind\n1\t12\tb\n2\t3.5\ta\n3\t100\ta\n"));
}

TEST(ResultsPanel, ATableOfAnEarlierPictureSaysSoAndChoosesNoRowUntilANewOneComes) {
    ResultsPanel panel;
    // With no table shown, marking has no effect.
    panel.markEarlier(); // nothing to mark yet
    EXPECT_FALSE(panel.isEarlier());

    panel.show(figures());
    QSignalSpy chosen(&panel, &ResultsPanel::rowChosen);
    panel.markEarlier();
    EXPECT_TRUE(panel.isEarlier());
    // The view is disabled while the table is marked, and choosing a row then emits nothing.
    EXPECT_FALSE(panel.view()->isEnabled());
    panel.view()->setCurrentIndex(panel.view()->model()->index(1, 0));
    EXPECT_TRUE(chosen.isEmpty());

    // A new table clears the mark and enables choosing again.
    panel.show(figures());
    EXPECT_FALSE(panel.isEarlier());
    panel.view()->setCurrentIndex(panel.view()->model()->index(1, 0));
    EXPECT_FALSE(chosen.isEmpty());
}

TEST(ResultsPanel, TabsShowEachTableWithItsOwnSortCopyAndChoice) {
    ResultsPanel panel;
    panel.resize(400, 300);
    const QList<TitledTable> tables = {
        {"branches", {"id", "length"}, {{"1", "2.5"}, {"2", "10"}}},
        {"skeletons", {"skeleton", "kind"}, {{"1", "b"}, {"2", "a"}, {"3", "c"}}},
    };
    panel.show(tables, QStringLiteral("2 skeletons"));
    panel.QWidget::show();
    QTabBar& tabs = *panel.tabs();
    QTableView& view = *panel.view();
    ASSERT_EQ(tabs.count(), 2);
    EXPECT_TRUE(tabs.isVisible());
    EXPECT_EQ(tabs.tabText(1), "skeletons");
    EXPECT_EQ(panel.summary(), "2 skeletons");
    view.sortByColumn(1, Qt::DescendingOrder);
    EXPECT_EQ(column(view, 0), (QStringList{"2", "1"}));

    QSignalSpy chosen(&panel, &ResultsPanel::rowChosen);
    tabs.setCurrentIndex(1);
    EXPECT_EQ(panel.currentTable(), 1);
    // Switching tabs shows the second table in its given order, not in the first table's sort.
    EXPECT_EQ(column(view, 0), (QStringList{"1", "2", "3"})); // in the order given
    // Ascending by kind shows a, b, c, so shown row 0 is id 2, which is given row 1 of table 1;
    // the signal therefore carries 1 and 1.
    view.sortByColumn(1, Qt::AscendingOrder);
    view.setCurrentIndex(view.model()->index(0, 0));
    ASSERT_FALSE(chosen.isEmpty());
    EXPECT_EQ(chosen.last().at(0).toInt(), 1);
    EXPECT_EQ(chosen.last().at(1).toInt(), 1);
    // The copy is the current tab's table only, in its given order.
    panel.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("skeleton\tkind\n1\tb\n2\ta\n3\tc\n"));

    // Each table comes back as it was sorted.
    tabs.setCurrentIndex(0);
    EXPECT_EQ(column(view, 0), (QStringList{"2", "1"}));
    // tabSeparated gives the current table in its given order, even though that table is sorted.
    EXPECT_EQ(panel.tabSeparated(), QStringLiteral("id\tlength\n1\t2.5\n2\t10\n"));
    tabs.setCurrentIndex(1);
    EXPECT_EQ(column(view, 0), (QStringList{"2", "1", "3"}));

    // One table again: no tabs, the first shown.
    panel.show(figures());
    // Loading a single table resets the current tab to 0, hides the tabs and shows the rows in
    // their given order.
    EXPECT_EQ(panel.currentTable(), 0);
    EXPECT_FALSE(tabs.isVisible());
    EXPECT_EQ(column(view, 0), (QStringList{"1", "2", "3"}));
}

} // namespace
} // namespace vistrel
