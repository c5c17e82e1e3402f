#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>
#include <hwy/highway.h>

namespace vistrel::test {

// Runs f once for every instruction set the kernels were built for and this
// processor runs, with the dispatch held to that one; then lets it choose
// freely again.
template <typename F> void forEachSimdTarget(F&& f) {
    for (std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        SCOPED_TRACE(std::string("vector target ") + hwy::TargetName(target));
        f();
    }
    hwy::SetSupportedTargetsForTest(0);
}

} // namespace vistrel::test
