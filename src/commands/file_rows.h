#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "commands/step.h"
#include "commands/workbench.h"
#include "image/bitmap.h"

namespace vistrel {

// A table's rows of one picture, each a list of fields; or, instead, the
// message that refuses the picture (a skeleton table of a picture that is
// not binary).
struct PictureRows {
    std::vector<QStringList> rows;
    std::optional<QString> refusal;
};
using FieldRowsOf = std::function<PictureRows(const Bitmap& picture)>;

// How one file of a table over many files ended.
struct FileRows {
    enum class Status { Rows, Unread, StepRefused, PictureRefused } status = Status::Rows;
    LoadFailure why = LoadFailure::None; // Unread
    std::optional<QString> refusal;      // PictureRefused
    std::vector<QStringList> rows;       // Rows
};

// Opens each file on a workbench of its own, applies the steps as
// `vistrel-cli run` does, and asks rowsOf for the rows of the picture they
// made, up to `jobs` files at once. Calls take(i, outcome) on the calling
// thread for each file i in file order, as soon as it and those before are
// done. A step that refuses has said why through the host; the host's
// calls and take come one at a time. Once a file throws (std::bad_alloc, Error), no
// further file starts, and after the files before it are taken the error is
// thrown again.
void runFileRows(WorkbenchHost& host, const std::vector<Step>& steps, const QStringList& files,
                 int jobs, const FieldRowsOf& rowsOf,
                 const std::function<void(qsizetype i, FileRows& outcome)>& take);

} // namespace vistrel
