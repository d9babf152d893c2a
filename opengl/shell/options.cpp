// Driver options: the table, the registry rules, the per-board adjustment and
// the option words of a new context.
#include "opengl/shell/options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "opengl/shell/adapter.h"
#include "opengl/shell/attach.h"
#include "opengl/shell/device.h"
#include "opengl/shell/kernel_service.h"
#include "opengl/shell/monitors.h"
#include "platform/core/win32.h"

namespace optname {
// The header's extern declarations give these constants external linkage, which constexpr alone
// would not. Each string is both a registry value name and the key that table lookups compare, so
// changing one loses the values already stored under it.
constexpr const char* kDeviceOverridesOff = "Kz4Ovr9Pub";
constexpr const char* kNullSubmission = "Nq2Sbm7Lk";
constexpr const char* kFastPathsOff = "Fp8Off3Hw";
constexpr const char* kFastPathsOffForced = "Fp8Frc5Hw";
constexpr const char* kHwVertexPath = "Hv3Pth6Tnl";
constexpr const char* kSubPixelPrecision = "Sp7Prc2Gq";
constexpr const char* kDualChipAllowed = "Dc5Alw8Mz";
constexpr const char* kTextureCompression = "Tc4Cmp9Xe";
constexpr const char* kMultitexture = "Mt6Txu1Rb";
constexpr const char* kPointParameters = "Pp2Prm7Wd";
constexpr const char* kFragmentProgram = "Fg9Prg4Kc";
constexpr const char* kKeepTextures32 = "Kt3Tx32Bn";
constexpr const char* kFastTrilinear = "Ft7Trl2Yv";
constexpr const char* kAlphaDither = "Ad5Dth8Qs";
constexpr const char* kBufferRegions = "Br4Rgn6Lp";
constexpr const char* kNoDitherBlending = "Nd8Bln3Hx";
constexpr const char* kAnisotropyEnabled = "An2Ena7Jw";
constexpr const char* kMaxAnisotropy = "An6Max1Tc";
constexpr const char* kTextureAutoCompress = "Ta9Cmp4Ru";
constexpr const char* kTextureAutoCompressAlpha = "Ta9Cmp4Alf";
constexpr const char* kTextureHostMemory = "Tx4Hst2Mm";
constexpr const char* kTextureLevelAverages = "Tx7Avg3Lv";
constexpr const char* kDeferredStream = "Df2Str6Kv";
constexpr const char* kDeferredStreamDiscard = "Df2Dsc9Jn";
constexpr const char* kVideoMemAgp = "Vm3Agp8Ds";
constexpr const char* kVideoMemLocal = "Vm3Loc5Gy";
constexpr const char* kBufferAgp = "Bo7Agp2Nf";
constexpr const char* kBufferLocal = "Bo7Loc9Pk";
constexpr const char* kTextureLocal = "Tx5Loc3Wm";
constexpr const char* kTextureAgp = "Tx5Agp6Zh";
constexpr const char* kCpuMmx = "Cu1Mmx8Vb";
constexpr const char* kCpuSse = "Cu1Sse4Lr";
constexpr const char* kCpuSse2 = "Cu1Sse2Ke";
constexpr const char* kCpu3DNow = "Cu1Dnw7Qa";
constexpr const char* kPostSubmitWait = "Ps6Wt2Sbm";
constexpr const char* kEmissionOff = "Em4Off9Cx";
constexpr const char* kLodBiasText = "Lb3Txt8Fq";
constexpr const char* kPacketFile = "Pk5Fil2Dm";
constexpr const char* kThirdText = "Tt7Txt4Ug";
constexpr const char* kSkipSwap = "Sk2Swp6Ny";
constexpr const char* kDepthMode16 = "Dz16Md5Wo";
constexpr const char* kDepthMode32 = "Dz32Md8Ri";
constexpr const char* kForcedDepth = "Fd3Zk9Wp";
constexpr const char* kSwapOffA = "Sw1OfA5Kd";
constexpr const char* kMaxPendingSwaps = "Mp4Swp9Tr";
constexpr const char* kThrottleSleep = "Th2Slp7Ms";
constexpr const char* kSwapOffB = "Sw1OfB8Yc";
constexpr const char* kWaitVSync = "Wv6Syn3Pq";
constexpr const char* kAllowFlip = "Af3Flp1Wz";
constexpr const char* kOffscreenFront = "Of5Frt2Gb";
constexpr const char* kBackEndTuning[10] = {"Bt0Tun4Ka", "Bt1Tun7Rd", "Bt2Tun2Wx", "Bt3Tun9Lm", "Bt4Tun5Qe",
                                            "Bt5Tun1Hs", "Bt6Tun8Vc", "Bt7Tun3Jo", "Bt8Tun6Pg", "Bt9Tun0Zy"};
}  // namespace optname

