// The TV timing engine (see tv.h): from a standard and a desktop mode, the
// encoder's timing codes and PLL, the controller's totals and pixel PLL that
// make one desktop frame last exactly one TV frame, the vertical scaler and
// flicker filter, and the gain fields. A pure computation over the context;
// the programming part writes the results.
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "miniport/core/detect.h"
#include "miniport/displays/tv.h"

namespace hlxqm {

namespace {

// Turns one timing set into the engine fields the programming step needs, with TvComputeTiming as
// the driver. It first builds the line and frame codes, whose counts decide where the code table
// sits, then searches the encoder PLL. The pixel PLL search takes the encoder dividers as input
// and chooses the controller totals, and the scaler, filter, ratio and restart values follow from
// those totals. Work is done on local copies of the engine and mode records, which reach the
// context only after the last check passes, while the code table is written as the computation
// goes along.
struct StandardRow {
    uint32_t lines;
    uint32_t encoderClock;  // Hz, 12 x the colour subcarrier
    uint32_t horizontalSize;
};
constexpr StandardRow kStandards[6] = {
    {525, 42954540, 880000}, {625, 53203425, 910000}, {525, 42907338, 880000},
    {625, 53203425, 910000}, {625, 42984675, 910000}, {525, 53203425, 910000},
};

// The sets are read by index. Entry 0 is the line length in encoder clocks and entry 16 the line
// count. The active line starts at entry 0 minus entry 6, the picture begins entry 7 later and
// lasts entry 8. Here that is 2730 - 2280 = 450, then 560, then 2730, which wraps to 0 and falls
// on the sync.
constexpr TvTimingSet kNtscLow0{{2730, 200, 28, 37, 108, 200, 2280, 110, 2170, 6, 12, 18, 18, 42, 20, 440, 525, 2, 525, 6, 0}};
constexpr TvTimingSet kNtscLow1{{2730, 200, 28, 37, 108, 200, 2280, 110, 2080, 6, 12, 18, 18, 42, 20, 440, 525, 2, 525, 0, 0}};
constexpr TvTimingSet kNtscHigh0{{2730, 200, 28, 37, 108, 200, 2280, 110, 2170, 6, 12, 18, 18, 42, 16, 440, 525, 2, 525, 6, 0}};
constexpr TvTimingSet kNtscHigh1{{2730, 200, 28, 37, 108, 200, 2280, 110, 2170, 6, 12, 18, 18, 42, 16, 440, 525, 2, 525, 0, 0}};
constexpr TvTimingSet kPalLow{{3405, 250, 28, 50, 120, 320, 2767, 80, 2627, 5, 10, 15, 18, 54, 38, 498, 625, 2, 625, 9, 0}};
constexpr TvTimingSet kPalHigh{{3405, 250, 28, 50, 120, 320, 2767, 80, 2627, 5, 10, 15, 18, 54, 26, 510, 625, 2, 625, 9, 0}};
constexpr TvTimingSet kPalM0{{2727, 200, 28, 37, 108, 200, 2280, 110, 2170, 6, 12, 18, 18, 42, 16, 440, 525, 2, 525, 0, 0}};
constexpr TvTimingSet kPalM1{{2727, 200, 28, 37, 108, 200, 2280, 110, 2170, 6, 12, 18, 18, 42, 16, 440, 525, 2, 525, 6, 0}};
constexpr TvTimingSet kPalCn{{2751, 202, 28, 40, 97, 202, 2320, 110, 2190, 5, 10, 15, 18, 54, 30, 510, 625, 2, 625, 9, 0}};
constexpr TvTimingSet kPal60{{3405, 250, 28, 50, 120, 320, 2767, 80, 2627, 5, 10, 15, 18, 42, 20, 440, 525, 2, 525, 6, 0}};
constexpr TvTimingSet kNtscOverscan{{2730, 200, 28, 37, 108, 200, 2280, 0, 2280, 6, 12, 18, 18, 42, 2, 470, 525, 2, 525, 6, 0}};
constexpr TvTimingSet kPalOverscan{{3405, 250, 28, 50, 120, 320, 2667, 40, 2627, 5, 10, 15, 16, 54, 5, 545, 625, 2, 625, 4, 0}};

// Indexed variant + 4 x standard + 2 x high resolution.
constexpr const TvTimingSet* kSets[24] = {
    &kNtscLow0, &kNtscLow1, &kNtscHigh0, &kNtscHigh1, &kPalLow, &kPalLow, &kPalHigh, &kPalHigh,
    &kPalM0,    &kPalM1,    &kPalM0,     &kPalM1,     &kPalLow, &kPalLow, &kPalHigh, &kPalHigh,
    &kPalCn,    &kPalCn,    &kPalCn,     &kPalCn,     &kPal60,  &kPal60,  &kPal60,   &kPal60,
};

constexpr uint32_t kCrystals[5] = {29498928, 28636360, 14318181, 27000000, 191863600};
constexpr uint32_t kCrystal10k[5] = {2950, 2864, 1432, 2700, 4800};

// Encoder PLL constants by TvCoreKind 0-3.
struct KindPll {
    // A lower floor allows larger reference dividers, because the search runs them up to crystal /
    // floor. A fixedPost of 0 lets the search derive its first post divider from lowestVco
    // instead.
    uint32_t floor, lowestVco, highestVco, preferredVco, fixedPost, preScale, highestPost;
};
constexpr KindPll kEncoderPll[4] = {
    {400000, 100000000, 200000000, 125000000, 3, 3, 16},
    {400000, 100000000, 250000000, 210000000, 0, 1, 16},
    {400000, 100000000, 200000000, 125000000, 3, 3, 16},
    {400000, 100000000, 250000000, 210000000, 0, 1, 16},
};
// Pixel (controller) search constants by TvCoreKind 0-3.
struct KindPixel {
    // A vcoWord of 0 halves the lower VCO limit handed to the search. A signRule of -1 rejects
    // outputs above the target, and 0 accepts errors of either sign.
    uint32_t vcoWord, preScale, floor, lowestVco, highestVco, preferredVco;
    int32_t signRule;
};
constexpr KindPixel kPixelPll[4] = {
    {1, 2, 350000, 100000000, 200000000, 150000000, 0},
    {0, 1, 200000, 125000000, 250000000, 210000000, -1},
    {1, 1, 350000, 100000000, 200000000, 150000000, 0},
    {0, 1, 200000, 100000000, 250000000, 175000000, -1},
};
constexpr uint32_t kPixelHighestPost = 4;

// Filter taps {6, 5, 4, 3, 2}: blend scale, blend enable, coefficient.
constexpr uint8_t kTapBlendScale[5] = {2, 2, 0, 4, 0};
constexpr uint8_t kTapBlendEnable[5] = {1, 1, 0, 1, 0};
constexpr uint8_t kTapCoefficient[5] = {1, 2, 2, 4, 8};

// The product is formed in 64 bits and the quotient is cut to 32. A zero divisor gives 0, which
// restartPosition relies on to detect a clock it cannot form.
uint32_t mulDiv(uint64_t a, uint64_t b, uint64_t c) { return c ? static_cast<uint32_t>(a * b / c) : 0; }
// Rounds to nearest with halves going away from zero, for either sign of the operands; a zero
// divisor gives 0. For example 50 / 100 gives 1 and 49 / 100 gives 0.
int64_t roundDiv(int64_t a, int64_t b) {
    if (b == 0) return 0;
    return (a >= 0) == (b > 0) ? (a + b / 2) / b : (a - b / 2) / b;
}

bool isOnDieLimitFamily(const TvContext* t) { return TvHasOnDieEncoder(t); }

// ---- timing codes ----

// One event of a line or a frame; `kinds` holds bit k-1 for each kind k there.
struct Event {
    // Counted in encoder clocks for a line and in lines for a frame.
    int32_t position;
    uint32_t kinds;
};
constexpr uint32_t kMaxEvents = 120;

// Horizontal kinds: 1 sync, 2 blanking level, 3 burst on, 4 burst off, 5
// active line (black), 6 picture, 7 picture end. Kind 0 is a filler.
// Vertical kinds: 1 equalising, 2 broad pulses, 3 equalising, 4 blanked
// lines, 5 picture, 6 picture end.
void sortAndMerge(Event* e, uint32_t* n) {
    // A plain exchange sort is enough for the six or seven events of a line or frame. The order
    // matters because emitCodes turns neighbouring positions into distances.
    for (uint32_t i = 0; i < *n; ++i)
        for (uint32_t j = i + 1; j < *n; ++j)
            if (e[j].position < e[i].position) {
                const Event x = e[i];
                e[i] = e[j];
                e[j] = x;
            }
    // Events at one position become a single entry with their kind bits joined. Left separate,
    // they would give a distance of 0, which emitCodes refuses with -2.
    uint32_t out = 0;
    for (uint32_t i = 0; i < *n; ++i) {
        if (out > 0 && e[out - 1].position == e[i].position) e[out - 1].kinds |= e[i].kinds;
        else e[out++] = e[i];
    }
    *n = out;
}

// Kinds are numbered from 1, so bit 0 yields 1 and an empty mask yields 0. When events coincide
// the highest kind names the code and the rest must be expressible as flags.
int highestKind(uint32_t kinds) {
    int k = 0;
    for (int b = 0; b < 8; ++b)
        if (kinds >> b & 1) k = b + 1;
    return k;
}

// A horizontal code: kind in bits 11-13, the sync (bit 9) and black-level
// (bit 10) flags of merged events, distance - 1 in bits 0-8.
int horizontalCode(uint32_t kinds, int32_t distance, uint32_t* code) {
    const int kind = highestKind(kinds);
    // What remains after removing the leading kind has to fit the two flag bits. In kNtscLow0 the
    // picture end meets the sync at 0, so the code gets kind 7 with the sync flag.
    uint32_t extra = kinds & ~(kind ? 1u << (kind - 1) : 0u);
    // This happens in kNtscOverscan, where entry 7 is 0 and both the active line and the picture
    // start at 450.
    if (kind == 6) extra &= ~(1u << 4);  // a picture starts on the black level anyway
    uint32_t flags = 0;
    if (extra & 0x1) flags |= 1, extra &= ~0x1u;
    if (extra & 0x10) flags |= 2, extra &= ~0x10u;
    if (extra & 0x40) flags |= 2, extra &= ~0x40u;  // the picture ends on the black level
    // Any other coincidence, such as a burst edge on the sync, has no encoding and fails the whole
    // build.
    if (extra) return -6;
    *code = static_cast<uint32_t>(kind) << 11 | flags << 9 | static_cast<uint32_t>(distance - 1);
    return 0;
}

// Distances between events around the period; fillers split long gaps,
// short gaps widen to 4.
int emitCodes(const Event* e, uint32_t n, int32_t period, uint32_t largest, bool horizontal, uint32_t* out,
              uint32_t capacity, uint32_t* count) {
    *count = 0;
    if (n == 0) return -4;
    for (uint32_t i = 0; i < n; ++i) {
        // The first event is measured from the last one of the previous period, so the distances
        // close the loop. For kNtscLow0 the last line event is at 560, and 0 - (560 - 2730) gives
        // 2170.
        const int32_t previous = i == 0 ? e[n - 1].position - period : e[i - 1].position;
        int32_t distance = e[i].position - previous;
        if (distance <= 0) return -2;
        // The loop stops with 1 to largest clocks left, so the real event keeps a distance that
        // fits its field. A gap of 2170 with a largest step of 511 takes four fillers and leaves
        // 126.
        while (distance > static_cast<int32_t>(largest)) {
            if (*count >= capacity) return -4;
            out[(*count)++] = static_cast<uint32_t>(largest - 1);  // kind 0: a filler
            distance -= static_cast<int32_t>(largest);
        }
        if (distance == 0) return -9;
        if (distance < 4) distance = 4;
        uint32_t code = 0;
        if (horizontal) {
            if (int r = horizontalCode(e[i].kinds, distance, &code); r < 0) return r;
        } else {
            const int kind = highestKind(e[i].kinds);
            // Vertical codes hold the kind from bit 10 up and the distance below it, with no room
            // for flags, so two vertical events on one line are an error.
            if (e[i].kinds & ~(1u << (kind - 1))) return -7;
            code = static_cast<uint32_t>(kind) << 10 | static_cast<uint32_t>(distance - 1);
        }
        if (*count >= capacity) return horizontal ? -4 : -5;
        out[(*count)++] = code & 0x3FFF;
    }
    return 0;
}

// The C++ remainder keeps the sign of the dividend, so a negative result is moved up by one period
// to land in 0 to period - 1. The period must not be 0.
int32_t wrap(int32_t position, int32_t period) {
    position %= period;
    return position < 0 ? position + period : position;
}

}  // namespace

// An index outside the table falls back to entry 0 here and in the two lookups below, so callers
// always get a usable figure.
uint32_t TvCrystalHz(uint32_t referenceClock) { return kCrystals[referenceClock < 5 ? referenceClock : 0]; }
uint32_t TvEncoderClockHz(uint32_t standard) { return kStandards[standard < 6 ? standard : 0].encoderClock; }
uint32_t TvDefaultHorizontalSize(uint32_t standard) { return kStandards[standard < 6 ? standard : 0].horizontalSize; }

const TvTimingSet& TvFindTimingSet(uint32_t variant, uint32_t standard, uint32_t highResolution) {
    const uint32_t s = standard < 6 ? standard : 0;
    // Variant and resolution are masked to one bit and the standard is at most 5, so the index
    // stays within 0 to 23. Variant 1 of standard 2 at low resolution gives 1 + 8 = 9, which is
    // kPalM1.
    return *kSets[(variant & 1) + 4 * s + 2 * (highResolution & 1)];
}
const TvTimingSet& TvOverscanTimingSet(uint32_t standard) { return standard == 1 ? kPalOverscan : kNtscOverscan; }

// Places seven line events and six frame events, sorts them and encodes their distances into the
// table. A negative return means that the set cannot be encoded; the table may then be partly
// filled.
int TvBuildTimingCodes(const TvContext* t, TvCodeTable* table, const TvTimingSet& set) {
    const int32_t* v = set.t;
    const int32_t t0 = v[0];
    // Both values serve as periods, and wrap would divide by zero on an empty line.
    if (t0 <= 0 || v[16] <= 0) return -4;
    Event h[kMaxEvents];
    uint32_t hn = 0;
    const int32_t active = t0 - v[6];
    h[hn++] = {0, 1u << 0};
    h[hn++] = {wrap(v[1], t0), 1u << 1};
    h[hn++] = {wrap(v[1] + v[3], t0), 1u << 2};
    h[hn++] = {wrap(v[1] + v[3] + v[4], t0), 1u << 3};
    h[hn++] = {wrap(active, t0), 1u << 4};
    h[hn++] = {wrap(active + v[7], t0), 1u << 5};
    h[hn++] = {wrap(active + v[7] + v[8], t0), 1u << 6};
    sortAndMerge(h, &hn);
    if (int r = emitCodes(h, hn, t0, 511, true, table->horizontal, std::size(table->horizontal),
                          &table->horizontalCount);
        r < 0)
        return r;

    const int32_t lines = v[16];
    const int32_t pictureStart = v[13] + v[14];
    const bool longFrame = t->standard == 1 || t->standard == 3 || t->standard == 4;
    // The picture end lies 4 lines past the nominal height, or 7 for the standards flagged above.
    // kNtscLow0 gives 62 + 440 + 4 = 506 of 525 lines, and kPalLow gives 92 + 498 + 7 = 597 of
    // 625.
    const int32_t pictureEnd = v[13] + v[14] + v[15] + 4 + (longFrame ? 3 : 0);
    if (lines - pictureStart < 2) return -8;
    // The end must fall inside the frame, because the vertical positions are not wrapped as the
    // horizontal ones are.
    if (pictureEnd >= lines || pictureStart < 0) return -5;
    Event e[kMaxEvents];
    uint32_t n = 0;
    e[n++] = {0, 1u << 0};
    e[n++] = {v[9], 1u << 1};
    e[n++] = {v[10], 1u << 2};
    e[n++] = {v[11], 1u << 3};
    e[n++] = {pictureStart, 1u << 4};
    e[n++] = {pictureEnd, 1u << 5};
    sortAndMerge(e, &n);
    if (int r = emitCodes(e, n, lines, 1023, false, table->vertical, std::size(table->vertical), &table->verticalCount);
        r < 0)
        return r;
    // Where the restart search starts, in encoder clocks: the middle of the
    // vertical blanking up to the picture's left edge (s1), the line (s2)
    // and the horizontal blanking (s3).
    table->status[1] = static_cast<uint32_t>(((lines - v[15]) / 2 - 2) * t0 + v[7] + v[5] + v[1] - v[2]);
    // For kNtscLow0 the three values are 40 x 2730 + 482 = 109682, 2730 and 560. restartPosition
    // later converts the first and third to pixels.
    table->status[2] = static_cast<uint32_t>(t0);
    table->status[3] = static_cast<uint32_t>(t0 - v[8]);
    return 0;
}

// Codes are counted two to a word, each count rounded up, with two more words set aside before
// halving. With 10 horizontal codes, 6 vertical codes and a size of 512 the base is (512 - 5 - 3 -
// 2) / 2 = 251. The counts must already be final, so this runs after TvBuildTimingCodes.
uint32_t TvCodeMemoryLayout(const TvContext* t, const TvCodeTable* table) {
    const int64_t base = (int64_t{t->codeMemorySize} - (table->verticalCount + 1) / 2 - (table->horizontalCount + 1) / 2 - 2) / 2;
    return base < 0 ? 0 : static_cast<uint32_t>(base);
}

// Tries each post and reference divider in range, derives the nearest feedback divider and keeps
// the best output, which is crystal x preScale x feedback / (reference x post). With a 28636360
// crystal, a target of 42954540 and the constants of kind 1, 30 / (4 x 5) is exact and puts the
// VCO at 214772700, near the preferred 210000000. An error of 1000000 in the result marks that no
// candidate was accepted.
void TvPllSearch(const TvContext* t, const TvPllRequest& q, TvPllResult* r) {
    *r = TvPllResult{0, 0, 0, 1000000, 0};
    if (q.target == 0 || q.crystal == 0 || q.comparisonFloor == 0 || q.preScale == 0) return;
    const bool limit = q.onDieLimit && isOnDieLimitFamily(t);
    // The first post divider is the one that lifts the VCO above its lower limit: 100000000 /
    // 42954540 + 1 gives 3. A fixed post sets this start directly, and the end of the range is
    // raised to it if needed.
    const uint32_t firstPost = q.fixedPost ? q.fixedPost : q.lowestVco / q.target + 1;
    uint32_t lastPost = q.highestVco / q.target;
    const uint32_t postCap = limit ? 12 : q.highestPost;
    if (lastPost > postCap) lastPost = postCap;
    if (q.fixedPost && lastPost < q.fixedPost) lastPost = q.fixedPost;
    uint32_t bestError = 0, bestVcoDistance = 0;
    bool found = false;
    TvPllResult last{0, 0, 0, 1000000, 0};
    for (uint32_t p = firstPost; p <= lastPost; ++p) {
        // Under the on-die limit post dividers 5 and 7 are left out, and the feedback divider has
        // to stay within 2047.
        if (limit && (p == 5 || p == 7)) continue;
        for (uint32_t n = 4; n <= q.crystal / q.comparisonFloor; ++n) {
            uint32_t highestFb = mulDiv(q.highestVco, n, uint64_t{q.crystal} * q.preScale);
            if (limit && highestFb > 2047) highestFb = 2047;
            const uint64_t low10 = uint64_t{q.comparisonFloor} * n * 10 / (uint64_t{q.preScale} * q.crystal);
            uint32_t lowestFb = static_cast<uint32_t>((low10 + 5) / 10);
            if (lowestFb < 4) lowestFb = 4;
            // The feedback is rounded to nearest through one extra decimal digit, with both
            // frequencies first cut to whole kHz. The error below is measured with the full
            // frequencies, so this cut affects only which divider is tried.
            const uint64_t m = (uint64_t{q.target / 1000} * n * p * 10 / (uint64_t{q.crystal / 1000} * q.preScale) + 5) / 10;
            // Feedback grows with the reference divider, so once it passes the limit no larger n
            // can fit for this post divider.
            if (limit && m > 2047) break;
            last = TvPllResult{static_cast<uint32_t>(m), n, p, 1000000, 0};
            if (m < lowestFb || m > highestFb) continue;
            const uint32_t output = mulDiv(q.crystal, q.preScale * m, uint64_t{n} * p);
            const int64_t error = int64_t{output} - q.target;
            const uint32_t vco = mulDiv(q.crystal, q.preScale * m, n);
            // A positive rule drops outputs below the target, a negative one drops those above it,
            // and 0 keeps both.
            if (q.signRule * error < 0) continue;
            const uint32_t magnitude = static_cast<uint32_t>(error < 0 ? -error : error);
            const uint32_t vcoDistance = vco > q.preferredVco ? vco - q.preferredVco : q.preferredVco - vco;
            const uint32_t difference = magnitude > bestError ? magnitude - bestError : bestError - magnitude;
            // A candidate wins if it is first, if its error is more than 100 Hz smaller, or if the
            // errors are within 100 Hz and its VCO is closer to the preferred rate. The stored
            // error can therefore rise slightly when a near tie is settled by the VCO.
            const bool better = !found || magnitude + 100 < bestError || (difference <= 100 && vcoDistance < bestVcoDistance);
            if (!better) continue;
            found = true;
            bestError = magnitude, bestVcoDistance = vcoDistance;
            *r = TvPllResult{static_cast<uint32_t>(m), n, p, static_cast<int32_t>(error), vco};
        }
    }
    // Without a candidate the dividers are the last ones tried.
    if (!found) *r = last;
}

// Vertical totals in search order: the nominal, then one below and one above, outwards.
int32_t searchStep(uint32_t i) { return (i % 2 ? -1 : 1) * static_cast<int32_t>((i + 1) / 2); }

// For each pair of totals near the nominal ones, works out the PLL output that fits the desktop
// timing to the TV frame and searches dividers for it. The pair with the smallest error is kept,
// and the first pair with no measurable drift ends the search. The result stays zero if no pair
// works, which TvComputeTiming checks.
void TvPixelPllSearch(const TvContext* t, const TvTimingSet& set, const TvPllResult& encoder, TvPixelResult* r) {
    const KindPixel& k = kPixelPll[t->coreKind & 3];
    const uint32_t crystal = TvCrystalHz(t->referenceClock);
    const uint32_t clockWord = t->mode.pixelClockWord + 2;
    const int32_t frameCorrection = set.t[19] != 0 ? -6 : 0;
    // For kNtscLow0 this is 2730 x 525 - 6 = 1433244 encoder clocks. The correction is 6 whatever
    // the nonzero value of entry 19.
    const uint64_t frameClocks = static_cast<uint64_t>(int64_t{set.t[0]} * set.t[16] + frameCorrection);
    // A locked mode keeps its vertical total; otherwise five vertical totals are tried. Each is
    // combined with up to 81 horizontal totals, from 40 below to 40 above the nominal.
    const uint32_t verticalWindow = t->mode.locked ? 0 : 2, horizontalWindow = 40;
    TvPllRequest q{crystal, 0, k.floor, k.lowestVco / (2 - k.vcoWord), k.highestVco, k.preferredVco, k.preScale, 0,
                   kPixelHighestPost, k.signRule, 1};
    if ((TvIsLt42Class(t) && t->mode.width == 800 && t->mode.height == 600) ||
        (TvIsKt52OrPz3(t) && ((t->mode.width == 848 && t->mode.height == 480) ||
                              (t->mode.width == 640 && t->mode.height == 480) ||
                              (t->mode.width == 720 && t->mode.height == 576)))) {
        // The raised ceiling opens higher post dividers for these modes, while the floor of 400000
        // limits the reference divider, to 71 for the 28636360 crystal.
        q.comparisonFloor = 400000;
        q.highestVco = 400000000;
    }
    *r = TvPixelResult{};
    uint32_t bestError = UINT32_MAX;
    bool done = false;
    for (uint32_t vi = 0; vi <= 2 * verticalWindow && !done; ++vi) {
        const int32_t vTotal = t->mode.vTotal + searchStep(vi);
        for (uint32_t hi = 0; hi <= 2 * horizontalWindow && !done; ++hi) {
            const int32_t hTotal = t->mode.hTotal + searchStep(hi);
            if (vTotal <= 0 || hTotal <= 0) continue;
            const uint64_t numerator = uint64_t{encoder.feedback} * clockWord * static_cast<uint64_t>(hTotal) *
                                       static_cast<uint64_t>(vTotal) * 2;
            // The target is the PLL output before the clock word divides it. The factor 2 in the
            // numerator fits two passes of hTotal x vTotal pixels into frameClocks encoder clocks.
            q.target = static_cast<uint32_t>(numerator * crystal / (frameClocks * encoder.post * encoder.reference));
            TvPllResult p{};
            TvPllSearch(t, q, &p);
            if (p.error == 1000000) continue;
            if (TvHasOnDieEncoder(t) && (clockWord * p.post == 9 || clockWord * p.post > 12)) continue;
            const uint32_t magnitude = static_cast<uint32_t>(p.error < 0 ? -p.error : p.error);
            // The error becomes a slip over one TV frame, cut to whole clocks. At a 50 MHz target
            // and 1433244 clocks, 30 Hz gives 0 and ends the search, while 50 Hz gives 1 and has
            // to beat the best error so far.
            const uint32_t drift = mulDiv(magnitude, frameClocks, q.target);
            if (drift > 0 && magnitude >= bestError) continue;
            bestError = magnitude;
            *r = TvPixelResult{p.feedback, p.reference, p.post, 0, static_cast<uint32_t>(vTotal),
                               static_cast<uint32_t>(hTotal), static_cast<int32_t>(p.error < 0 ? -int64_t{drift} : drift)};
            done = drift == 0;
        }
    }
    // Doubling the feedback doubles the PLL output, so the flag must travel with it. Later divisor
    // products include doubled + 1, which brings the pixel clock back to the chosen rate.
    if (r->reference != 0 && uint64_t{crystal} / r->reference * k.preScale * r->feedback < q.lowestVco) {
        r->feedback *= 2;
        r->doubled = 1;
    }
}

namespace {

// TvComputeRestartPosition; false when the controller's vertical blanking
// leaves no line for the scaler to restart on.
bool restartPosition(const TvContext* t, const TvCodeTable& table, const TvEngineFields& e, uint32_t* frame,
                     uint32_t* line, uint32_t* pixel) {
    const KindPixel& k = kPixelPll[t->coreKind & 3];
    const uint32_t crystal = TvCrystalHz(t->referenceClock);
    // f is the encoder clock and l the pixel clock, both in Hz. Their ratio converts the status
    // values from encoder clocks to pixels.
    const uint64_t f = mulDiv(crystal, e.encFeedback, uint64_t{e.encReference} * e.encPost);
    const uint64_t a = uint64_t{t->mode.pixelClockWord + 2} * (e.pixDoubled + 1) * e.pixPost / k.preScale;
    const uint64_t l = mulDiv(crystal, e.pixFeedback, a * e.pixReference);
    if (f == 0 || l == 0) return false;
    const int64_t s1 = static_cast<int32_t>(table.status[1]), s3 = static_cast<int32_t>(table.status[3]);
    const int64_t o = s3 > 0 ? static_cast<int64_t>(uint64_t(s3) * l / f) : 0;
    const int64_t u = s1 + 3 > 0 ? static_cast<int64_t>(uint64_t(s1 + 3) * l / f) : 0;
    const bool e26 = t->encoderId == 26;
    const uint32_t height = t->mode.programmedHeight ? t->mode.programmedHeight : t->mode.height;
    const uint32_t first = height + (e26 ? 3 : 18), vTotal = e.pixV, hTotal = e.pixH;
    // Testing vTotal first keeps vTotal - 2 from wrapping around as an unsigned number.
    if (vTotal < 2 || first > vTotal - 2) return false;
    uint32_t w = e26 ? (uint32_t{e.chromaSequenceWord} << 9) & 0x3FFF : (e.filterModeWord << 8) & 0x3FFF;
    int32_t skip = e26 ? 0 : static_cast<int32_t>(((e.filterModeWord << 8) >> 14) & 7);
    uint32_t d = 0;
    uint64_t p = 0;
    // Replays the scaler through the vertical blanking and remembers the last line it stops on,
    // with its phase in hundredths of a pixel. The phase has 14 fraction bits, so an increment of
    // 32768 moves two lines a step and skips every other one.
    for (uint32_t i = first; i <= vTotal - 2; ++i) {
        if (skip > 0) {
            --skip;
            continue;
        }
        d = i;
        p = e26 ? ((uint64_t{w} * 100) >> 14) * hTotal : (uint64_t{w} * hTotal * 100) >> 14;
        skip = static_cast<int32_t>((w + e.verticalIncrement) >> 14) - 1;
        w = (w + e.verticalIncrement) & 0x3FFF;
    }
    const uint64_t k0 = e26 ? 8 : 9;
    const uint64_t seq = e.sequenceWord;
    // Whole frames of the sequence are added before the subtraction to keep the result positive.
    // The modulo operations below take the surplus out again.
    const uint64_t sum = k0 + t->mode.width / 2 + static_cast<uint64_t>(o) / 2 + ((seq + 1) * vTotal + d) * hTotal +
                         (p + 50) / 100;
    const uint64_t less = hTotal / 2 + static_cast<uint64_t>(u);
    const uint64_t position = sum >= less ? sum - less : 0;
    const uint64_t frameDots = uint64_t{vTotal} * hTotal;
    *frame = static_cast<uint32_t>((position / frameDots) % (seq + 1));
    *line = static_cast<uint32_t>((position % frameDots) / hTotal);
    *pixel = static_cast<uint32_t>(position % hTotal);
    return true;
}

// The tap tables run from 6 taps down to 2, so 4 taps select column 2. Requests outside that range
// are clamped to its ends.
uint32_t tapColumn(int32_t taps) {
    if (taps > 6) taps = 6;
    if (taps < 2) taps = 2;
    return static_cast<uint32_t>(6 - taps);
}

// Steps 9-11: filter mode, chroma gain, vertical offset, brightness word and the flicker-filter taps.
void filterFields(const TvContext* t, const TvTimingSet& set, uint32_t q, TvEngineFields& e) {
    const TvModeRecord& m = t->mode;
    const int64_t sat9 = int64_t{m.saturation} * 511 / 100;
    const int64_t b10 = m.brightness > 100 ? 1023 : int64_t{m.brightness} * 1023 / 100;
    int mode = 0;
    int64_t x = q < 10000 ? q : 10000, z = 156;
    if (m.locked) {
        e.filterModeWord = 63, mode = 2, x = 10000, z = 0;
    } else if (e.pixV == static_cast<uint32_t>(set.t[18]) && e.filterModeWord == 63) {
        mode = 2, x = 10000, z = 0;
    }
    // Both gains are whole steps and the smaller one is used. At full scale g1 is 4, and a
    // saturation of 50 makes sat9 255 and g2 2, so the byte becomes 2 << 5 = 64. The zero tests
    // guard the divisions.
    const int64_t g1 = (x - z) ? std::llabs(5110000 / ((x - z) * 127)) : 0;
    const int64_t g2 = x ? sat9 * 10000 / (x * 127) : 0;
    e.chromaGainByte = static_cast<uint8_t>(((g1 < g2 ? g1 : g2) << 5) & 0xFF);
    // Encoder 26 stops here, so the tap and brightness fields keep the values that came in with
    // the context.
    if (t->encoderId == 26) {
        if (q > 23800 && e.coarseGain < 2) e.coarseGain = 2;
        e.verticalOffset26 = static_cast<uint16_t>(e.verticalIncrement >> 10);
        return;
    }
    // With q at 20000 the increment is 32768 and x stands for 16384, which leaves 16384 >> 9 = 32
    // as the offset.
    const int64_t diff = int64_t{e.verticalIncrement} - static_cast<uint16_t>((x << 14) / 10000);
    e.verticalOffset = (diff >= 0 && !TvIsEncoderCore(t)) ? static_cast<uint16_t>(diff >> 9) : 0;
    if (mode == 0) e.filterModeWord = 16;
    else e.filterModeWord = 63, e.verticalOffset = 32;
    e.brightnessWord = static_cast<uint8_t>(b10 * 64 / 1020);
    int32_t n = 2;
    if (!m.locked) {
        n = static_cast<int32_t>(q / 10000);
        if ((q + 5001) / 10000 > static_cast<uint32_t>(n)) ++n;
        if (n < 3) n = 3;
        // The tap count moves from its rounded minimum towards this maximum by value1000 percent.
        // With q at 20000 it starts at 3 and may reach 4, and a setting of 50 already rounds up to
        // 4.
        const int32_t most = static_cast<int32_t>(2 * q / 10000 < 6 ? 2 * q / 10000 : 6);
        n += static_cast<int32_t>(roundDiv(int64_t{most - n} * m.value1000, 100));
    }
    const uint32_t col = tapColumn(n);
    e.tapCount = static_cast<uint8_t>(6 - col);
    const uint32_t coefficient = kTapCoefficient[col];
    e.blendEnable = kTapBlendEnable[col];
    e.blendScaleByte = static_cast<uint8_t>(kTapBlendScale[col] << 5);
    // Coefficients are eighths on a scale of 8192: 4 taps use 2, giving 2048. The scaled word also
    // multiplies by q / 10000, so q at 20000 makes it 4096.
    e.coefficientWord = static_cast<uint16_t>((coefficient << 13) / 8);
    e.scaledCoefficientWord = static_cast<uint16_t>(((uint64_t{coefficient} * q << 13) + 5001) / 10000 / 8);
    const int64_t a = e.tapCount == 2 ? ((int64_t{e.filterModeWord} + 1) << 10) / 64 : (int64_t{e.filterModeWord} << 10) / 64;
    e.firstPhaseWord = static_cast<uint16_t>(((coefficient * a / 8) << 13) / 1024);
    e.firstPhaseEnable = 1;
    const int64_t taps = e.tapCount;
    // The test asks whether the taps still cover one scaler step after the first phase. With 4
    // taps, q at 20000 and a at 256 the rest is 4096 - 2048 - 256 = 1792, so the sign is 0 and the
    // word 3584.
    if ((taps << 10) - (int64_t{q} << 10) / 10000 - a < 0) {
        e.lastPhaseSign = 1;
        e.lastPhaseWord = static_cast<uint16_t>(((((taps << 10) - a) * coefficient / 8) << 13) / 1024);
    } else {
        e.lastPhaseSign = 0;
        e.lastPhaseWord = static_cast<uint16_t>((((taps * 10000 - a * 10000 / 1024 - q) * coefficient / 8) << 13) / 10000);
    }
}

// Splits each divider over two fields, 8 + 3 bits for the reference and 9 + 2 for the feedback. A
// feedback of 1000 becomes 488 and 1. Bits above the eleventh are dropped.
void splitDividers(uint32_t reference, uint32_t feedback, uint16_t* refLow, uint16_t* refHigh, uint16_t* fbLow,
                   uint16_t* fbHigh) {
    *refLow = reference & 0xFF, *refHigh = (reference >> 8) & 7;
    *fbLow = feedback & 0x1FF, *fbHigh = (feedback >> 9) & 3;
}

}  // namespace

// Returns 1 on success and -1 on any failure. On failure the engine and mode records are
// unchanged, but the code table may already hold new values.
int TvComputeTiming(TvContext* t, TvCodeTable* table, const TvTimingSet& set) {
    std::memset(table->status, 0, sizeof table->status);
    table->status[0] = t->standard;
    if (TvBuildTimingCodes(t, table, set) < 0) return -1;
    const uint32_t base = TvCodeMemoryLayout(t, table);
    TvEngineFields e = t->engine;
    TvModeRecord m = t->mode;
    const uint32_t kind = t->coreKind & 3;
    const uint32_t crystal = TvCrystalHz(t->referenceClock);
    const bool core = TvIsEncoderCore(t);

    // Encoder PLL.
    const KindPll& k = kEncoderPll[kind];
    uint32_t floor = k.floor;
    // Lower floors widen the reference divider range for these crystals: 27000000 / 330000 allows
    // 81 where the usual 400000 allows 67.
    if (t->standard == tvstd::kPal && t->referenceClock == 3) floor = 330000;
    if (t->standard == tvstd::kPal && t->referenceClock == 1 && kind == 0) floor = 150000;
    TvPllResult enc{};
    TvPllSearch(t, TvPllRequest{crystal, TvEncoderClockHz(t->standard), floor, k.lowestVco, k.highestVco,
                                k.preferredVco, k.preScale, k.fixedPost, k.highestPost, 0, 0},
                &enc);
    if (enc.reference == 0 || enc.post == 0) return -1;
    // Kinds 0 and 2 search with a preScale of 3 and a post divider starting at 3. A result of 3
    // becomes 1 here and cancels the preScale, so later formulas use neither.
    if (k.fixedPost) enc.post /= k.fixedPost;
    e.encReference = enc.reference, e.encFeedback = enc.feedback, e.encPost = enc.post, e.encError = enc.error;
    splitDividers(enc.reference, enc.feedback, &e.encRefLow, &e.encRefHigh, &e.encFbLow, &e.encFbHigh);

    // Pixel clock and controller totals.
    TvPixelResult pix{};
    TvPixelPllSearch(t, set, enc, &pix);
    if (pix.reference == 0 || pix.post == 0 || pix.v == 0 || pix.h == 0) return -1;
    e.pixFeedback = pix.feedback, e.pixReference = pix.reference, e.pixPost = pix.post, e.pixDoubled = pix.doubled;
    e.pixV = pix.v, e.pixH = pix.h, e.pixResidual = pix.residual;
    e.pixPostWord = static_cast<uint16_t>(pix.post), e.pixDoubledWord = static_cast<uint16_t>(pix.doubled);

    // Checks.
    if (base > t->codeMemorySize - 1 || 2 * base < (uint32_t{t->engine.hDisplayChars} + 1) / 4 || m.width % 8 != 0 ||
        m.width == 0 || m.height == 0)
        return -1;
    e.codeBase = static_cast<uint16_t>(base);

    // Controller geometry and the vertical scaler.
    e.hTotalChars = static_cast<uint16_t>((pix.h >> 3) - 1), e.hTotalRemainder = pix.h & 7;
    e.hDisplayChars = static_cast<uint16_t>(m.width / 8 - 1);
    e.vTotalWord = static_cast<uint16_t>(pix.v - 1), e.vDisplayWord = static_cast<uint16_t>(m.height - 1);
    // The scaler ratio in ten-thousandths, 20000 when the vertical total equals the line count of
    // the set. A total of 750 against 525 lines gives 28571 and an increment of 46810. The
    // increment fits 16 bits while q is below 40000.
    const uint32_t q = static_cast<uint32_t>(uint64_t{pix.v} * 20000 / static_cast<uint32_t>(set.t[16]));
    e.verticalIncrement = static_cast<uint16_t>((uint64_t{q} << 14) / 10000);
    filterFields(t, set, q, e);

    // Line rate, clock combination, ratio mode.
    e.lineRateWord = static_cast<uint16_t>(
        ((uint64_t{100000000 / (m.horizontalSize ? m.horizontalSize : 1)} * m.width) << 12) /
        static_cast<uint32_t>(set.t[7] + set.t[8] > 0 ? set.t[7] + set.t[8] : 1) / 100);
    // The complete division from the PLL output to the pixel clock, including the doubling.
    // Products above 12 are refused.
    const uint32_t combined = (pix.doubled + 1) * (m.pixelClockWord + 2) * pix.post;
    if (combined > 12) return -1;
    e.postDividerWord = static_cast<uint16_t>(pix.post - 1);
    const uint64_t c10k = kCrystal10k[t->referenceClock < 5 ? t->referenceClock : 0];
    const uint64_t encClock = c10k * enc.feedback / (uint64_t{enc.reference} * enc.post);
    const uint64_t pixClock = c10k * kPixelPll[kind].preScale * pix.feedback / pix.reference / combined;
    // The mode follows the ratio of the two clocks. With encClock at 4296, a pixClock up to 2148
    // selects mode 3, one from 6444 up selects mode 4, and those between keep 2.
    e.ratioMode = 2, e.ratioFlag = 0;
    if (2 * pixClock <= encClock) e.ratioMode = 3, e.ratioFlag = 1;
    if (3 * encClock <= 2 * pixClock) e.ratioMode = 4;
    if ((TvIsIndirectFamily(t) || TvHasOnDieEncoder(t)) && m.width == 1024 &&
        (t->standard == tvstd::kPalCn || t->standard == tvstd::kPal60))
        e.ratioMode = 4;

    // Restart position.
    const int32_t t17 = (t->variant == 0 && t->encoderId != 26) ? set.t[17] / 2 : set.t[17];
    const bool fourField = t->standard == tvstd::kPal || t->standard == tvstd::kPalScart || t->standard == tvstd::kPalCn;
    // Stored as the count minus one, and restartPosition adds the one back. With t17 at 1 a
    // four-field standard gives 3 and the others 1.
    uint32_t sequence = static_cast<uint32_t>((fourField ? 4 : 2) * t17 - 1);
    if (t->standard == tvstd::kPalM) sequence |= 3;
    e.sequenceWord = static_cast<uint8_t>(sequence);
    e.chromaSequenceWord = 0;
    // Must be set before restartPosition, which for encoder 26 takes it as the starting phase: 16
    // << 9 is 8192, half a line.
    if (fourField || t->standard == tvstd::kPalM || pix.v == static_cast<uint32_t>(set.t[18])) e.chromaSequenceWord = 16;
    if (!restartPosition(t, *table, e, &e.restartFrame, &e.restartLine, &e.restartPixel)) return -1;
    e.hTotalMinus1 = static_cast<uint16_t>(pix.h - 1), e.widthMinus1 = static_cast<uint16_t>(m.width - 1);
    e.vTotalMinus1 = static_cast<uint16_t>(pix.v - 1), e.heightMinus1 = static_cast<uint16_t>(m.height - 1);
    e.widthWord = static_cast<uint16_t>(m.width), e.widthPlus8 = static_cast<uint16_t>(m.width + 8);
    e.widthClockWord = static_cast<uint16_t>(m.width - m.pixelClockWord + 12);
    splitDividers(pix.reference, pix.feedback, &e.pixRefLow, &e.pixRefHigh, &e.pixFbLow, &e.pixFbHigh);

    if (core) {
        e.lockedWord = m.locked == 1 ? 1 : 0;
        // Line count over twice the vertical total, in 1/256 and rounded. Equal totals of 525 give
        // 128, and 750 against 525 gives 90.
        uint64_t gain = static_cast<uint64_t>(roundDiv(int64_t{set.t[16]} << 8, 2 * (int64_t{pix.v} - 1) + 2));
        if (TvIsOnDieFamily(t) && (t->flags & tvflag::kNinePlusOne)) gain = gain * 1755 / 1000;
        e.lumaGainWord = static_cast<uint16_t>(gain);
    }
    m.pllReference = static_cast<uint8_t>(pix.reference), m.pllFeedback = static_cast<uint8_t>(pix.feedback);
    m.combinedCount = static_cast<uint8_t>(combined);
    // The chosen totals replace the nominal ones, so a later call on the same context searches
    // around them.
    m.hTotal = static_cast<uint16_t>(pix.h), m.vTotal = static_cast<uint16_t>(pix.v);
    t->engine = e;
    t->mode = m;
    return 1;
}

}  // namespace hlxqm
