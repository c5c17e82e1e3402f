/*
 * Builds the rows and headers of the two skeleton tables. The public row functions make a
 * picture's skeleton graph and pass it to the matching RowsOf function, which turns each branch or
 * skeleton into a list of text fields. A picture whose graph cannot be made gives no rows and
 * notBinaryMessage() as the refusal. Branch rows carry no id field, though the header starts with
 * "id", so the id is added by whoever prints the rows.
 */
#include "skeleton_table.h"

#include "commands/csv.h"
#include "commands/messages.h"
#include "ops/skeleton_graph.h"

namespace vistrel {

namespace {

// Cycle breaks out of the switch to the return below, so that return covers Cycle and any value
// outside the four named kinds.
QString kindWord(BranchKind kind) {
    switch (kind) {
    case BranchKind::EndEnd:
        return QStringLiteral("end-end");
    case BranchKind::EndJunction:
        return QStringLiteral("end-junction");
    case BranchKind::JunctionJunction:
        return QStringLiteral("junction-junction");
    case BranchKind::Cycle:
        break;
    }
    return QStringLiteral("cycle");
}

// Both tables round lengths here, so a branch row and a summary row write the same length with the
// same three decimals.
QString lengthField(double length) {
    return csv::number(length, 3);
}

} // namespace

QStringList skeletonBranchHeader() {
    return {QStringLiteral("id"), QStringLiteral("skeleton"), QStringLiteral("kind"),
            QStringLiteral("x0"), QStringLiteral("y0"),       QStringLiteral("x1"),
            QStringLiteral("y1"), QStringLiteral("length")};
}

QStringList skeletonSummaryHeader() {
    return {QStringLiteral("skeleton"),  QStringLiteral("branches"), QStringLiteral("endpoints"),
            QStringLiteral("junctions"), QStringLiteral("isolated"), QStringLiteral("length")};
}

std::vector<QStringList> skeletonBranchRowsOf(const SkeletonGraph& graph) {
    std::vector<QStringList> rows;
    rows.reserve(graph.branches.size());
    for (const SkeletonBranch& b : graph.branches) {
        // The fields follow skeletonBranchHeader() without its leading id: skeleton, kind, x0, y0,
        // x1, y1, length.
        rows.push_back({QString::number(b.skeleton), kindWord(b.kind), QString::number(b.start.x),
                        QString::number(b.start.y), QString::number(b.end.x),
                        QString::number(b.end.y), lengthField(b.length())});
    }
    return rows;
}

std::vector<QStringList> skeletonSummaryRowsOf(const SkeletonGraph& graph) {
    std::vector<QStringList> rows;
    rows.reserve(graph.skeletons.size());
    for (std::size_t i = 0; i < graph.skeletons.size(); ++i) {
        const Skeleton& s = graph.skeletons[i];
        // A skeleton's number is its index in graph.skeletons plus one, so index 0 prints as
        // skeleton 1.
        rows.push_back({QString::number(i + 1), QString::number(s.branches),
                        QString::number(s.endpoints), QString::number(s.junctions),
                        QString::number(s.isolated), lengthField(s.length())});
    }
    return rows;
}

PictureRows skeletonBranchRows(const Bitmap& picture) {
    const std::optional<SkeletonGraph> graph = skeletonGraph(picture);
    // With no graph, rows stay empty and only the refusal is set; the summary function below does
    // the same.
    if (!graph)
        return {.rows = {}, .refusal = notBinaryMessage()};
    return {.rows = skeletonBranchRowsOf(*graph), .refusal = {}};
}

PictureRows skeletonSummaryRows(const Bitmap& picture) {
    const std::optional<SkeletonGraph> graph = skeletonGraph(picture);
    if (!graph)
        return {.rows = {}, .refusal = notBinaryMessage()};
    return {.rows = skeletonSummaryRowsOf(*graph), .refusal = {}};
}

} // namespace vistrel