namespace {

// Private words with a fixed default, in the order the context keeps them.
struct FixedWord {
    const char* name;
    int32_t defaultValue;
    // A pointer to member lets one loop in icdApplyContextOptions fill all these words without
    // naming them one by one.
    int32_t ContextOptions::*word;
};
// Each entry serves twice: icdResetOptionTable turns it into a table row, and
// icdApplyContextOptions reads that row, or its registry value, into the member. A per-board
// change of the row therefore reaches new contexts as long as no registry value is stored.
constexpr FixedWord kFixedWords[] = {
    {optname::kDeviceOverridesOff, 0, &ContextOptions::deviceOverridesOff},
    {optname::kNullSubmission, 0, &ContextOptions::nullSubmission},
    {optname::kFastPathsOff, 0, &ContextOptions::fastPathsOff},
    {optname::kFastPathsOffForced, 0, &ContextOptions::fastPathsOffForced},
    {"Em1Wrd7Gs", 1, &ContextOptions::emissionWord},
    {"Rp2Wrd4Hk", 0, &ContextOptions::renderPathWord},
    {"Cl5Opt3Nv", 0, &ContextOptions::clearOption},
    {optname::kTextureLocal, 1, &ContextOptions::textureLocalAllowed},
    {optname::kTextureAgp, 1, &ContextOptions::textureAgpAllowed},
    {optname::kCpuMmx, 1, &ContextOptions::cpuMmxAllowed},
    {optname::kCpuSse, 1, &ContextOptions::cpuSseAllowed},
    {optname::kCpuSse2, 1, &ContextOptions::cpuSse2Allowed},
    {optname::kCpu3DNow, 1, &ContextOptions::cpu3DNowAllowed},
    {optname::kHwVertexPath, 1, &ContextOptions::hwVertexPathEnabled},
    {optname::kVideoMemAgp, 1, &ContextOptions::videoMemAgpAllowed},
    {optname::kVideoMemLocal, 1, &ContextOptions::videoMemLocalAllowed},
    {optname::kBufferAgp, 1, &ContextOptions::bufferAgpAllowed},
    {optname::kBufferLocal, 1, &ContextOptions::bufferLocalAllowed},
    {optname::kPointParameters, 1, &ContextOptions::optPointParameters},
    {"Dv6StA2Mq", 0, &ContextOptions::derivedStateOptionA},
    {"Dv6StB8Jt", 0, &ContextOptions::derivedStateOptionB},
    {"Gf2Fog5Xr", 0, &ContextOptions::gen2FogWord},
    {"Gi3Ini7Lz", 0, &ContextOptions::gen3InitWord},
    {"Mc8Cod1Vw", 0, &ContextOptions::microcodeWord},
    {optname::kFragmentProgram, 0, &ContextOptions::optFragmentProgram},
    {optname::kMultitexture, 1, &ContextOptions::optMultitexture},
    {optname::kPostSubmitWait, 0, &ContextOptions::postSubmitWait},
    {"Ve4Emt9Kd", 1, &ContextOptions::vertexEmissionWord},
    {"Fw7Frg3Sn", 1, &ContextOptions::fragmentWord},
    {"Vs1OpA6Hb", 1, &ContextOptions::vertexShaderOptionA},
    {"Vs1OpB2Yc", 1, &ContextOptions::vertexShaderOptionB},
    {"Vs1OpC8Pf", 1, &ContextOptions::vertexShaderOptionC},
    {"Le5Emt4Ow", 0, &ContextOptions::lateEmissionWord},
    {"Gn2Ini6Ua", 0, &ContextOptions::gen2InitWord},
    {optname::kDeferredStream, 1, &ContextOptions::deferredStream},
    {optname::kDeferredStreamDiscard, 0, &ContextOptions::deferredStreamDiscard},
};

// Private words that are pairs or trios of the context.
struct ArrayWord {
    const char* name;
    int32_t defaultValue;
    // A pointer to member cannot name one element of an array member, so each entry carries a
    // function that returns the element's address.
    int32_t* (*at)(ContextOptions*);
};
const ArrayWord kArrayWords[] = {
    {"Tr1Rga3Pe", 1, [](ContextOptions* o) { return &o->textureRegisterPair[0]; }},
    {"Tr1Rgb7Ci", 1, [](ContextOptions* o) { return &o->textureRegisterPair[1]; }},
    {"Gp1Ina5Wd", 0, [](ContextOptions* o) { return &o->gen12InitPair[0]; }},
    {"Gp1Inb9Fs", 0, [](ContextOptions* o) { return &o->gen12InitPair[1]; }},
    {"Ti4Img2Ql", 0, [](ContextOptions* o) { return &o->textureImageWord; }},
    {"Et3Ema8Ko", 1, [](ContextOptions* o) { return &o->emissionTrio[0]; }},
    {"Et3Emb4Zy", 0, [](ContextOptions* o) { return &o->emissionTrio[1]; }},
    {"Et3Emc6Bu", 1, [](ContextOptions* o) { return &o->emissionTrio[2]; }},
    {"Rq2Pta5Gx", 0, [](ContextOptions* o) { return &o->renderPathInitPair[0]; }},
    {"Rq2Ptb1Ev", 0, [](ContextOptions* o) { return &o->renderPathInitPair[1]; }},
    {"Ep6Ema3Rj", 0, [](ContextOptions* o) { return &o->emissionPair[0]; }},
    {"Ep6Emb9Ht", 0, [](ContextOptions* o) { return &o->emissionPair[1]; }},
    {"Gv3Vla4Nm", 1, [](ContextOptions* o) { return &o->gen3ValidationWords[0]; }},
    {"Gv3Vlb8Wq", 0, [](ContextOptions* o) { return &o->gen3ValidationWords[1]; }},
};

// The readable and the derived private rows, then the word rows above.
constexpr DriverOptionRow kNamedPrivate[] = {
    {"OGLAnisoType", 0},
    {"pickSoftwareMicrosoft", 0},
    {"QUILLBufferSize", 100},
    {"QUILLFlushThreshold", 1048576},
    {"QUILLBboxThreshold", 32768},
    {optname::kSubPixelPrecision, 1},
    {optname::kDualChipAllowed, 1},
    {optname::kTextureCompression, 1},
    {optname::kKeepTextures32, 0},
    {optname::kFastTrilinear, 23},
    {optname::kAlphaDither, 1},
    {optname::kBufferRegions, 0},
    {optname::kNoDitherBlending, 0},
    {optname::kAnisotropyEnabled, 0},
    {optname::kMaxAnisotropy, 0},
    {optname::kTextureAutoCompress, 1},
    {optname::kTextureAutoCompressAlpha, 0},
    {optname::kEmissionOff, 0},
    {optname::kSkipSwap, 0},
    {optname::kDepthMode16, 0},
    {optname::kDepthMode32, 0},
    {optname::kSwapOffA, 0},
    {optname::kMaxPendingSwaps, 0},
    {optname::kThrottleSleep, 0},
    {optname::kSwapOffB, 0},
    {optname::kWaitVSync, 1},
    {optname::kAllowFlip, 1},
    {optname::kOffscreenFront, 0},
};

// The two default arrays below are matched to these names by index, so an insertion or reordering
// must be made in all three. Index 5 is OGLFastTrilinear, for example, with 23 in the performance
// set and 0 in the quality set.
constexpr const char* kProfiledBases[16] = {
    "OGLSubPixelPrecision", "OGLWaitVerticalSync", "OGLEnableHWPageFlip", "OGLDisableDitherWhenAlphaBlending",
    "OGLLODBias", "OGLFastTrilinear", "OGLDisableDualChipMode", "OGLForce16BitZBuffer",
    "OGLEnableTextureCompression", "OGLConvertTextures32To16", "OGLEnableKTXBufferRegion", "OGLMaxAnisotropy",
    "OGLAnisoType", "OGLEnableSharedBackZ", "OGLEnableFastFullSceneAA", "OGLFullSceneAAScale",
};
constexpr int32_t kPerformanceDefaults[16] = {4, 0, 1, 0, 2, 23, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0};
constexpr int32_t kQualityDefaults[16] = {4, 1, 1, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};

// Rows for names without a suffix, used once g_profileSuffix is empty. OGLLODBias is 0 here but 2
// in both profiles, because the index goes into another factor table: entry 0 of
// kTextureOptFactors and entry 2 of kClassicFactors are both 1.0, so both defaults mean no bias.
constexpr DriverOptionRow kPlainPublic[20] = {
    {"OGLEnableKTXBufferRegion", 0}, {"OGLWaitVerticalSync", 1}, {"OGLMaxAnisotropy", 0},
    {"OGLAnisoType", 0}, {"OGLLODBias", 0}, {"OGLForceZBufferDepth", 0},
    {"OGLAlphaDitherMethod", 0}, {"OGLEnableFastFullSceneAA", 0}, {"OGLFullSceneAAScale", 0},
    {"OGLTextureOpt", 1}, {"OGLEnableSharedBackZ", 0}, {"OGLCurvexMode", 0},
    {"OGLSubPixelPrecision", 4}, {"OGLEnableHWPageFlip", 1}, {"OGLDisableDitherWhenAlphaBlending", 0},
    {"OGLFastTrilinear", 23}, {"OGLDisableDualChipMode", 0}, {"OGLForce16BitZBuffer", 0},
    {"OGLEnableTextureCompression", 1}, {"OGLConvertTextures32To16", 1},
};

// Row names built at start-up: the profiled forms and the filler private rows.
std::string g_rowNames[kDriverOptionRows];

// Board models (plain device ids) of the per-board rules.
constexpr uint32_t kNoFastTrilinearBoards[12] = {0x4C40, 0x4C41, 0x4C44, 0x4C45, 0x4B61, 0x4B62,
                                                 0x4C60, 0x4C61, 0x4C62, 0x4C63, 0x4B70, 0x4B71};
// These boards lose the AGP defaults only when the adapter's boardValue is also 1; see
// icdApplyFamily1Defaults.
constexpr uint32_t kGen1AgpOffBoards[4] = {0x4C44, 0x4C45, 0x4C46, 0x4C47};
constexpr uint32_t kGen1NoHwVertexBoards[8] = {0x4C50, 0x4C51, 0x4C52, 0x4C53, 0x4C54, 0x4C55, 0x4C56, 0x4C57};
// This list names the exceptions: a generation 2 board that is not in it gets OGLCurvexMode 1.
constexpr uint32_t kGen2NoCurvexBoards[16] = {0x4B61, 0x4B62, 0x4B63, 0x4B64, 0x4B65, 0x4B66, 0x4B67, 0x4B68,
                                              0x4B71, 0x4B72, 0x4B73, 0x4B74, 0x4B75, 0x4B76, 0x4B77, 0x4B78};

template <size_t N>
bool listed(const uint32_t (&list)[N], uint32_t identity) {
    return std::find(std::begin(list), std::end(list), identity) != std::end(list);
}

int32_t g_perfSet = 1;
// Appended to a public option's name when its default is looked up. It is "_Performance",
// "_Quality" or empty; the longest needs 13 bytes with its terminator.
char g_profileSuffix[16] = "_Performance";
// Result of the last icdResolveProfile call, shared by the whole process. Nonzero makes
// icdReadPublicOption skip the registry.
int32_t g_deviceOverridesOff = 0;
// Set once the per-board changes are in the table, so that later calls leave the rows alone. Only
// icdResetOptionTable clears it.
bool g_boardDefaultsApplied = false;

// A name without a row is ignored silently, so a misspelt name here changes nothing and reports
// nothing.
void setDefault(const char* name, int32_t value) {
    if (DriverOptionRow* row = icdFindOptionRow(name)) row->defaultValue = value;
}

// Sets the plain row and both profiled rows, so the new default holds whichever suffix
// icdResolveProfile selects later.
void setAllForms(const char* base, int32_t value) {
    setDefault(base, value);
    setDefault((std::string(base) + "_Performance").c_str(), value);
    setDefault((std::string(base) + "_Quality").c_str(), value);
}

// Builds the table during static initialization. It has to stand below g_rowNames and the source
// arrays, since objects of one translation unit are initialized in order of definition and the
// builder assigns to those strings.
const bool g_tableBuilt = (icdResetOptionTable(), true);

// Copies with truncation; key paths past the buffer cannot name a real key anyway.
void copyPath(char* out, size_t outBytes, const std::string& text) {
    // One byte is kept for the terminator, so outBytes must be at least 1; with 0 the subtraction
    // would wrap around.
    size_t n = std::min(text.size(), outBytes - 1);
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

bool openKey(const char* path, HKEY* key) {
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, key) == ERROR_SUCCESS;
}

}  // namespace

