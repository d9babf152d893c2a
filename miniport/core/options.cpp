// Option tables (DWORD options, feature flags, RQM options) and the
// bus-capability protocol.
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "miniport/core/options.h"
#include "miniport/core/pools.h"

namespace hlxqm {

namespace {

// One registry DWORD: `index` is its slot in `dwordOptions1` or `dwordOptions2`, and `fallback` is
// what lands in that slot when the value is absent or not four bytes long.
struct DwordOptionEntry {
    uint8_t index;
    const char16_t* name;
    uint32_t fallback;
};
constexpr DwordOptionEntry kDwordOptions1[] = {
    {dw1::AgpLevel, u"AgpLevel", 8}, {dw1::DeviceBitmap, u"DeviceBitmap", 1}, {dw1::MCLK, u"MCLK", 0},
    {dw1::XCLK, u"XCLK", 0}, {dw1::CBBlockSize, u"CBBlockSize", 0x1000}, {dw1::TestEnv, u"TestEnv", 2},
    {dw1::MemChannels, u"MemChannels", 0}, {dw1::SdrDcLineSize, u"SdrDcLineSize", 0},
    {dw1::RotationAngle, u"RotationAngle", 0}, {dw1::TrackRotation, u"TrackRotation", 0},
    {dw1::AiBVersion, u"AiBVersion", 0},
};
constexpr DwordOptionEntry kDwordOptions2[] = {
    {dw2::WmMaxFlipPendingAllowed, u"WmMaxFlipPendingAllowed", 2}, {dw2::WmCBSubmitLevel, u"WmCBSubmitLevel", 0x400},
    {dw2::WmDmaCopyBufferSize, u"WmDmaCopyBufferSize", 0x80000}, {dw2::WmAgpMaxIdleClk, u"WmAgpMaxIdleClk", 0},
    {dw2::WmDynamicMode, u"WmDynamicMode", 1}, {dw2::WmAlignPK3SubmitMask, u"WmAlignPK3SubmitMask", 0},
    {dw2::WmVidMemSize, u"WmVidMemSize", 0},
};
// The values are stored in table order, which the indices name.
template <size_t N>
constexpr bool inIndexOrder(const DwordOptionEntry (&table)[N]) {
    for (size_t i = 0; i < N; ++i)
        if (table[i].index != i) return false;
    return true;
}
// Index order and row count are checked together, so each slot below `kCount` has exactly one row.
// Adding an index without its row, or a row out of place, stops the build instead of leaving a
// slot unset.
static_assert(inIndexOrder(kDwordOptions1) && std::size(kDwordOptions1) == dw1::kCount);
static_assert(inIndexOrder(kDwordOptions2) && std::size(kDwordOptions2) == dw2::kCount);

// `mask` is ORed in when the value exists and is nonzero, `defaults` only when it is absent. A
// stored 0 therefore switches a default off: `DisableDrvStretchBlt` gives 0x20 when absent and
// nothing when present as 0. A null name ends each table.
struct FeatureFlagEntry {
    const char16_t* name;
    uint32_t mask;
    uint32_t defaults;
};
// Row order matters here: `rereadEngineFlags` walks the first 13 rows, up to and including
// `DisableDrvCircle`. The first row's mask spans many other rows' bits, among them 0x40000000 of
// `DisableDMACopy`, but leaves out 0x100 of `DisableBitbltTranslation`.
constexpr FeatureFlagEntry kWord1[] = {
    {u"DisableEngine", 0x40001EFF, 0}, {u"DisableAGP", 0x100000, 0}, {u"DisableDMA", 0x40000, 0},
    {u"DisableGlyphCache", 0x1000000, 0}, {u"DisableDrvBitBlt", 0x1, 0}, {u"DisableDrvCopyBits", 0x2, 0},
    {u"DisableDrvFillPath", 0x4, 0}, {u"DisableDrvLineTo", 0x8, 0}, {u"DisableDrvPaint", 0x10, 0},
    {u"DisableDrvStretchBlt", 0x20, 0x20}, {u"DisableDrvStrokePath", 0x40, 0}, {u"DisableDrvTextOut", 0x80, 0},
    {u"DisableDrvCircle", 0x1000, 0}, {u"DisableDirectDraw", 0x2000, 0}, {u"DisableOverlay", 0x4000, 0},
    {u"DisableCursor", 0x8000000, 0}, {u"DisableMMX", 0x2000000, 0}, {u"DisableTiling", 0x20000000, 0},
    {u"DisableD3D", 0x8000, 0}, {u"DisableDrvTransparentBlt", 0x200, 0}, {u"DisableDrvGradientFill", 0x400, 0},
    {u"DisableDrvAlphaBlend", 0x800, 0}, {u"DisableAGPDFB", 0x400000, 0x400000}, {u"DisableAGPTexture", 0x800000, 0},
    {u"DisableBitbltTranslation", 0x100, 0}, {u"DisablePortrait", 0x10000000, 0}, {u"DisableDMACopy", 0x40000000, 0},
    {u"DisableAGPFW", 0x80000000, 0}, {nullptr, 0, 0},
};
constexpr FeatureFlagEntry kWord2[] = {
    {u"DisableUSWC", 0x1, 0x1}, {u"DisableVideoUSWC", 0x400, 0}, {u"DisableBlockWrite", 0x2, 0},
    {u"DisableHDTVModes", 0x100000, 0}, {u"Disable565", 0x200000, 0}, {u"DisableCRT", 0x2000000, 0},
    {u"DisableTV", 0x400000, 0}, {u"DisableLCD", 0x1000000, 0}, {u"DisableDFP", 0x800000, 0},
    {u"DisableHwDebug", 0x10, 0}, {u"DisableUC", 0x4, 0x4}, {u"DisableMultiAdapter", 0x20, 0},
    {u"DisableDrvDeriveSurface", 0x1000, 0}, {u"DisableTinker", 0x40, 0}, {u"DisablePllInit", 0x200, 0},
    {u"DisableMemInit", 0x100, 0}, {u"DisableRestrictFlipPending", 0x80000, 0}, {u"DisableVPE", 0x10000000, 0},
    {u"DisableChipsetFixs", 0x80, 0}, {u"DisableAllocateFromRight", 0x4000, 0}, {u"DisableCursorCaching", 0x10000, 0},
    {u"DisableALIFix", 0x20000000, 0}, {u"DisableFullAdapterInit", 0x800, 0x800}, {u"DisableBorealis", 0x20000, 0},
    {u"DisableAGPCaps", 0x8000, 0}, {u"DisableAGPWrite", 0x2000, 0}, {u"DisableDDrawPanning", 0x40000, 0},
    {u"DisableMicroTiling", 0x4000000, 0}, {u"DisableColorCursor", 0x40000000, 0},
    {u"DisableAlphaCursor", 0x80000000, 0}, {u"DisableMarlow", 0x8000000, 0x8000000}, {nullptr, 0, 0},
};
constexpr FeatureFlagEntry kWord3[] = {
    {u"Disable4444", 0x1, 0x1}, {u"DisableTestHarness", 0x2, 0x2}, {u"DisableTestEventLog", 0x4, 0x4},
    {u"DisablePrimaryTiling", 0x8, 0}, {u"DisableHotPlugDFP", 0x10, 0x10}, {u"DisableMultiMonEnum", 0x20, 0},
    {u"DisableEnumAllChilds", 0x40, 0}, {u"DisableProgPCILatency", 0x80, 0}, {u"DisableDdrawQSSupport", 0x200, 0x200},
    {u"DisableNoForceFlushCB", 0x100, 0x100}, {u"DisableTCL", 0x400, 0}, {u"DisableColorControl", 0x1000, 0},
    {u"DisableOverlayOnPrimaryCrtc", 0x2000, 0}, {u"DisableIDCT", 0x10000, 0},
    {u"DisableOpenGLScrAccelerate", 0x20000, 0}, {u"DisableOGLBTiling", 0x80000, 0}, {u"DisableZMask", 0x100000, 0},
    {u"DisableWorkstation", 0x800, 0}, {u"DisableSwInterrupt", 0x1000000, 0x1000000},
    {u"DisableAgp8xCalibrationFix", 0x2000000, 0}, {nullptr, 0, 0},
};
constexpr FeatureFlagEntry kWord4[] = {
    {u"DisableDacCalibration", 0x1, 0}, {u"DisableDacRecalibration", 0x2, 0x2}, {u"DisableUswcAgp", 0x10, 0},
    {u"DisableBorealisAgpOnPrimary", 0x100, 0}, {u"DisableXRegisterInit", 0x200, 0}, {u"DisableVBlankFlip", 0x8, 0},
    {u"DisableSaveAndRestore", 0x400, 0}, {u"DisablePllTableInit", 0x800, 0}, {u"DisableOpenGL", 0x1000, 0},
    {u"DisableAVLIB", 0x2000, 0}, {u"DisablePortraitRender", 0x10000, 0}, {u"DisableIronvaleVSLModes", 0x4, 0},
    {u"DisableVslValidateChild", 0x4000, 0}, {u"DisableDrawPath", 0x8000, 0}, {u"DisablePgltRestoreD3Hot", 0x20000, 0},
    {u"DisableAdapterInitSkip", 0x40000, 0}, {u"DisableDualView", 0x80000, 0},
    {u"DisableDynamicEnableMode", 0x100000, 0}, {u"DisableSClkHalfSpeed", 0x20, 0}, {u"DisableHWRotation", 0x200000, 0},
    {u"DisableOvlCinemaMode", 0x800000, 0}, {u"DisablePK3TSInterrupt", 0x1000000, 0},
    {u"DisableFakeOSDualViewNotify", 0x2000000, 0x2000000}, {u"DisableHWAAFonts", 0x4000000, 0},
    {u"DisableAAFonts", 0x8000000, 0}, {u"DisableRXConfig", 0x40, 0},
    {u"DisableD3DExclusiveModeChange", 0x10000000, 0x10000000},
    {u"DisableOpenGLExclusiveModeChange", 0x20000000, 0x20000000}, {u"DisableVorstTFix", 0x40000000, 0},
    {nullptr, 0, 0},
};
constexpr FeatureFlagEntry kWord5[] = {
    {u"DisableMMSnifferCode", 0x1, 0}, {u"DisableMMKernelVPE", 0x800, 0}, {u"DisableMMAll", 0x80000000, 0},
    {nullptr, 0, 0},
};
// The position in this array is the word number: table i fills `words[i]` in `readFeatureFlags`.
constexpr const FeatureFlagEntry* kFeatureTables[5] = {kWord1, kWord2, kWord3, kWord4, kWord5};

// Selects the registry callback in `readRqmOptions` and is also stored as the record's `type`.
enum : uint32_t { kDword = 1, kString = 2 };
// `index` is both the record's slot in `rqmOptions` and the number `GetRqmOption` searches for.
// `fallback` is never copied into the record; `GetRqmOption` takes it from this table.
struct RqmOptionEntry {
    const char16_t* name;
    uint32_t fallback;
    uint32_t index;
    uint32_t type;
};
constexpr RqmOptionEntry kRqmOptions[] = {
    {u"QSringBufferSizeBytes", 0, 0, kDword}, {u"QSindirectBufferSizeBytes", 0, 1, kDword},
    {u"WmAgpPK3BufferSize", 0, 2, kDword}, {u"AgpSize", 0, 3, kDword},
    {u"MHPinitialPageablePoolSize", 0x40000, 4, kDword}, {u"MHPinitialPCIGartPoolSize", 0, 5, kDword},
    {u"MHPcommitMultiplier", 256, 6, kDword}, {u"MSFagpPoolSizeBytes", 0, 7, kDword},
    {u"MSFpageablePoolSizeBytes", 0x4000, 8, kDword}, {u"MSFPCIGartPoolSizeBytes", 0x100000, 9, kDword},
    {u"DisableQSAll", 0, 10, kDword}, {u"DisableQSListsLocal", 0, 11, kDword},
    {u"DisableQSListsNonlocal", 0, 12, kDword}, {u"DisableQSContext", 1, 13, kDword},
    {u"DisableQSMultiTimestamp", 0, 14, kDword}, {u"DisableQSFreeUnusedMem", 0, 15, kDword},
    {u"DisableQSBorealis", 0, 16, kDword}, {u"DisableQSIndirectSubmit", 0, 17, kDword},
    {u"DisableQSEntirely", 0, 18, kDword}, {u"DisableQSMCRedefine", 0, 19, kDword},
    {u"DisableQSMultiClip", 0, 20, kDword}, {u"DisableQSSubtractiveClipping", 0, 21, kDword},
    {u"DisableQSLockMemory", 0, 22, kDword}, {u"WmRptrWriteBackSize", 7, 23, kDword},
    {u"DisableRptrWriteBack", 0, 24, kDword}, {u"DisableTimeStampWriteBack", 0, 25, kDword},
    {u"DisableBitBltThrottleWriteBack", 0, 26, kDword}, {u"DisablePixelCachePurgeWriteBack", 0, 27, kDword},
    {u"Disable3DScratch0WriteBack", 0, 28, kDword}, {u"Disable3DScratch1WriteBack", 0, 29, kDword},
    {u"DisableGetScratchRegisters", 0, 30, kDword}, {u"QSringBufferLocation", 0, 31, kDword},
    {u"QSindirectBufferLocation", 0, 32, kDword}, {u"DisableAGPPK3", 0, 33, kDword},
    {u"WmWptrDelayClocks", 0, 34, kDword}, {u"CPMaxFetchReadRequest", 2, 35, kDword},
    {u"DisableNoWaitSubmit", 0, 36, kDword}, {u"DisableContiguousPk3", 0, 37, kDword},
    {u"DbgRingDumpLocation", 0, 38, kString}, {u"DbgRingDumpDRVfileName", 0, 39, kString},
    {u"DbgRingDumpFileSize", 0x200000, 40, kDword}, {u"EmuChipFamily", 0, 41, kString},
    {u"DisableCpResync", 0, 42, kDword}, {u"DisablePK3TSInterrupt", 1, 43, kDword},
    {u"QSPK3TSTimeout", 0, 44, kDword}, {u"QSPK3TSPollingCount", 0, 45, kDword},
    {u"QSPK3TSWaitRetryCount", 3, 46, kDword}, {u"QSPK3TSPollAheadCount", 2, 47, kDword},
    {u"QSPK3TSPriorityBoost", 1, 48, kDword}, {u"DRM_nbufs", 0xFFFFFFFF, 49, kDword},
    {u"DRM_bufsize", 0, 50, kDword}, {u"DRM_timeout", 4000, 51, kDword},
};
// Guards the row count only. Each `index` must also stay below `kvl::kRqmOptionCount`, which sizes
// the block that `readRqmOptions` fills.
static_assert(sizeof(kRqmOptions) / sizeof(kRqmOptions[0]) == 52);

// WCHAR is a 16-bit unit on Windows, the same width as `char16_t`, so the cast changes the type
// and not the text.
const WCHAR* w(const char16_t* s) { return reinterpret_cast<const WCHAR*>(s); }

// A DWORD value counts only at exactly four bytes.
VP_STATUS dwordCallback(PVOID, PVOID context, const WCHAR*, PVOID data, ULONG length) {
    // The nonzero status matters: callers compare the result of the registry call with 0 to decide
    // whether the option is present.
    if (length != 4 || data == nullptr) return ERROR_INVALID_PARAMETER;
    std::memcpy(context, data, 4);
    return 0;
}

// Context for `stringCallback`. The buffer belongs to the caller and `capacity` counts bytes, not
// characters.
struct StringRead {
    uint8_t* buffer;
    uint32_t capacity;
};
// Copies at most the capacity; a longer value reports 122 (absent) with its
// first bytes copied.
VP_STATUS stringCallback(PVOID, PVOID context, const WCHAR*, PVOID data, ULONG length) {
    auto* r = static_cast<StringRead*>(context);
    uint32_t n = length < r->capacity ? length : r->capacity;
    // No terminator is added. The record was zeroed beforehand, so zeros follow a value shorter
    // than the buffer.
    if (data && n) std::memcpy(r->buffer, data, n);
    return length > r->capacity ? ERROR_INSUFFICIENT_BUFFER : 0;
}

// Builds a word from zero by ORing rows, so row order does not affect the result and no row can
// clear another's bits. With `DisableEngine` at 1 and `DisableDrvPaint` at 0, bit 0x10 is still
// set through the engine mask.
uint32_t readFeatureWord(HwDeviceExtension* e, const FeatureFlagEntry* table) {
    uint32_t word = 0;
    for (; table->name; ++table) {
        bool present = false;
        uint32_t v = ReadDwordOption(e, table->name, 0, &present);
        if (!present) word |= table->defaults;
        else if (v) word |= table->mask;
    }
    return word;
}

// ReadFeatureFlags into `words`; returns word 2.
uint32_t readFeatureFlags(HwDeviceExtension* e, uint32_t words[5]) {
    // The registry gives the starting values of four words; the overrides below then change them.
    // The fifth word is read after `DisableAll` and is untouched by it.
    for (int i = 0; i < 4; ++i) words[i] = readFeatureWord(e, kFeatureTables[i]);
    bool present = false;
    uint32_t level = ReadDwordOption(e, u"Acceleration.Level", 0, &present);
    // Levels 0 to 2 leave OpenGL as the table read it; 3 and above add the disable bit.
    if (present && level > 2) words[3] |= ff::DisableOpenGL.mask;
    uint32_t all = ReadDwordOption(e, u"DisableAll", 0, &present);
    // Fills the first two words only. Words 3 and 4 keep their own switches.
    if (present && all) words[0] = words[1] = 0xFFFFFFFFu;
    words[4] = readFeatureWord(e, kFeatureTables[4]);
    // Set after the table read, so a stored `DisableUSWC` of 0 has no effect on the result.
    words[1] |= ff::DisableUSWC.mask;
    if ((e->f.adapterFlags & af::kDualChip) || (e->f.memoryConfigFlags & 0x4000)) words[0] |= ff::DisableDMACopy.mask;
    if (e->f.memoryConfigFlags & 0x100) words[1] |= ff::DisableBlockWrite.mask;
    // Depends on `dwordOptions1` being filled already, which is why `ReadOptionTables` loads that
    // table before the flags.
    if (e->f.dwordOptions1[dw1::TestEnv] == 1)
        words[1] |= ff::DisablePllInit.mask | ff::DisableMemInit.mask | ff::DisableFullAdapterInit.mask;
    return words[1];
}

// Stores the current request in the registry, where the next read of `RequestedBusCaps` finds it.
// The length of 4 is what `dwordCallback` demands on the way back.
void writeRequested(HwDeviceExtension* e) {
    uint32_t v = e->f.busCaps.requested;
    VideoPortSetRegistryParameters(e, w(u"RequestedBusCaps"), &v, 4);
}

// Loads the bus capability words and turns each capability that was not requested into feature
// flags. It needs the feature words in place, because it tests `DisableAGP` and adds bits to them.
void readBusCapsOptions(HwDeviceExtension* e) {
    BusCapsWords& b = e->f.busCaps;
    b.pending = 0;
    // 31 is all five capability bits. `tested` is replaced at once by the registry value, or 0 if
    // there is none; `requested` and `applied` keep 31 when `RequestedBusCaps` is absent.
    b.tested = b.requested = b.applied = 31;
    b.tested = ReadDwordOption(e, u"TestedBusCaps", 0);
    bool present = false;
    uint32_t requested = ReadDwordOption(e, u"RequestedBusCaps", 0, &present);
    b.requestedPresent = present;
    if (!present) return;
    b.requested = requested;
    if (!(e->f.adapterFlags & af::kAgpEnabledByBios) || HasAny(e, ff::DisableAGP)) {
        // Removes bits 0x2, 0x8 and 0x10, the ones tied to the AGP flags below, and stores the
        // result. A request of 31 becomes 5.
        b.requested &= ~0x1Au;
        writeRequested(e);
    }
    b.dmaCopy = 0;
    // `applied` starts out equal to the request; `ApplyBusCaps` later takes out bits that are
    // withdrawn or not yet tested.
    b.applied = b.requested;
    if (!(b.requested & 0x2)) {
        Set(e, ff::DisableAGPDFB);
        Set(e, ff::DisableAGPTexture);
    }
    if (!(b.requested & 0x8)) Set(e, ff::DisableAGPWrite);
    if (!(b.requested & 0x10)) Set(e, ff::DisableAGPFW);
    // Without 0x2, bit 0x1 alone still permits `dmaCopy`. With neither bit there is no bus path
    // left, so OpenGL and the engine are switched off.
    if (!(b.requested & 0x2)) {
        if (b.requested & 0x1) {
            b.dmaCopy = 1;
        } else {
            Set(e, ff::DisableOpenGL);
            // 0x4000BEFF is the `DisableEngine` row's mask 0x40001EFF plus 0x2000 for
            // `DisableDirectDraw` and 0x8000 for `DisableD3D`.
            e->f.featureFlags[0] |= 0x4000BEFF;
        }
    }
    // DMA copy stays as it was only with both 0x1 and 0x4. Failing that, 0x2 with 0x8 selects dual
    // view mode 2, and any other mix disables DMA copy: a request of 3 has one bit of each pair
    // and ends there.
    if ((b.requested & 0x5) == 0x5) return;
    if ((b.requested & 0xA) == 0xA) b.dualViewMode = 2;
    else Set(e, ff::DisableDMACopy);
}

// Reorders capability bits into the layout of `state`: 0x2, 0x8, 0x10, 0x1, 0x4 become bits 0 to
// 4. Applied 5 gives 0x8 + 0x10 = 24, and 31 stays 31.
uint32_t stateFromApplied(uint32_t applied) {
    uint32_t s = 0;
    if (applied & 0x2) s |= 0x1;
    if (applied & 0x8) s |= 0x2;
    if (applied & 0x10) s |= 0x4;
    if (applied & 0x1) s |= 0x8;
    if (applied & 0x4) s |= 0x10;
    return s;
}

void readRqmOptions(HwDeviceExtension* e) {
    DriverState& d = Driver();
    uint32_t bytes = sizeof(kvl::RqmOptionRecord) * kvl::kRqmOptionCount;
    void* block = nullptr;
    // The allocator is chosen by OS version, and `FreeOptionRecords` chooses the matching release
    // the same way. Change both together.
    if (d.osVersion >= kOsXp && d.services.allocatePool)
        block = d.services.allocatePool(e, VpPagedPool, bytes, e->f.poolTag);
    else if (d.osVersion == kOs2000 && d.services.exAllocatePoolWithTag)
        block = d.services.exAllocatePoolWithTag(PagedPoolCacheAligned, bytes, e->f.poolTag);
    e->f.rqmOptions = static_cast<kvl::RqmOptionRecord*>(block);
    // Failure to allocate is tolerated: with a null pointer `GetRqmOption` answers from the table
    // defaults and `QueryRqmOption` returns an error.
    if (block == nullptr) return;
    // Gives options absent from the registry a value of 0 and an empty string rather than old pool
    // contents.
    std::memset(block, 0, bytes);
    for (const auto& row : kRqmOptions) {
        kvl::RqmOptionRecord& r = e->f.rqmOptions[row.index];
        r.type = row.type;
        if (row.type == kDword) {
            uint32_t v = 0;
            r.present = VideoPortGetRegistryParameters(e, w(row.name), 0, &dwordCallback, &v) == 0;
            // An absent option keeps 0 in its record, not its default. With no `DRM_timeout`
            // stored, the record holds 0 while `GetRqmOption` returns 4000.
            if (r.present) r.value = v;
        } else {
            StringRead read{r.string, sizeof(r.string)};
            r.present = VideoPortGetRegistryParameters(e, w(row.name), 0, &stringCallback, &read) == 0;
        }
    }
}

}  // namespace

// `present` lets a caller tell a stored value from a fallback that happens to equal it. A value of
// the wrong size counts as absent too.
uint32_t ReadDwordOption(HwDeviceExtension* e, const char16_t* name, uint32_t fallback, bool* present) {
    uint32_t v = 0;
    bool ok = VideoPortGetRegistryParameters(e, w(name), 0, &dwordCallback, &v) == 0;
    if (present) *present = ok;
    return ok ? v : fallback;
}

// The table is searched before the record array is touched, so an index with no row returns 0
// without reading past the block.
uint32_t GetRqmOption(const HwDeviceExtension* e, uint32_t index) {
    for (const auto& row : kRqmOptions)
        if (row.index == index) {
            const kvl::RqmOptionRecord* r = e->f.rqmOptions ? &e->f.rqmOptions[index] : nullptr;
            return r && r->present ? r->value : row.fallback;
        }
    return 0;
}

// The order of steps matters: the first DWORD table feeds the `TestEnv` test in
// `readFeatureFlags`, and the finished flags feed `readBusCapsOptions`, which reads and extends
// them.
void ReadOptionTables(HwDeviceExtension* e) {
    FixedPart& f = e->f;
    for (int i = 0; i < 4; ++i) f.featureFlags[i] = 0;
    for (const auto& o : kDwordOptions1) f.dwordOptions1[o.index] = ReadDwordOption(e, o.name, o.fallback);
    readFeatureFlags(e, f.featureFlags);
    for (const auto& o : kDwordOptions2) f.dwordOptions2[o.index] = ReadDwordOption(e, o.name, o.fallback);
    auto& mode = f.dwordOptions2[dw2::WmDynamicMode];
    // Clamps to 0..5. The signed test comes first so that 0xFFFFFFFF, a stored -1, becomes 0 and
    // not 5.
    if (static_cast<int32_t>(mode) < 0) mode = 0;
    else if (mode > 5) mode = 5;
    bool present = false;
    uint32_t debug = ReadDwordOption(e, u"HwDebug", 0, &present);
    // When the value is absent, `hwDebug` keeps what it already held.
    if (present) f.hwDebug = debug;
    readBusCapsOptions(e);
    readRqmOptions(e);
}

// Clearing the pointer at the end makes a second call harmless and sends later `GetRqmOption`
// calls to the defaults.
void FreeOptionRecords(HwDeviceExtension* e) {
    if (e->f.rqmOptions == nullptr) return;
    DriverState& d = Driver();
    if (d.osVersion >= kOsXp && d.services.freePool) d.services.freePool(e, e->f.rqmOptions);
    else if (d.services.exFreePool) d.services.exFreePool(e->f.rqmOptions);
    e->f.rqmOptions = nullptr;
}

// Settles which requested capabilities may be used now. Bits nothing would use are withdrawn,
// tested ones stay applied, and untested ones move to `pending` until `SetBusCaps` receives a
// verdict. It works on `applied` and the RQM records, so `ReadOptionTables` must have run.
void ApplyBusCaps(HwDeviceExtension* e) {
    BusCapsWords& b = e->f.busCaps;
    bool present = false;
    uint32_t requested = ReadDwordOption(e, u"RequestedBusCaps", 0, &present);
    if (!present) {
        b.tested = b.requested = 31;
        b.pending = 0;
        // With no stored request the state is built directly in the layout of `stateFromApplied`.
        // 24 stands for capabilities 0x1 and 0x4; usable AGP adds 1, AGP write 2 and fast write 4,
        // so the result is 25, 27, 29 or 31.
        b.state = 24;
        if ((e->f.adapterFlags & af::kAgpEnabledByBios) && !HasAny(e, ff::DisableAGP)) {
            b.state = HasAny(e, ff::DisableAGPWrite) ? 25 : 27;
            if (!HasAny(e, ff::DisableAGPFW)) b.state += 4;
        }
        return;
    }
    b.requested = requested;
    // Drops a bit from the request as well as from `applied`, and stores the request. Since the
    // loop below looks only at `applied`, a withdrawn bit never becomes pending.
    auto withdraw = [&](uint32_t bit) {
        b.requested &= ~bit;
        b.applied &= ~bit;
        writeRequested(e);
    };
    bool writeBacksOff = true;
    // Indices 24 to 29 are the six write-back switches in `kRqmOptions`. One of them left at 0
    // still needs capability 0x4.
    for (uint32_t i = 24; i <= 29; ++i) writeBacksOff &= GetRqmOption(e, i) != 0;
    if (HasAny(e, ff::DisableDMACopy) && writeBacksOff) withdraw(0x4);
    // Capability 0x2 is dropped when each AGP user listed here is off, or when the engine,
    // DirectDraw, D3D and OpenGL are all off.
    bool agpUnused = HasAny(e, ff::DisableAGPDFB) && HasAny(e, ff::DisableAGPTexture) && HasAny(e, ff::DisableDMACopy) &&
                     GetRqmOption(e, rqm::DisableAGPPK3) != 0;
    bool allOff = Has(e, ff::DisableEngine) && HasAny(e, ff::DisableDirectDraw) && HasAny(e, ff::DisableD3D) &&
                  HasAny(e, ff::DisableOpenGL);
    if (agpUnused || allOff) withdraw(0x2);
    if (HasAny(e, ff::DisableAGPWrite)) withdraw(0x8);
    if (HasAny(e, ff::DisableAGPFW)) withdraw(0x10);
    // Splits `applied` by what has been tested. With `applied` 31 and `tested` 5, bits 0x2, 0x8
    // and 0x10 move over: `pending` becomes 26, `applied` 5 and the state 24.
    for (uint32_t bit : {0x1u, 0x4u, 0x2u, 0x8u, 0x10u}) {
        if (!(b.applied & bit)) continue;
        if (b.tested & bit) {
            b.requested |= bit;
            writeRequested(e);
        } else {
            b.pending |= bit;
            b.applied &= ~bit;
        }
    }
    // Holds back drawing while any capability awaits its test. `SetBusCaps` lifts the hold through
    // `rereadEngineFlags`.
    if (b.pending) {
        e->f.featureFlags[0] |= 0x4000BEFF;
        Set(e, ff::DisableOpenGL);
    }
    b.state = stateFromApplied(b.applied);
}

uint32_t QueryFeatureFlags(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    uint32_t fresh[5] = {};
    // Read into a separate array so that the query leaves the running flags alone; only the OpenGL
    // bit of this copy is used below.
    readFeatureFlags(e, fresh);
    uint32_t out[4];
    std::memcpy(out, e->f.featureFlags, sizeof(out));
    if (HasAny(e, ff::DisableAGP)) out[0] |= ff::DisableAGPDFB.mask | ff::DisableAGPTexture.mask;
    if (HasAny(e, ff::DisableAVLIB)) out[1] |= ff::DisableVPE.mask;
    const BusCapsWords& b = e->f.busCaps;
    // OpenGL follows the registry only when capability 0x1 or 0x2 is applied and nothing is
    // pending. Otherwise it is reported as disabled, whatever the registry says.
    if ((b.applied & 0x3) && b.pending == 0) out[3] = (out[3] & ~ff::DisableOpenGL.mask) | (fresh[3] & ff::DisableOpenGL.mask);
    else out[3] |= ff::DisableOpenGL.mask;
    // Whole words only, at most four: a 10-byte buffer receives two words and `Information`
    // reports 8.
    uint32_t words = p->OutputBufferLength / 4 > 4 ? 4 : p->OutputBufferLength / 4;
    std::memcpy(p->OutputBuffer, out, words * 4);
    p->StatusBlock->Information = words * 4;
    return 0;
}

// Copies the whole array in `dw2` index order, so the output buffer must hold all of it.
// `WmDynamicMode` is already clamped by `ReadOptionTables`.
uint32_t QueryWmOptions(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    std::memcpy(p->OutputBuffer, e->f.dwordOptions2, sizeof(e->f.dwordOptions2));
    p->StatusBlock->Information = sizeof(e->f.dwordOptions2);
    return 0;
}

// The run-time DWORD option list is empty: nothing is written.
uint32_t QueryOptionDwords(HwDeviceExtension*, VIDEO_REQUEST_PACKET* p) {
    std::memset(p->OutputBuffer, 0, 4);
    p->StatusBlock->Information = 4;
    return 0;
}

// Takes the index from the first four input bytes and returns the raw record. For an absent option
// the caller sees `present` unset, not the table default.
uint32_t QueryRqmOption(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    uint32_t index = 0;
    std::memcpy(&index, p->InputBuffer, 4);
    if (index >= kvl::kRqmOptionCount || e->f.rqmOptions == nullptr) return ERROR_INVALID_PARAMETER;
    std::memcpy(p->OutputBuffer, &e->f.rqmOptions[index], sizeof(kvl::RqmOptionRecord));
    p->StatusBlock->Information = sizeof(kvl::RqmOptionRecord);
    return 0;
}

uint32_t QueryBusCaps(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    kvl::BusCaps caps{};
    caps.size = sizeof(caps);
    // `SetBusCaps` insists on both of these flag bits and on a nonzero `pending`, so a caller can
    // send this structure back after clearing from `bits` the capabilities that failed.
    caps.flags = 3;
    caps.pending = e->f.busCaps.pending ? 1 : 0;
    caps.bits = e->f.busCaps.pending;
    std::memcpy(p->OutputBuffer, &caps, sizeof(caps));
    p->StatusBlock->Information = sizeof(caps);
    return 0;
}

namespace {

// A registry switch that, when present and nonzero, sets its bit and
// otherwise clears it.
void rereadSwitch(HwDeviceExtension* e, const char16_t* name, FeatureBit bit) {
    // An absent value reads as 0 and clears the bit; the defaults in the feature tables play no
    // part here.
    if (ReadDwordOption(e, name, 0)) Set(e, bit);
    else Clear(e, bit);
}

// Once the engine may use the bus again, its switches come from the
// registry instead of from the hold that untested capabilities imposed.
void rereadEngineFlags(HwDeviceExtension* e, uint32_t applied) {
    uint32_t& word1 = e->f.featureFlags[0];
    if (ReadDwordOption(e, u"DisableEngine", 0) == 0) {
        // The translation bit is carried across the reread, so it ends as it was before the call.
        uint32_t translation = word1 & ff::DisableBitbltTranslation.mask;
        // Drops the hold first, because the rows below only add bits.
        word1 &= ~ff::DisableEngine.mask;
        constexpr size_t kEngineRows = 13;
        for (size_t i = 0; i < kEngineRows && kWord1[i].name; ++i) {
            bool present = false;
            uint32_t v = ReadDwordOption(e, kWord1[i].name, 0, &present);
            if (!present) word1 |= kWord1[i].defaults;
            else if (v) word1 |= kWord1[i].mask;
        }
        word1 = (word1 & ~ff::DisableBitbltTranslation.mask) | translation;
    } else {
        word1 |= ff::DisableEngine.mask;
    }
    rereadSwitch(e, u"DisableDirectDraw", ff::DisableDirectDraw);
    rereadSwitch(e, u"DisableD3D", ff::DisableD3D);
    rereadSwitch(e, u"DisableOpenGL", ff::DisableOpenGL);
    // Same rules as in `readBusCapsOptions`, now on the confirmed bits. They must follow the
    // engine reread, which clears the `DisableEngine` mask and would wipe out a DMA copy
    // restriction set earlier.
    if ((applied & 0x5) != 0x5) {
        if ((applied & 0xA) == 0xA) e->f.busCaps.dualViewMode = 2;
        else Set(e, ff::DisableDMACopy);
    }
    if (!(applied & 0x2)) {
        Set(e, ff::DisableAGPDFB);
        Set(e, ff::DisableAGPTexture);
    }
    if (!(applied & 0x8)) Set(e, ff::DisableAGPWrite);
    if (!(applied & 0x10)) Set(e, ff::DisableAGPFW);
    rereadSwitch(e, u"DisablePortrait", ff::DisablePortrait);
    rereadSwitch(e, u"DisableTiling", ff::DisableTiling);
    rereadSwitch(e, u"DisableHWAAFonts", ff::DisableHWAAFonts);
}

}  // namespace

// Takes the verdict on pending capabilities, stores it, and on an idle chip rebuilds the state and
// flags and shares them with the partner. With nothing pending, or on controller 1, it succeeds
// without writing any output.
uint32_t SetBusCaps(HwDeviceExtension* e, VIDEO_REQUEST_PACKET* p) {
    BusCapsWords& b = e->f.busCaps;
    if (b.pending == 0 || e->f.controllerIndex == 1) return 0;
    bool busy = (ReadReg(e, 912) >> 31) != 0;
    kvl::BusCaps caps{};
    std::memcpy(&caps, p->InputBuffer, sizeof(caps));
    if ((caps.flags & 3) != 3 || caps.pending == 0) return ERROR_INVALID_PARAMETER;
    // Only pending bits take the caller's verdict. With `applied` 5, `pending` 26 and answered
    // `bits` 10, `applied` becomes 15: 0x2 and 0x8 are accepted, 0x10 is refused.
    for (uint32_t bit : {0x1u, 0x2u, 0x4u, 0x8u, 0x10u})
        if (b.pending & bit) b.applied = (b.applied & ~bit) | (caps.bits & bit);
    b.pending = 0;
    // Refused bits leave the stored request too, so they are not asked for again at the next
    // start.
    b.requested = b.applied;
    writeRequested(e);
    // In the busy case the verdict is already recorded in `applied` and the registry, but state,
    // flags, partner and output stay as they are.
    if (busy) return 0;
    b.state = stateFromApplied(b.applied);
    // Clears only the state bit that stands for capability 0x2; `applied` keeps it, so the flag
    // decisions below are unaffected.
    if (GetRqmOption(e, rqm::CPMaxFetchReadRequest) == 4 && e->f.agpRate == 1) b.state &= ~0x1u;
    // The answer is 2 when the flags were reread and 4 when neither 0x1 nor 0x2 was accepted, in
    // which case the hold on the engine stays.
    uint32_t answer = 4;
    if (b.applied & 0x3) {
        rereadEngineFlags(e, b.applied);
        answer = 2;
    }
    if (HwDeviceExtension* partner = e->f.partner) {
        // 16 bytes are the first four flag words. The partner also receives the cleared `pending`,
        // so a later `SetBusCaps` on it returns early.
        std::memcpy(partner->f.featureFlags, e->f.featureFlags, 16);
        partner->f.busCaps = b;
    }
    std::memcpy(p->OutputBuffer, &answer, 4);
    p->StatusBlock->Information = 4;
    return 0;
}

}  // namespace hlxqm
