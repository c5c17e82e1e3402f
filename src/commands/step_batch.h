#pragma once

#include <atomic>
#include <vector>

#include <QStringList>

#include "commands/batch.h"
#include "commands/host.h"
#include "commands/step.h"

namespace vistrel {

// Opens file i of files, applies the steps and writes the result as
// 手順i.bmp beside it, as `vistrel-cli run FILE -o 手順i.bmp STEP...` would,
// up to `jobs` files at once, each thread with a workbench of its own, in
// the frame every batch runs in (runBatchFrame). Outputs are reported to
// the host in file order; a file not read gets no output and is listed as
// unread. Refuses with a message, reading and writing nothing, when an
// output would replace one of the chosen files, refusalOf(steps) says so,
// or another run is writing into an output's folder. Once an output cannot
// be written, or cancel is set, no further file starts, and after a failure
// no later output is put in place; the first error in file order is then
// thrown.
BatchReport runStepsBatch(WorkbenchHost& host, const std::vector<Step>& steps,
                          const QStringList& files, int jobs = 1,
                          const std::atomic<bool>* cancel = nullptr);

} // namespace vistrel