// Has no initializer, so it is zero-filled before any dynamic initialization and the rows written
// by g_tableBuilt above are not overwritten afterwards.
DriverOptionRow icdDriverOptionTable[kDriverOptionRows];

// Rebuilds the rows in a fixed order and puts the profile state back to its starting values. The
// named rows together may take at most 180 places, because the last one belongs to DRM_flags.
void icdResetOptionTable() {
    size_t n = 0;
    auto add = [&](const char* name, int32_t value) {
        // The row keeps only a pointer, and the profiled and filler names come from temporaries,
        // so the text is first stored in g_rowNames. Another reset reassigns these strings, so
        // name pointers taken from rows should not be kept across it.
        g_rowNames[n] = name;
        icdDriverOptionTable[n] = {g_rowNames[n].c_str(), value};
        ++n;
    };
    add("OGLPerfSet", 1);
    for (int i = 0; i < 16; ++i) add((std::string(kProfiledBases[i]) + "_Performance").c_str(), kPerformanceDefaults[i]);
    for (int i = 0; i < 16; ++i) add((std::string(kProfiledBases[i]) + "_Quality").c_str(), kQualityDefaults[i]);
    for (const DriverOptionRow& row : kPlainPublic) add(row.name, row.defaultValue);
    for (const DriverOptionRow& row : kNamedPrivate) add(row.name, row.defaultValue);
    for (const FixedWord& w : kFixedWords) add(w.name, w.defaultValue);
    for (const ArrayWord& w : kArrayWords) add(w.name, w.defaultValue);
    for (const char* name : kGenerationOverrideNames) add(name, 0);
    // Fills whatever is left up to the last row but one, so the table keeps its fixed size when a
    // named row is added. Filler 3, for example, is named Rv03Qx1Zk, since 3 * 7 % 10 is 1.
    for (int filler = 0; n < kDriverOptionRows - 1; ++filler) {
        char name[24];
        std::snprintf(name, sizeof(name), "Rv%02dQx%dZk", filler, (filler * 7) % 10);
        add(name, 0);
    }
    // The default of -1 tells icdApplyContextOptions to choose the ring mode from the device's
    // ring kind.
    add("DRM_flags", -1);
    g_boardDefaultsApplied = false;
    g_perfSet = 1;
    std::strcpy(g_profileSuffix, "_Performance");
    g_deviceOverridesOff = 0;
    (void)g_tableBuilt;
}

