#pragma once

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "image/bitmap.h"

namespace vistrel {

struct SkeletonGraph;

// A table's rows of one picture, each a list of fields; or, instead, the
// message that refuses the picture (one that is not binary).
struct PictureRows {
    std::vector<QStringList> rows;
    std::optional<QString> refusal;
};

// The tables `vistrel-cli skeleton` prints of a binary picture's skeleton
// graph (ops/skeleton_graph.h). Lengths have three digits after a '.'.
//
// Branches, ordered by skeleton, start, end, length:
//   id        1, 2, ... over the whole table, numbered as it is printed
//   skeleton  the skeleton's number, from 1 in raster order of first pixels
//   kind      end-end, end-junction, junction-junction or cycle
//   x0,y0     the end first in raster order ((0, 0) the top left pixel)
//   x1,y1     the other end; a cycle's first pixel again
//   length    orthogonal steps 1, diagonal ones sqrt(2)
// Summary, one row per skeleton:
//   skeleton, branches, endpoints, junctions (not junction pixels),
//   isolated (1 for a lone pixel), length (of all its branches)
QStringList skeletonBranchHeader();
QStringList skeletonSummaryHeader();

// The rows of the picture's skeletons, branches without their id; refused
// with notBinaryMessage() when the picture is not binary.
PictureRows skeletonBranchRows(const Bitmap& picture);
PictureRows skeletonSummaryRows(const Bitmap& picture);

// The same rows of a graph already made, so that whoever keeps the graph
// need not make it again.
std::vector<QStringList> skeletonBranchRowsOf(const SkeletonGraph& graph);
std::vector<QStringList> skeletonSummaryRowsOf(const SkeletonGraph& graph);

} // namespace vistrel
