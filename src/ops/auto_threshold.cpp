/*
 * Counts an image's blue bytes into a 256-level histogram and finds a global threshold from it by
 * one of thirteen methods. autoThreshold first trims the counts to the range from the lowest level
 * present to the highest (Levels), then builds running sums over that range once (Cumulative),
 * then hands both to the chosen method. Each method works on indices into the trimmed range and
 * adds first back to report a real level. A histogram with fewer than two levels present gets no
 * answer before any method runs. The word and name lookups read the same table of rows.
 */
#include "auto_threshold.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "detail/pixel_kernels.h"
#include "image/gray_plane.h"

namespace vistrel {

namespace {

// One row per method, pairing the command-line word with the name shown to people; lookups in
// either direction scan these rows in order.
struct Described {
    ThresholdMethod method;
    std::string_view word;
    std::string_view name;
};

constexpr Described kDescribed[] = {
    {ThresholdMethod::IsoData, "isodata", "IsoData"},
    {ThresholdMethod::Li, "li", "Li"},
    {ThresholdMethod::Mean, "mean", "Mean"},
    {ThresholdMethod::Minimum, "minimum", "Minimum"},
    {ThresholdMethod::Intermodes, "intermodes", "Intermodes"},
    {ThresholdMethod::Triangle, "triangle", "Triangle"},
    {ThresholdMethod::Yen, "yen", "Yen"},
    {ThresholdMethod::Huang, "huang", "Huang"},
    {ThresholdMethod::MaxEntropy, "maxentropy", "MaxEntropy"},
    {ThresholdMethod::Moments, "moments", "Moments"},
    {ThresholdMethod::MinError, "minerror", "MinError"},
    {ThresholdMethod::Percentile, "percentile", "Percentile"},
    {ThresholdMethod::OtsuFull, "otsu-full", "Otsu (full histogram)"},
};

// Dereferences the match without a check, so it relies on every method having a row, as each of
// the thirteen enumerators does.
const Described& described(ThresholdMethod method) {
    return *std::find_if(std::begin(kDescribed), std::end(kDescribed),
                         [method](const Described& d) { return d.method == method; });
}

// The counts from the lowest level present to the highest, as doubles, and
// the level of the first.
struct Levels {
    std::vector<double> counts;
    int first = 0;
    double total = 0;

    int size() const { return static_cast<int>(counts.size()); }
    double level(int i) const { return first + i; }
};

// Example: counts only at levels 10 and 12 give first 10, counts {n10, 0, n12} and total n10 +
// n12, the gap kept as a zero. All zeros leave lo at 256 and one level leaves hi equal to lo, both
// giving no answer, so every Levels has at least two entries and nonzero ends.
std::optional<Levels> levelsOf(const LevelCounts& counts) {
    int lo = 0;
    while (lo < 256 && counts[static_cast<std::size_t>(lo)] == 0)
        ++lo;
    int hi = 255;
    while (hi > lo && counts[static_cast<std::size_t>(hi)] == 0)
        --hi;
    if (lo >= hi)
        return std::nullopt; // no pixel, or one level
    Levels levels;
    levels.first = lo;
    for (int i = lo; i <= hi; ++i) {
        levels.counts.push_back(static_cast<double>(counts[static_cast<std::size_t>(i)]));
        levels.total += levels.counts.back();
    }
    return levels;
}

// Running sums of the counts and of count x level, over indices 0 .. i.
struct Cumulative {
    std::vector<double> count;
    std::vector<double> sum;
    std::vector<double> squares;

    // Entry i holds totals over indices 0..i weighted by the real level first + i, so the means
    // come out as levels, not indices.
    explicit Cumulative(const Levels& levels) {
        double c = 0, s = 0, q = 0;
        for (int i = 0; i < levels.size(); ++i) {
            const double n = levels.counts[static_cast<std::size_t>(i)];
            c += n;
            s += n * levels.level(i);
            q += n * levels.level(i) * levels.level(i);
            count.push_back(c);
            sum.push_back(s);
            squares.push_back(q);
        }
    }