// Returns the first exact match, or null. OGLAnisoType is added twice, as a public and as a
// private row; the public one comes first and is the one found. The result points into the live
// table, so writing through it changes the default for everyone.
DriverOptionRow* icdFindOptionRow(const char* name) {
    if (!name) return nullptr;
    for (DriverOptionRow& row : icdDriverOptionTable)
        if (row.name && std::strcmp(row.name, name) == 0) return &row;
    return nullptr;
}

// On failure out is left untouched, so callers set their own fallback before the call.
bool icdOptionDefault(const char* name, int32_t* out) {
    if (!name || !out) return false;
    DriverOptionRow* row = icdFindOptionRow(name);
    if (!row) return false;
    *out = row->defaultValue;
    return true;
}

// Looks up the name with the current suffix appended. Under the quality profile OGLFastTrilinear
// is looked up as OGLFastTrilinear_Quality and gives 0; with an empty suffix the plain row gives
// 23. A name without a row in the current form returns false.
bool icdProfiledOptionDefault(const char* name, int32_t* out) {
    if (!name) return false;
    char joined[256];
    std::snprintf(joined, sizeof(joined), "%s%s", name, g_profileSuffix);
    return icdOptionDefault(joined, out);
}

int32_t icdReadRegistryDword(const char* keyPath, const char* name, int32_t fallback) {
    HKEY key = 0;
    if (!keyPath || !name || !openKey(keyPath, &key)) return fallback;
    DWORD type = 0, value = 0, bytes = sizeof(value);
    LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &bytes);
    RegCloseKey(key);
    // A value of another type or size counts as absent, so a number stored as text yields the
    // fallback.
    if (rc != ERROR_SUCCESS || type != REG_DWORD || bytes != sizeof(value)) return fallback;
    // The bits are kept as they are, so a stored 0xFFFFFFFF comes back as -1.
    return static_cast<int32_t>(value);
}

