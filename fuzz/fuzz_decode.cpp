// One decoder on arbitrary bytes: it must refuse or decode, never crash,
// hang or read outside what it was given. Built once per decoder.
#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "image/bmp.h"
#include "image/jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const vistrel::Decoded decoded = VISTREL_FUZZ_DECODER(bytes);
    // A decoded image has pixels; a refusal hands back none.
    if (decoded.ok() == decoded.bitmap.isEmpty())
        __builtin_trap();
    return 0;
}