    // The mean level of indices 0 .. i, and of the indices above i.
    double meanUpTo(std::size_t i) const { return sum[i] / count[i]; }
    // Defined only below the last index: there count.back() - count[i] is zero. Each caller that
    // uses it stops its split loop at size() - 2.
    double meanAbove(std::size_t i) const {
        return (sum.back() - sum[i]) / (count.back() - count[i]);
    }
};

// Index of the largest element, the lowest on a tie, since std::max_element keeps the first it
// finds.
template <typename T> int firstMax(const std::vector<T>& v) {
    return static_cast<int>(std::max_element(v.begin(), v.end()) - v.begin());
}

// Scans upward, so the lowest qualifying t wins. Example, levels 0..3 with counts {1, 0, 0, 1}: t
// = 0 gives (0 + 3) / 2 - 0 = 1.5, t = 1 gives (0 + 3) / 2 - 1 = 0.5, inside [0, 1), so the answer
// is first + 1.
std::optional<std::int32_t> isoData(const Levels& levels, const Cumulative& c) {
    for (int i = 0; i + 1 < levels.size(); ++i) {
        const auto t = static_cast<std::size_t>(i);
        const double distance = (c.meanUpTo(t) + c.meanAbove(t)) / 2.0 - levels.level(i);
        if (distance >= 0 && distance < 1)
            return levels.first + i;
    }
    // No split meets the test, so there is no answer.
    return std::nullopt;
}

std::optional<std::int32_t> li(const Levels& levels, const Cumulative& c) {
    // Levels shifted to start at 0, so that the logarithms see positive means.
    const auto shifted = [&](int i) { return static_cast<double>(i); };
    // next starts at the mean in shifted units and current two tolerances away, so the first round
    // always runs; each round splits at current, recomputes both class means and derives next.
    // After 1000 rounds without settling there is no answer.
    constexpr double kTolerance = 0.5;
    double next = c.sum.back() / levels.total - levels.first;
    double current = -2 * kTolerance;
    for (int round = 0; std::abs(next - current) > kTolerance; ++round) {
        if (round == 1000)
            return std::nullopt;
        current = next;
        double foreCount = 0, foreSum = 0, backCount = 0, backSum = 0;
        for (int i = 0; i < levels.size(); ++i) {
            const double n = levels.counts[static_cast<std::size_t>(i)];
            if (shifted(i) > current) {
                foreCount += n;
                foreSum += n * shifted(i);
            } else {
                backCount += n;
                backSum += n * shifted(i);
            }
        }
        // An empty class leaves its mean undefined, so the iteration gives up with no answer.
        if (foreCount == 0 || backCount == 0)
            return std::nullopt;
        const double fore = foreSum / foreCount;
        const double back = backSum / backCount;
        next = (back - fore) / (std::log(back) - std::log(fore));
    }
    // Shifts back to a real level, rounds down, and clamps so the result stays a byte.
    return std::clamp(static_cast<std::int32_t>(std::floor(next + levels.first)), 0, 255);
}

// One round of a mean of three, the ends repeated.
void smooth(std::vector<double>& v) {
    // Reads from a copy so each new value uses its neighbours from before this round, not ones
    // already smoothed; example {0, 3, 0} becomes {1, 1, 1}.
    const std::vector<double> in = v;
    const std::size_t n = in.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double before = in[i == 0 ? 0 : i - 1];
        const double after = in[i + 1 == n ? n - 1 : i + 1];
        v[i] = (before + in[i] + after) / 3.0;
    }
}

// The maxima, a plateau counting once at its first index.
std::vector<int> maximaOf(const std::vector<double>& v) {
    std::vector<int> maxima;
    // Starting as rising makes a fall between indices 0 and 1 put a maximum at 0; the last index
    // is never one. The index recorded is the one just before a drop, so {1, 3, 3, 2} gives its
    // maximum at index 2.
    bool rising = true;
    for (std::size_t i = 0; i + 1 < v.size(); ++i) {
        if (rising && v[i + 1] < v[i]) {
            rising = false;
            maxima.push_back(static_cast<int>(i));
        } else if (!rising && v[i + 1] > v[i]) {
            rising = true;
        }
    }
    return maxima;
}

// The smoothed counts with their two maxima; nothing when smoothing does
// not leave exactly two.
std::optional<std::pair<std::vector<double>, std::vector<int>>> twoMaxima(const Levels& levels) {
    std::vector<double> v = levels.counts;
    std::vector<int> maxima;
    // The first round leaving fewer than three maxima ends the search; only exactly two give an
    // answer, while none, one, or 10000 rounds still above two give none.
    for (int round = 0; round < 10000; ++round) {
        smooth(v);
        maxima = maximaOf(v);
        if (maxima.size() < 3)
            return maxima.size() == 2 ? std::optional(std::pair(v, maxima)) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::int32_t> minimum(const Levels& levels) {
    const auto two = twoMaxima(levels);
    if (!two)
        return std::nullopt;
    const auto& [v, maxima] = *two;
    // The range runs from the first maximum to the second inclusive; std::min_element returns the
    // first lowest value, so a flat valley answers with its lowest level.
    const auto from = v.begin() + maxima[0];
    const auto to = v.begin() + maxima[1] + 1;
    return levels.first + maxima[0] + static_cast<int>(std::min_element(from, to) - from);
}

std::optional<std::int32_t> intermodes(const Levels& levels) {
    const auto two = twoMaxima(levels);
    if (!two)
        return std::nullopt;
    const auto& maxima = two->second;
    // Integer division of non-negative indices rounds down: maxima at indices 3 and 8 give first +
    // 5.
    return levels.first + (maxima[0] + maxima[1]) / 2;
}

std::int32_t triangle(const Levels& levels) {
    std::vector<double> h = levels.counts;
    const int n = levels.size();
    int peak = firstMax(h);
    const double height = h[static_cast<std::size_t>(peak)];
    // The longer tail goes to the left.
    const bool flip = peak < n - 1 - peak;
    // When the peak sits nearer the low end the counts are reversed, so peak becomes n - 1 - peak
    // and the chosen index is mapped back the same way; example n = 10, peak 2 becomes 7.
    if (flip) {
        std::reverse(h.begin(), h.end());
        peak = n - 1 - peak;
    }
    // The line runs from (0, 0) to (peak, height) in the possibly reversed counts; length is each
    // level's signed distance below it, so firstMax picks the level of the tail that lies deepest
    // below the line.
    const double width = peak;
    const double norm = std::sqrt(height * height + width * width);
    std::vector<double> length(static_cast<std::size_t>(peak));
    for (int x = 0; x < peak; ++x)
        length[static_cast<std::size_t>(x)] =
            height / norm * x - width / norm * h[static_cast<std::size_t>(x)];
    int level = firstMax(length);
    if (flip)
        level = n - 1 - level;
    return levels.first + level;
}

std::int32_t yen(const Levels& levels) {
    const int n = levels.size();
    // share is each level's fraction of all pixels; below and squaresBelow are running sums from
    // the bottom, squaresAbove a running sum from the top with a zero past the end.
    std::vector<double> share(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        share[static_cast<std::size_t>(i)] =
            levels.counts[static_cast<std::size_t>(i)] / levels.total;
    std::vector<double> below(static_cast<std::size_t>(n)),
        squaresBelow(static_cast<std::size_t>(n)),
        squaresAbove(static_cast<std::size_t>(n) + 1, 0.0);
    double p = 0, q = 0;
    for (int i = 0; i < n; ++i) {
        p += share[static_cast<std::size_t>(i)];
        q += share[static_cast<std::size_t>(i)] * share[static_cast<std::size_t>(i)];
        below[static_cast<std::size_t>(i)] = p;
        squaresBelow[static_cast<std::size_t>(i)] = q;
    }
    for (int i = n - 1; i >= 0; --i)
        squaresAbove[static_cast<std::size_t>(i)] =
            squaresAbove[static_cast<std::size_t>(i) + 1] +
            share[static_cast<std::size_t>(i)] * share[static_cast<std::size_t>(i)];
    // One criterion per split below the last index; P stays under 1 there because the top level
    // has pixels, so 1 - P and the log's argument stay positive.
    std::vector<double> criterion(static_cast<std::size_t>(n - 1));
    for (int i = 0; i + 1 < n; ++i) {
        const double pi = below[static_cast<std::size_t>(i)];
        criterion[static_cast<std::size_t>(i)] =
            std::log(pi * (1.0 - pi) * pi * (1.0 - pi) /
                     (squaresBelow[static_cast<std::size_t>(i)] *
                      squaresAbove[static_cast<std::size_t>(i) + 1]));
    }
    return levels.first + firstMax(criterion);
}

std::int32_t huang(const Levels& levels, const Cumulative& c) {
    const int n = levels.size();
    // spread is the index span n - 1, at least 1 since Levels has two entries, so membership falls
    // from 1 at distance 0 to 0.5 at the full span.
    const double spread = n - 1;
    // The Shannon entropy of the membership at each distance from a mean.
    std::vector<double> entropy(static_cast<std::size_t>(n));
    // Distance 0 gives membership 1, whose entropy is set to 0 instead of evaluating log(1 - mu)
    // at log(0).
    for (int d = 0; d < n; ++d) {
        const double mu = 1.0 / (1.0 + d / spread);
        entropy[static_cast<std::size_t>(d)] =
            mu >= 1.0 ? 0.0 : -mu * std::log(mu) - (1.0 - mu) * std::log(1.0 - mu);
    }
    // Weights each level's entropy by its count, the distance measured from the class mean rounded
    // to a level and shifted to an index; the mean lies inside the trimmed range, so every
    // distance stays below n.
    const auto classEntropy = [&](int from, int to, double mean) {
        const int centre = static_cast<int>(std::lround(mean)) - levels.first;
        double e = 0;
        for (int i = from; i < to; ++i)
            e += entropy[static_cast<std::size_t>(std::abs(i - centre))] *
                 levels.counts[static_cast<std::size_t>(i)];
        return e;
    };
    int best = 0;
    double bestEntropy = 0;
    for (int t = 0; t + 1 < n; ++t) {
        const auto i = static_cast<std::size_t>(t);
        const double e =
            classEntropy(0, t + 1, c.meanUpTo(i)) + classEntropy(t + 1, n, c.meanAbove(i));
        // t == 0 seeds the best; the strict < keeps the lowest t on a tie.
        if (t == 0 || e < bestEntropy) {
            best = t;
            bestEntropy = e;
        }
    }
    return levels.first + best;
}

std::int32_t maxEntropy(const Levels& levels, const Cumulative& c) {
    const int n = levels.size();
    // Sum of n ln n over levels 0 .. i; a class's entropy is then
    // ln C - (its sum of n ln n) / C for C pixels.
    std::vector<double> nLogN(static_cast<std::size_t>(n));
    // Empty levels add nothing, taking 0 ln 0 as 0; running ends as the total over all levels, so
    // the upper class's part is the difference.
    double running = 0;
    for (int i = 0; i < n; ++i) {
        const double k = levels.counts[static_cast<std::size_t>(i)];
        running += k > 0 ? k * std::log(k) : 0.0;
        nLogN[static_cast<std::size_t>(i)] = running;
    }
    int best = 0;
    double bestEntropy = 0;
    // Both classes are nonempty for every t here, since the trimmed range's ends hold pixels, so
    // each log sees a positive count; the strict > keeps the lowest t on a tie.
    for (int t = 0; t + 1 < n; ++t) {
        const double low = c.count[static_cast<std::size_t>(t)];
        const double high = levels.total - low;
        const double e = std::log(low) - nLogN[static_cast<std::size_t>(t)] / low + std::log(high) -
                         (running - nLogN[static_cast<std::size_t>(t)]) / high;
        if (t == 0 || e > bestEntropy) {
            best = t;
            bestEntropy = e;
        }
    }
    return levels.first + best;
}

std::optional<std::int32_t> moments(const Levels& levels) {
    // m1, m2 and m3 are the first three moments of the level distribution, taken over real levels
    // rather than indices.
    double m1 = 0, m2 = 0, m3 = 0;
    for (int i = 0; i < levels.size(); ++i) {
        const double p = levels.counts[static_cast<std::size_t>(i)] / levels.total;
        const double z = levels.level(i);
        m1 += p * z;
        m2 += p * z * z;
        m3 += p * z * z * z;
    }
    // cd is the variance; a value not above zero leaves the two-level fit undefined.
    const double cd = m2 - m1 * m1;
    if (cd <= 0)
        return std::nullopt;
    // z0 and z1 are the roots of z^2 + c1 z + c0 = 0; p0 is the share the fit gives z0, and the
    // scan below returns the first level whose running share passes it.
    const double c0 = (-m2 * m2 + m1 * m3) / cd;
    const double c1 = (m1 * m2 - m3) / cd;
    const double root = std::sqrt(std::max(c1 * c1 - 4 * c0, 0.0));
    const double z0 = 0.5 * (-c1 - root);
    const double z1 = 0.5 * (-c1 + root);
    if (z1 <= z0)
        return std::nullopt;
    const double p0 = (z1 - m1) / (z1 - z0);
    double share = 0;
    for (int i = 0; i < levels.size(); ++i) {
        share += levels.counts[static_cast<std::size_t>(i)] / levels.total;
        if (share > p0)
            return levels.first + i;
    }
    // Reached when the running share never passes p0; answers with the highest level present.
    return levels.first + levels.size() - 1;
}

std::optional<std::int32_t> minError(const Levels& levels, const Cumulative& c) {
    std::optional<std::int32_t> best;
    double bestScore = 0;
    const double n = levels.total;
    for (int t = 0; t + 1 < levels.size(); ++t) {
        const auto i = static_cast<std::size_t>(t);
        const double n1 = c.count[i];
        const double n2 = n - n1;
        const double mean1 = c.meanUpTo(i);
        const double mean2 = c.meanAbove(i);
        // Each class variance is its mean of squared levels minus its squared mean.
        const double v1 = c.squares[i] / n1 - mean1 * mean1;
        const double v2 = (c.squares.back() - c.squares[i]) / n2 - mean2 * mean2;
        // A class with variance at or near zero, such as one holding a single level, would send
        // its log to minus infinity; such splits are passed over, and if all are, best stays
        // empty.
        if (v1 <= 1e-12 || v2 <= 1e-12)
            continue;
        const double p1 = n1 / n;
        const double p2 = n2 / n;
        const double score =
            p1 * std::log(v1) + p2 * std::log(v2) - 2 * (p1 * std::log(p1) + p2 * std::log(p2));
        // best starts empty, so the first usable split seeds it; the strict < keeps the lowest t
        // on a tie.
        if (!best || score < bestScore) {
            best = levels.first + t;
            bestScore = score;
        }
    }
    return best;
}

std::int32_t percentile(const Levels& levels, const Cumulative& c) {
    int best = 0;
    // Picks the index whose cumulative count is nearest half of all pixels, comparing twice the
    // count with the total; the strict < keeps the lowest on a tie. Example: counts {1, 2, 1} give
    // distances 2, 2, 4, so index 0 wins.
    for (int i = 1; i < levels.size(); ++i)
        if (std::abs(2 * c.count[static_cast<std::size_t>(i)] - levels.total) <
            std::abs(2 * c.count[static_cast<std::size_t>(best)] - levels.total))
            best = i;
    return levels.first + best;
}

std::int32_t otsuFull(const Levels& levels, const Cumulative& c) {
    const int n = levels.size();
    std::vector<double> variance(static_cast<std::size_t>(n - 1));
    for (int t = 0; t + 1 < n; ++t) {
        const auto i = static_cast<std::size_t>(t);
        const double w1 = c.count[i];
        const double w2 = levels.total - w1;
        const double mean1 = c.meanUpTo(i);
        const double mean2 = c.meanAbove(i);
        // w1 w2 (mean1 - mean2)^2 is the between-class variance times the squared total, a
        // constant factor, so its maximum falls at the same index.
        variance[i] = w1 * w2 * (mean1 - mean2) * (mean1 - mean2);
    }
    return levels.first + firstMax(variance);
}

} // namespace

std::string_view thresholdMethodWord(ThresholdMethod method) {
    return described(method).word;
}

std::string_view thresholdMethodName(ThresholdMethod method) {
    return described(method).name;
}

// An exact, case-sensitive match against the table's words; the first matching row wins.
std::optional<ThresholdMethod> thresholdMethodOf(std::string_view word) {
    for (const Described& d : kDescribed)
        if (d.word == word)
            return d.method;
    return std::nullopt;
}

LevelCounts blueLevelCounts(const Cimg& img, Cores cores) {
    const Bitmap* bitmap = img.bitmap();
    // An image without a bitmap gives all zeros, which autoThreshold answers with no level.
    if (bitmap == nullptr)
        return {};
    const Bitmap& rows = *bitmap;
    // Each thread counts into its own half and fills its own row buffer, chosen by whether its
    // range starts at row 0, so the threads write nothing in common; when the work runs in one go
    // only index 0 is used and half 1 stays zero.
    std::array<LevelCounts, 2> halves{};
    // Taken before the threads start, which may not throw.
    std::array<std::vector<std::uint8_t>, 2> rowsOfBlue{std::vector<std::uint8_t>(rows.width()),
                                                        std::vector<std::uint8_t>(rows.width())};
    onTwoThreads(rows.height(), std::size_t{rows.width()} * rows.height() >= kTwoThreadsFrom, cores,
                 [&](std::size_t first, std::size_t last) {
                     // The row's blue bytes side by side, then counted
                     // eight at a time.
                     std::vector<std::uint8_t>& blue = rowsOfBlue[first == 0 ? 0 : 1];
                     std::array<std::uint32_t, 256> part{};
                     LevelCounts& out = halves[first == 0 ? 0 : 1];
                     for (std::size_t y = first; y < last; ++y) {
                         detail::blueOfRow(rows.row(static_cast<std::uint32_t>(y)), blue.data(),
                                           blue.size());
                         countLevels(part, blue.data(), blue.size());
                         // A row adds at most its width to a counter: empty
                         // the table well before it could wrap.
                         if ((y - first) % 256 == 255 || y + 1 == last) {
                             for (std::size_t level = 0; level < 256; ++level)
                                 out[level] += part[level];
                             part = {};
                         }
                     }
                 });
    // Adds the two halves level by level into the 64-bit totals.
    LevelCounts counts{};
    for (std::size_t level = 0; level < 256; ++level)
        counts[level] = halves[0][level] + halves[1][level];
    return counts;
}

std::optional<std::int32_t> autoThreshold(ThresholdMethod method, const LevelCounts& counts) {
    const std::optional<Levels> levels = levelsOf(counts);
    if (!levels)
        return std::nullopt;
    // The running sums are built once and passed to every method that takes them.
    const Cumulative c(*levels);
    switch (method) {
    case ThresholdMethod::IsoData:
        return isoData(*levels, c);
    case ThresholdMethod::Li:
        return li(*levels, c);
    case ThresholdMethod::Mean:
        // Mean needs no search: the count-weighted sum of levels over the pixel total, rounded
        // down.
        return static_cast<std::int32_t>(std::floor(c.sum.back() / levels->total));
    case ThresholdMethod::Minimum:
        return minimum(*levels);
    case ThresholdMethod::Intermodes:
        return intermodes(*levels);
    case ThresholdMethod::Triangle:
        return triangle(*levels);
    case ThresholdMethod::Yen:
        return yen(*levels);
    case ThresholdMethod::Huang:
        return huang(*levels, c);
    case ThresholdMethod::MaxEntropy:
        return maxEntropy(*levels, c);
    case ThresholdMethod::Moments:
        return moments(*levels);
    case ThresholdMethod::MinError:
        return minError(*levels, c);
    case ThresholdMethod::Percentile:
        return percentile(*levels, c);
    case ThresholdMethod::OtsuFull:
        return otsuFull(*levels, c);
    }
    // Reached only for a value that is none of the enumerators.
    return std::nullopt;
}

} // namespace vistrel