int32_t icdReadOption(const char* keyPath, const char* name) {
    int32_t value = 0;
    icdOptionDefault(name, &value);
    return icdReadRegistryDword(keyPath, name, value);
}

void icdReadRegistryString(const char* keyPath, const char* name, char* out, const char* fallback) {
    // The fallback goes in first, so every early return below leaves a complete string in out.
    std::snprintf(out, 261, "%s", fallback ? fallback : "");
    HKEY key = 0;
    if (!keyPath || !name || !openKey(keyPath, &key)) return;
    char buffer[261];
    DWORD type = 0, bytes = sizeof(buffer);
    // A value longer than the buffer makes the query fail with ERROR_MORE_DATA, which keeps the
    // fallback rather than a cut-off text.
    LONG rc = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &bytes);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ || bytes == 0) return;
    // Registry strings are not guaranteed to end in a zero, so one is forced onto the last byte
    // returned. The bytes == 0 test above keeps this index from going below the buffer.
    buffer[std::min<DWORD>(bytes, sizeof(buffer)) - 1] = 0;
    // Copies the full 261 bytes whatever the text length, so out must really be that large.
    std::memcpy(out, buffer, sizeof(buffer));
}

// Only the presence of the value counts, not its type or content. Its existence switches the
// public options from the profiled rows to the plain ones.
bool icdHasTextureOptValue(const char* keyPath) {
    HKEY key = 0;
    if (!keyPath || !openKey(keyPath, &key)) return false;
    DWORD type = 0, bytes = 0;
    LONG rc = RegQueryValueExA(key, "OGLTextureOpt", nullptr, &type, nullptr, &bytes);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA;
}

void icdQueryDeviceKeyPath(HDC dc, char* out, size_t outBytes) {
    if (!out || outBytes == 0) return;
    // Every failure below leaves this empty string, which is the only sign of failure the caller
    // gets.
    out[0] = 0;
    AdapterVersionReply version{sizeof(AdapterVersionReply), 0};
    if (icdSendPrivateEscape(dc, kDlAdapterGetVersion, nullptr, 0, &version, sizeof(version)) != 0) return;
    // The path is requested only from an adapter that reports exactly the accepted version.
    if (version.version != kAdapterVersionAccepted) return;
    RegistryPathReply path{};
    path.size = sizeof(path);
    if (icdSendPrivateEscape(dc, kDlAdapterGetRegistryPath, nullptr, 0, &path, sizeof(path)) != 0) return;
    // The reply is filled from outside, so its last byte is zeroed before it is read as a string.
    path.path[sizeof(path.path) - 1] = 0;
    std::snprintf(out, outBytes, "%s", path.path);
    // On Win9x the last component is cut off, so that A\B\0000 becomes A\B. A path without a
    // backslash stays whole.
    if (icdProcess().isWin9x)
        if (char* last = std::strrchr(out, '\\')) *last = 0;
}

void icdOpenGLKeyPath(HDC dc, char* out, size_t outBytes) {
    HDC device = 0;
    bool made = icdCreateDCForDC(dc, &device);
    // The screen DC stands in when no DC could be created. The two need different release calls,
    // which is why made is kept until after the query.
    if (!made) device = GetDC(0);
    char path[1284];
    icdQueryDeviceKeyPath(device, path, sizeof(path));
    if (made)
        DeleteDC(device);
    else
        ReleaseDC(0, device);
    std::snprintf(out, outBytes, "%s\\OpenGL", path);
}

