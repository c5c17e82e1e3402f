#include "jpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <new>

#include <jerror.h>
#include <jpeglib.h>

#include "byte_source.h"

namespace vistrel {

namespace {

// libjpeg reports errors through a callback that must not return; it
// jumps back into decodeInto instead. Warnings (corrupt data, premature
// end of file) jump too: libjpeg would otherwise pad the image with gray.
struct ErrorTrap {
    jpeg_error_mgr manager; // first, so libjpeg's pointer to it is one to the trap
    std::jmp_buf jump;
    LoadFailure failure;
};

[[noreturn]] void failOnError(j_common_ptr info) {
    auto* trap = reinterpret_cast<ErrorTrap*>(info->err);
    switch (trap->manager.msg_code) {
    case JERR_BAD_PRECISION:
    case JERR_CONVERSION_NOTIMPL:
        trap->failure = LoadFailure::Unsupported;
        break;
    case JERR_OUT_OF_MEMORY:
        trap->failure = LoadFailure::TooLarge;
        break;
    default:
        trap->failure = LoadFailure::Damaged;
        break;
    }
    std::longjmp(trap->jump, 1);
}

void failOnWarning(j_common_ptr info, int level) {
    if (level >= 0)
        return;
    auto* trap = reinterpret_cast<ErrorTrap*>(info->err);
    // Stray bytes between segments, which many cameras write, an unknown
    // JFIF revision and a broken colour profile (never used here) leave
    // the pixels intact.
    switch (trap->manager.msg_code) {
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_JFIF_MAJOR:
    case JWRN_BOGUS_ICC:
        return;
    default:
        break;
    }
    trap->failure = LoadFailure::Damaged;
    std::longjmp(trap->jump, 1);
}

// A progressive file may repeat its scans without end, and each one walks
// the whole picture again; real encoders write about ten.
constexpr int kMaxScans = 100;

void limitScans(j_common_ptr common) {
    const auto* info = reinterpret_cast<j_decompress_ptr>(common);
    if (info->input_scan_number > kMaxScans) {
        auto* trap = reinterpret_cast<ErrorTrap*>(common->err);
        trap->failure = LoadFailure::Damaged;
        std::longjmp(trap->jump, 1);
    }
}

// Plain data only, and owned by the caller of decodeInto, so the jump
// skips no destructor and its contents stay defined after the jump.
struct Session {
    jpeg_decompress_struct info;
    ErrorTrap trap;
    jpeg_progress_mgr progress;
};

bool allocate(Bitmap& bitmap, std::uint32_t width, std::uint32_t height,
              PixelFormat format) noexcept {
    try {
        bitmap = Bitmap(width, height, format);
        return true;
    } catch (...) {
        return false;
    }
}

LoadFailure decodeInto(Session& session, const QByteArray& bytes, Bitmap& bitmap) {
    jpeg_decompress_struct& info = session.info;
    info.err = jpeg_std_error(&session.trap.manager);
    session.trap.manager.error_exit = failOnError;
    session.trap.manager.emit_message = failOnWarning;
    session.trap.failure = LoadFailure::Damaged;
    if (setjmp(session.trap.jump)) {
        jpeg_destroy_decompress(&info);
        return session.trap.failure;
    }

    jpeg_create_decompress(&info);
    session.progress.progress_monitor = limitScans;
    info.progress = &session.progress;
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);

    LoadFailure refusal = LoadFailure::None;
    PixelFormat format = PixelFormat::Bits24;
    if (std::uint64_t{info.image_width} * info.image_height > kMaxPixels)
        refusal = LoadFailure::TooLarge;
    else if (info.jpeg_color_space == JCS_GRAYSCALE)
        format = PixelFormat::Bits8;
    else if (info.jpeg_color_space != JCS_YCbCr && info.jpeg_color_space != JCS_RGB)
        refusal = LoadFailure::Unsupported;
    if (refusal != LoadFailure::None) {
        jpeg_destroy_decompress(&info);
        return refusal;
    }

    // Gray images are widened to (g, g, g) by libjpeg itself.
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    if (!allocate(bitmap, info.output_width, info.output_height, format)) {
        jpeg_destroy_decompress(&info);
        return LoadFailure::TooLarge;
    }
    constexpr JDIMENSION kRowsPerCall = 16;
    JSAMPROW rows[kRowsPerCall];
    while (info.output_scanline < info.output_height) {
        const JDIMENSION count = std::min(kRowsPerCall, info.output_height - info.output_scanline);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = bitmap.row(info.output_scanline + i);
        jpeg_read_scanlines(&info, rows, count);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return LoadFailure::None;
}

} // namespace

Decoded readJpeg(const QString& path) {
    FileSource source;
    if (const LoadFailure failure = source.open(path); failure != LoadFailure::None)
        return Decoded::failed(failure);
    // Even uncompressed, the largest image decoded fits in this many bytes;
    // a larger file is no photo, and is not read into memory.
    if (source.size() > kMaxPixels * 4)
        return Decoded::failed(LoadFailure::TooLarge);
    QByteArray bytes;
    try {
        bytes = source.readArray(0, static_cast<std::size_t>(source.size()));
    } catch (const std::bad_alloc&) {
        return Decoded::failed(LoadFailure::TooLarge);
    }
    if (bytes.isEmpty())
        return Decoded::failed(LoadFailure::CannotOpen);
    return decodeJpeg(bytes);
}

Decoded decodeJpeg(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return Decoded::failed(LoadFailure::CannotOpen);
    Session session{};
    Decoded decoded;
    decoded.failure = decodeInto(session, bytes, decoded.bitmap);
    if (!decoded.ok())
        decoded.bitmap = Bitmap();
    return decoded;
}

} // namespace vistrel
