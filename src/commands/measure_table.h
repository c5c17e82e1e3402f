#pragma once

#include <vector>

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include "commands/messages.h"
#include "ops/figures.h"

namespace vistrel {

// The figure table as CSV, the same from the command line and the window:
// one line per figure under a header, lines ending in '\n', numbers in
// ASCII digits whatever the locale.

// "id,area,left,top,width,height,cx,cy,holes,perimeter", after "file,"
// when the table gathers many files.
QByteArray figureTableHeader(bool withFile);
// A figure's line, cx, cy and perimeter with three digits after a '.'.
QByteArray figureTableRow(const Figure& figure);
QByteArray figureTableRows(const std::vector<Figure>& figures);

// A field as RFC 4180 writes it: as it is, or between double quotes, each
// quote doubled, when it holds a comma, a double quote or a line break.
QByteArray csvField(const QString& text);

} // namespace vistrel