// Must run before icdReadPublicOption, which depends on the switch and the suffix set here. The
// switch is read first because it decides whether the stored OGLPerfSet counts at all.
int32_t icdResolveProfile(const char* openGLKeyPath, const char* privateKeyPath) {
    g_deviceOverridesOff = icdReadOption(privateKeyPath, optname::kDeviceOverridesOff);
    int32_t perfSet = 1;
    icdOptionDefault("OGLPerfSet", &perfSet);
    if (!g_deviceOverridesOff) perfSet = icdReadRegistryDword(openGLKeyPath, "OGLPerfSet", perfSet);
    g_perfSet = perfSet;
    std::strcpy(g_profileSuffix, perfSet ? "_Performance" : "_Quality");
    // An existing OGLTextureOpt value overrides the profile choice by emptying the suffix. This
    // happens even when the override switch is on.
    if (icdHasTextureOptValue(openGLKeyPath)) g_profileSuffix[0] = 0;
    return g_deviceOverridesOff;
}

// Returns the live buffer, so the text changes with the next icdResolveProfile or table reset.
const char* icdProfileSuffix() { return g_profileSuffix; }

// The profile affects only the default; the registry value is always looked up under the plain
// name. With the quality profile OGLWaitVerticalSync defaults to 1, but a stored
// OGLWaitVerticalSync of 0 still wins unless the override switch is on.
int32_t icdReadPublicOption(const char* openGLKeyPath, const char* name) {
    struct Fallback {
        const char* name;
        int32_t value;
    };
    // Defaults for names without a row in the current form. OGLTextureOpt has no suffixed rows, so
    // while a profile is active its 1 comes from here; names that are not listed get 0.
    static constexpr Fallback kNoRow[] = {
        {"OGLSubPixelPrecision", 4}, {"OGLEnableTextureCompression", 1},
        {"OGLConvertTextures32To16", 1}, {"OGLTextureOpt", 1},
    };
    int32_t v = 0;
    if (!icdProfiledOptionDefault(name, &v)) {
        v = 0;
        for (const Fallback& f : kNoRow)
            if (std::strcmp(f.name, name) == 0) v = f.value;
    }
    if (!g_deviceOverridesOff) v = icdReadRegistryDword(openGLKeyPath, name, v);
    return v;
}

void icdApplyCapabilityDefaults(const AdapterDescription* d) {
    if (!d || !d->serviceCapable) return;
    setAllForms("OGLEnableSharedBackZ", 1);
    // Changed together with the public option on the next line: icdKvlQD answers from this private
    // row, while new contexts derive their default from OGLConvertTextures32To16.
    setDefault(optname::kKeepTextures32, 1);
    setAllForms("OGLConvertTextures32To16", 0);
    setDefault(optname::kDepthMode16, 3);
    setDefault(optname::kDepthMode32, 3);
    setDefault(optname::kTextureAgp, 0);
    setAllForms("OGLEnableKTXBufferRegion", 1);
}

// Expects a non-null description, which icdApplyBoardDefaults has already checked.
void icdApplyFamily1Defaults(const AdapterDescription* d) {
    setDefault(optname::kAlphaDither, 0);
    setDefault("Ve4Emt9Kd", 0);
    // Both conditions must hold: board 0x4C45 with boardValue 1 loses the three AGP defaults, the
    // same board with boardValue 0 keeps them.
    if (listed(kGen1AgpOffBoards, d->deviceIdentity) && d->boardValue == 1) {
        setDefault("Et3Ema8Ko", 0);
        setDefault(optname::kTextureAgp, 0);
        setDefault(optname::kVideoMemAgp, 0);
        setDefault(optname::kBufferAgp, 0);
    }
    if (listed(kGen1NoHwVertexBoards, d->deviceIdentity)) {
        setDefault("Et3Ema8Ko", 0);
        setDefault(optname::kHwVertexPath, 0);
    }
    setDefault("Gv3Vla4Nm", 0);
    setDefault("Gv3Vlb8Wq", 0);
}

void icdApplyFamily2Defaults(const AdapterDescription* d) {
    setDefault("Gv3Vla4Nm", 0);
    setDefault("Gv3Vlb8Wq", 0);
    // Changes the plain row, the only form this option has in the public tables, so no profile can
    // hide the new default.
    if (!listed(kGen2NoCurvexBoards, d->deviceIdentity)) setDefault("OGLCurvexMode", 1);
}

// Adjusts the shared defaults once per table build. A null description returns before the flag is
// set, so a later call with a real one still takes effect.
void icdApplyBoardDefaults(const AdapterDescription* d) {
    if (!d) return;
    IcdDriverLock lock;
    // Tested under the lock, so two threads cannot both find the flag clear and adjust the rows
    // twice.
    if (g_boardDefaultsApplied) return;
    icdApplyCapabilityDefaults(d);
    if (icdProcess().osClass == 16) setDefault(optname::kSkipSwap, 1);
    if (d->generation == 1) icdApplyFamily1Defaults(d);
    if (d->generation == 2) icdApplyFamily2Defaults(d);
    g_boardDefaultsApplied = true;
}

bool icdBoardDefaultsApplied() { return g_boardDefaultsApplied; }

