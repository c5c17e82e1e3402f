#pragma once

#include <cstddef>
#include <cstdint>

// Row kernels of the operations, in the widest vectors the processor offers
// (chosen at run time). n counts pixels; bgr points at B,G,R bytes. A kernel
// from `in` to `out` works in place when they are the same row; otherwise
// they must not overlap.
namespace vistrel::detail {

void grayRowWeighted(const std::uint8_t* in, std::uint8_t* out, std::size_t n);
void grayRowAverage(const std::uint8_t* in, std::uint8_t* out, std::size_t n);
// Each pixel becomes (v, v, v), v = 255 where blue > threshold, else 0.
void binarizeRow(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::int32_t threshold);
void redOfRow(const std::uint8_t* bgr, std::uint8_t* red, std::size_t n);
// sums[i] += in[i] - old[i]; old[i] = in[i].
void replaceInColumnSums(std::uint16_t* sums, const std::uint8_t* in, std::uint8_t* old,
                         std::size_t n);
// Pixel i becomes (v, v, v), v = (sums[i] + ... + sums[i + 4]) / 25.
void boxOfFiveToRow(const std::uint16_t* sums, std::uint8_t* bgr, std::size_t n);
// A row of the halving pyramid from two rows a and b of the level above,
// width pixels across: (width + 1) / 2 words 0xffRRGGBB, each the rounded
// mean of the up to four pixels it covers. From B,G,R bytes, or from words
// 0xffRRGGBB (their top byte not read); a and b may be the same row.
void halveBgrRows(const std::uint8_t* a, const std::uint8_t* b, std::size_t width,
                  std::uint32_t* out);
void halveRgb32Rows(const std::uint32_t* a, const std::uint32_t* b, std::size_t width,
                    std::uint32_t* out);
// The display copy's sums of byte columns down a picture, modulo 2^32:
// sums[i] += in[i], and sums[i] = sums[i] * scale + weight * in[i]. Every
// byte of a picture passes through them, and a loop of single bytes here
// ran at half the speed or less, depending on where the linker placed it.
void addToColumnSums(std::uint32_t* sums, const std::uint8_t* in, std::size_t n);
void scaleAndAddToColumnSums(std::uint32_t* sums, std::uint32_t scale, const std::uint8_t* in,
                             std::uint32_t weight, std::size_t n);

// The first pixel at or after from whose red byte is (is not) 255; n when
// there is none.
std::size_t firstWhite(const std::uint8_t* bgr, std::size_t from, std::size_t n);
std::size_t firstNotWhite(const std::uint8_t* bgr, std::size_t from, std::size_t n);
// Pixels whose red byte is 0 become white, those at 128 black, the rest stay.
void finishOutlinesInRow(std::uint8_t* bgr, std::size_t n);

// Thinning's bit planes of one row from its red bytes: bit x of black,
// mark, white and other is set where pixel x is 0, 128, 255 and anything
// else. Each plane is cleared before; whole bytes may be written. Returns
// whether any pixel has another level.
bool thinningPlanesOfRow(const std::uint8_t* bgr, std::size_t n, std::uint8_t* black,
                         std::uint8_t* mark, std::uint8_t* white, std::uint8_t* other);
// Pixel x becomes white where bit x of white is set and its red byte is not 255.
void whitenDeletedInRow(std::uint8_t* bgr, const std::uint8_t* white, std::size_t n);

// Bit x of black set where pixel x's blue byte is 0 (the plane cleared
// before; whole bytes may be written), for the planes of the figures and of
// the skeleton graph. Returns whether every pixel is binary::kBlack or
// kWhite in all three bytes.
bool blackBitsOfRow(const std::uint8_t* bgr, std::size_t n, std::uint8_t* black);
// The blue bytes of n pixels.
void blueOfRow(const std::uint8_t* bgr, std::uint8_t* blue, std::size_t n);
// The level (255 or 0) of count pixels whose blue bytes are above their
// local threshold, from the prefix sums p (of values) and q (of squares) of
// a padded row, window w: Sauvola's with k when sauvola, Niblack's
// otherwise. Reads and writes whole vectors, up to kLocalThresholdPadding
// elements past count.
inline constexpr std::size_t kLocalThresholdPadding = 64;
void localThresholdsOfRow(const double* p, const double* q, const std::uint8_t* blue,
                          std::uint8_t* level, std::size_t count, std::size_t w, double k,
                          bool sauvola);
// Each of n levels into the three bytes of its pixel.
void tripleRow(const std::uint8_t* level, std::uint8_t* bgr, std::size_t n);

// The skeleton graph's node pixels, 64 a word: for w from first to end,
// nodes[w] is set where black[w] is set and the pixel has not exactly two
// m-adjacent black neighbours. The words of a row follow those of the row
// before, rowWords apart, and a pixel's west and east neighbours are the
// bits beside it, across word edges. black is read from word
// first - rowWords - 1 to end + rowWords.
void skeletonNodeWords(const std::uint64_t* black, std::size_t first, std::size_t end,
                       std::size_t rowWords, std::uint64_t* nodes);

// The first i from `from` below n where a[i] has a bit set that neither
// b[i] nor c[i] has; n when there is none.
std::size_t firstWordOnlyIn(const std::uint64_t* a, const std::uint64_t* b, const std::uint64_t* c,
                            std::size_t from, std::size_t n);

// counts[i] is the number of set bits of words[i], for i below n.
void bitCountsOfWords(const std::uint64_t* words, std::size_t n, std::uint32_t* counts);

} // namespace vistrel::detail
