/*
 * Reads a whole file into memory and turns every outcome into a LoadFailure, so no exception
 * leaves it.
 */
#include "file_bytes.h"

#include <new>

#include <QFile>

namespace vistrel {

LoadFailure readFileBytes(const QString& path, QByteArray& bytes) noexcept {
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return LoadFailure::CannotOpen;
        bytes = file.readAll();
        // A read error and a file of no bytes both count as CannotOpen.
        if (file.error() != QFileDevice::NoError || bytes.isEmpty())
            return LoadFailure::CannotOpen;
        return LoadFailure::None;
    } catch (const std::bad_alloc&) {
        return LoadFailure::TooLarge;
    } catch (...) {
        return LoadFailure::CannotOpen;
    }
}

} // namespace vistrel