// Works from general to specific: key paths, profile, the plain word tables, then the words
// derived from public options or from each other. A private value normally wins over the public
// option, which only supplies its fallback.
void icdApplyContextOptions(const ContextOptionSource& source, ContextKeyPaths* paths, ContextOptions* w) {
    // Step 1: the key paths, from a DC on the display that shows the window.
    HDC dc = 0;
    bool made = source.window ? icdCreateDCForWindow(source.window, &dc) : icdCreateDCForDC(source.dc, &dc);
    if (!made) dc = GetDC(0);
    char device[1284];
    icdQueryDeviceKeyPath(dc, device, sizeof(device));
    if (made)
        DeleteDC(dc);
    else
        ReleaseDC(0, dc);
    // The private path is built from the already truncated OpenGL path, so the two keep the same
    // prefix.
    copyPath(paths->openGLKeyPath, sizeof(paths->openGLKeyPath), std::string(device) + "\\OpenGL");
    copyPath(paths->privateKeyPath, sizeof(paths->privateKeyPath), std::string(paths->openGLKeyPath) + "\\Private");
    const char* gl = paths->openGLKeyPath;
    const char* priv = paths->privateKeyPath;

    // Sets the switch and suffix that every pub call below relies on.
    icdResolveProfile(gl, priv);
    auto pub = [&](const char* name) { return icdReadPublicOption(gl, name); };
    auto privDword = [&](const char* name, int32_t fallback) { return icdReadRegistryDword(priv, name, fallback); };

    // These loops must come before the adjustments further down, which read fastPathsOff and clear
    // words filled here; run later, they would write the cleared words back.
    for (const FixedWord& f : kFixedWords) w->*(f.word) = icdReadOption(priv, f.name);
    for (const ArrayWord& a : kArrayWords) *a.at(w) = icdReadOption(priv, a.name);

    // The fallback comes from the public option rather than the private table row: a public value
    // of 4 gives 1, any other gives 0.
    w->subPixelPrecision = privDword(optname::kSubPixelPrecision, pub("OGLSubPixelPrecision") == 4 ? 1 : 0);
    w->dualChipAllowed = privDword(optname::kDualChipAllowed, pub("OGLDisableDualChipMode") == 0 ? 1 : 0);
    w->optTextureCompression = privDword(optname::kTextureCompression, pub("OGLEnableTextureCompression"));
    w->bufferRegionsEnabled = privDword(optname::kBufferRegions, pub("OGLEnableKTXBufferRegion"));
    w->noDitherWhenBlending = privDword(optname::kNoDitherBlending, pub("OGLDisableDitherWhenAlphaBlending"));

    const bool textureOpt = icdHasTextureOptValue(gl);
    // For these boards the level ends up 0 even if a private value asks for more.
    const bool noFastTrilinear = listed(kNoFastTrilinearBoards, source.deviceIdentity);
    int32_t compressDefault = 1, compressAlphaDefault = 0;
    if (textureOpt) {
        int32_t m = pub("OGLTextureOpt");
        int32_t keepDefault = 0, trilinearDefault = 23;
        // Mode 0 keeps 32-bit textures and turns fast trilinear and auto-compression off by
        // default. Modes 2 and 3 raise the compression default to that number, and 3 also turns on
        // the alpha variant. Any other mode keeps the starting values 0, 23, 1 and 0.
        if (m == 0) {
            keepDefault = 1;
            trilinearDefault = 0;
            compressDefault = 0;
        } else if (m == 2) {
            compressDefault = 2;
        } else if (m == 3) {
            compressDefault = 3;
            compressAlphaDefault = 1;
        }
        w->keepTextures32 = privDword(optname::kKeepTextures32, keepDefault);
        int32_t t = privDword(optname::kFastTrilinear, trilinearDefault);
        // The level is held within 0 to 31, so a stored 40 becomes 31 and a stored -5 becomes 0.
        w->fastTrilinearLevel = noFastTrilinear ? 0 : std::clamp(t, 0, 31);
        w->alphaDither = privDword(optname::kAlphaDither, pub("OGLAlphaDitherMethod") == 0 ? 1 : 0);
        w->optCurvexMode = pub("OGLCurvexMode");
    } else {
        // Without OGLTextureOpt the profile decides: the performance default of 1 gives 0 here,
        // the quality default of 0 gives 1.
        w->keepTextures32 = privDword(optname::kKeepTextures32, pub("OGLConvertTextures32To16") == 0 ? 1 : 0);
        int32_t t = std::clamp(privDword(optname::kFastTrilinear, pub("OGLFastTrilinear")), 0, 31);
        w->fastTrilinearLevel = noFastTrilinear ? 0 : t;
        // Takes its default from the private row, so the 0 set for generation 1 boards applies
        // here but not in the branch above.
        w->alphaDither = icdReadOption(priv, optname::kAlphaDither);
        // Read from the OpenGL key even when public overrides are off.
        w->optCurvexMode = icdReadOption(gl, "OGLCurvexMode");
    }

    // Level-of-detail bias: a factor by index, its text replaceable.
    static constexpr double kTextureOptFactors[] = {1.0, 1.26, 1.59, 2.0};
    static constexpr double kClassicFactors[] = {0.5, 0.71, 1.0, 1.19, 1.41, 1.68, 2.0};
    int32_t i = pub("OGLLODBias");
    // The two tables treat a bad index differently. With OGLTextureOpt present, 9 falls back to
    // entry 0, a factor of 1.0; otherwise 9 is clamped to entry 6, a factor of 2.0.
    double factor = textureOpt ? kTextureOptFactors[(i >= 0 && i <= 3) ? i : 0] : kClassicFactors[std::clamp(i, 0, 6)];
    char text[32], chosen[261];
    std::snprintf(text, sizeof(text), "%.2f", factor);
    // The factor travels as text because its private replacement is a string value. Two decimals
    // are enough to print every table entry exactly.
    icdReadRegistryString(priv, optname::kLodBiasText, chosen, text);
    double parsed = std::atof(chosen);
    // The bias is the base-2 logarithm of the factor: 2.0 gives 1, 1.0 gives 0 and 0.5 gives -1.
    // Text that is not a number parses as 0, and the test turns it and negative factors into no
    // bias, since their logarithm is not finite.
    w->lodBias = parsed > 0 ? static_cast<float>(std::log2(parsed)) : 0.0f;

    // Overrules even an explicit private value for the hardware vertex path.
    if (w->fastPathsOff) w->hwVertexPathEnabled = 0;

    // One public number feeds two words: 4 gives enabled 1 and a maximum of 4.0, 0 gives 0 for
    // both. Each private value replaces only its own word.
    int32_t g = pub("OGLMaxAnisotropy");
    w->anisotropyEnabled = privDword(optname::kAnisotropyEnabled, g != 0 ? 1 : 0);
    w->maxAnisotropy = static_cast<float>(privDword(optname::kMaxAnisotropy, g));
    int32_t k = pub("OGLAnisoType");
    // Only the fallback is reduced to 0 or 1; a stored private value is taken as it is.
    w->anisoType = privDword("OGLAnisoType", k != 0 ? 1 : 0);

    // Clears the three emission words whose built-in default is 1; emissionTrio[1] keeps the value
    // read earlier.
    if (icdReadOption(priv, optname::kEmissionOff)) {
        w->emissionTrio[0] = 0;
        w->emissionTrio[2] = 0;
        w->vertexEmissionWord = 0;
    }

    // The compression defaults are those chosen by the OGLTextureOpt mode above, or 1 and 0 when
    // that value does not exist.
    w->textureAutoCompress = privDword(optname::kTextureAutoCompress, compressDefault);
    w->textureAutoCompressAlpha = privDword(optname::kTextureAutoCompressAlpha, compressAlphaDefault);
    w->textureHostMemory = privDword(optname::kTextureHostMemory, 0);
    w->textureLevelAverages = privDword(optname::kTextureLevelAverages, 0);

    int32_t ring = icdReadOption(priv, "DRM_flags");
    // Without a device, or with bit 0 of areasRegistered clear, the mode is 0 whatever the
    // registry says. This must precede the -1 test, which reads through the device pointer.
    if (!source.device || !(source.device->areasRegistered & 1)) ring = 0;
    // Only the automatic setting looks at the hardware: the two listed ring kinds give 3 and the
    // rest give 0. An explicit value is used unchanged.
    if (ring == -1) {
        uint32_t kind = source.device->caps.ringKind;
        ring = (kind == 0x98000128 || kind == 0x98000256) ? 3 : 0;
    }
    w->ringMode = ring;
}

