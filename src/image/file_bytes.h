#pragma once

#include <QByteArray>
#include <QString>

#include "decoded.h"

namespace vistrel {

// Reads a whole file. CannotOpen when it is missing, unreadable or empty,
// TooLarge when memory runs out; None otherwise.
LoadFailure readFileBytes(const QString& path, QByteArray& bytes) noexcept;

} // namespace vistrel
