#pragma once

#include <QString>

#include "bitmap.h"

namespace vistrel {

// Why a file gave no image.
enum class LoadFailure {
    None,
    UnsupportedName,  // an extension of no format that is read
    Missing,          // no file of that name
    Folder,           // the name is a folder's
    Empty,            // a file of no bytes
    NoPermission,     // the file may not be read
    NotRegularFile,   // a pipe, a device, a socket
    CannotOpen,       // any other failure to open or read
    Changed,          // rewritten while it was read, so its pixels may mix two versions
    BeingWritten,     // open for writing elsewhere, so it may change as it is read
    Damaged,          // not an image of its kind, or damaged or truncated data
    TooLarge,         // more than kMaxPixels, or memory ran out
    TooLargeToDecode, // Qt's decoding would need more than kMaxQtDecodeBytes
    Unsupported,      // a valid file of a kind we do not decode (CMYK JPEG, ...)
};

// Short Japanese reason, for messages that name the file.
QString describe(LoadFailure failure);

// What a decoder hands back: an image, or why there is none.
struct Decoded {
    Bitmap bitmap;
    LoadFailure failure = LoadFailure::None;

    bool ok() const noexcept { return failure == LoadFailure::None; }
    static Decoded failed(LoadFailure why) { return Decoded{Bitmap(), why}; }
};

} // namespace vistrel
