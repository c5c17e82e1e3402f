#pragma once

#include <vector>

#include "image/bitmap.h"
#include "ops/skeleton_graph.h"

// The skeleton graph as plainly as it can be written, pixel by pixel, with
// the definitions of skeleton_graph.h read literally: the oracle the fast
// version is compared with.
namespace vistrel::test {

struct ReferenceBranch {
    SkeletonBranch branch;
    // Its pixels along it, from one end to the other (a cycle's first pixel
    // once).
    std::vector<SkeletonPoint> pixels;
};

struct ReferenceGraph {
    std::vector<Skeleton> skeletons;
    std::vector<ReferenceBranch> branches; // ordered as SkeletonGraph's
};

// For a binary picture.
ReferenceGraph skeletonGraphReference(const Bitmap& picture);

// Its endpoints and junction pixels, each in raster order, by counting
// each pixel's adjacent pixels.
SkeletonNodes skeletonNodesReference(const Bitmap& picture);

// The picture with every end-junction branch shorter than minLength whitened
// but for its junction pixel, all found before any is.
Bitmap prunedReference(const Bitmap& picture, double minLength);

} // namespace vistrel::test
