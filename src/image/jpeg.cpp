#include "jpeg.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <jerror.h>
#include <jpeglib.h>

#include "byte_source.h"
#include "orientation.h"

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

bool allocate(Bitmap& bitmap, std::uint32_t width, std::uint32_t height, PixelFormat format,
              Cores cores) noexcept {
    try {
        bitmap = Bitmap::forOverwrite(width, height, format, cores); // every row is decoded
        return true;
    } catch (...) {
        return false;
    }
}

// The orientation of the first EXIF block among the saved markers.
int orientationOf(const jpeg_decompress_struct& info) {
    for (jpeg_saved_marker_ptr m = info.marker_list; m != nullptr; m = m->next) {
        if (m->marker == JPEG_APP0 + 1) {
            const int orientation = exifOrientation(m->data, m->data_length);
            if (orientation != 1)
                return orientation;
        }
    }
    return 1;
}

LoadFailure decodeInto(Session& session, const QByteArray& bytes, Bitmap& bitmap, int& orientation,
                       Cores cores) {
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
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xffff);
    jpeg_read_header(&info, TRUE);
    orientation = orientationOf(info);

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
    if (!allocate(bitmap, info.output_width, info.output_height, format, cores)) {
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

// Plain data only, for the same reason as Session.
struct Encoding {
    jpeg_compress_struct info;
    ErrorTrap trap;
    unsigned char* buffer;
    unsigned long size;
};

bool encodeInto(Encoding& encoding, const Bitmap& bitmap, int quality) {
    jpeg_compress_struct& info = encoding.info;
    info.err = jpeg_std_error(&encoding.trap.manager);
    encoding.trap.manager.error_exit = failOnError;
    if (setjmp(encoding.trap.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &encoding.buffer, &encoding.size);
    info.image_width = bitmap.width();
    info.image_height = bitmap.height();
    info.input_components = 3;
    info.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // Full-resolution colour: halved chroma would smear one-pixel lines.
    for (int c = 0; c < info.num_components; ++c) {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        auto* row = const_cast<JSAMPLE*>(bitmap.row(info.next_scanline));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

} // namespace

Decoded readJpeg(const QString& path, Cores cores) {
    FileBytes bytes;
    if (const LoadFailure failure = readWholeFile(path, bytes, cores); failure != LoadFailure::None)
        return Decoded::failed(failure);
    return decodeJpeg(bytes.array, cores);
}

Decoded decodeJpeg(const QByteArray& bytes, Cores cores) {
    if (bytes.isEmpty())
        return Decoded::failed(LoadFailure::Empty);
    Session session{};
    Decoded decoded;
    int orientation = 1;
    decoded.failure = decodeInto(session, bytes, decoded.bitmap, orientation, cores);
    if (!decoded.ok()) {
        decoded.bitmap = Bitmap();
        return decoded;
    }
    try {
        decoded.bitmap = upright(std::move(decoded.bitmap), orientation, cores);
    } catch (const std::bad_alloc&) {
        return Decoded::failed(LoadFailure::TooLarge);
    }
    return decoded;
}

QString libjpegVersion() {
#ifdef LIBJPEG_TURBO_VERSION_NUMBER
    constexpr int n = LIBJPEG_TURBO_VERSION_NUMBER;
    return QStringLiteral("libjpeg-turbo %1.%2.%3")
        .arg(n / 1000000)
        .arg(n / 1000 % 1000)
        .arg(n % 1000);
#else
    return QStringLiteral("libjpeg %1").arg(JPEG_LIB_VERSION);
#endif
}

QByteArray encodeJpeg(const Bitmap& bitmap, int quality) {
    if (bitmap.isEmpty())
        return {};
    Encoding encoding{};
    if (!encodeInto(encoding, bitmap, quality)) {
        std::free(encoding.buffer);
        throw std::bad_alloc(); // libjpeg fails here only when memory runs out
    }
    QByteArray bytes(reinterpret_cast<const char*>(encoding.buffer),
                     static_cast<qsizetype>(encoding.size));
    std::free(encoding.buffer);
    return bytes;
}

} // namespace vistrel