namespace {

// kvlQD/kvlQDS step 1-3: the per-board adjustment before the first answer.
void ensureBoardDefaults() {
    // icdApplyBoardDefaults takes the same lock again further down, so it has to be reentrant for
    // the owning thread.
    IcdDriverLock lock;
    // A thread without an owner id must not adjust the shared table unlocked.
    if (!lock.held() || g_boardDefaultsApplied) return;
    HDC dc = 0;
    if (!icdCreateDCForWindow(0, &dc)) return;
    AdapterDescription description{};
    // If the DC or the adapter query fails, the flag stays clear and the next option query tries
    // again.
    if (icdQueryAdapterInfo(dc, &description)) icdApplyBoardDefaults(&description);
    DeleteDC(dc);
}

struct StringOption {
    const char* name;
    const char* text;
};
const StringOption kStringOptions[] = {
    {optname::kLodBiasText, "1.00"},
    {optname::kPacketFile, "C:\\packet.txt"},
    {optname::kThirdText, ""},
};

}  // namespace

// Answers with the table default after the board adjustment; registry values are not consulted.
// Returns 1 on success and 0 with out untouched otherwise. A default of -1 arrives as 0xFFFFFFFF.
uint32_t icdKvlQD(const char* name, DWORD* out) {
    ensureBoardDefaults();
    if (!name || !out) return 0;
    DriverOptionRow* row = icdFindOptionRow(name);
    if (!row) return 0;
    *out = static_cast<DWORD>(row->defaultValue);
    return 1;
}

uint32_t icdKvlQDS(const char* name, char* out) {
    ensureBoardDefaults();
    if (!name || !out) return 0;
    for (const StringOption& s : kStringOptions) {
        if (std::strcmp(s.name, name) == 0) {
            // No buffer size is passed in, so the caller must provide room for the text and its
            // terminator; the longest one here takes 14 bytes.
            std::memcpy(out, s.text, std::strlen(s.text) + 1);
            return 1;
        }
    }
    return 0;
}
