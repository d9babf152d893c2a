// Driver options: the option table with its defaults, the registry rules by
// which a value is found (profiles, the override switch, public and private
// values), the per-board adjustment of defaults and the option words that
// every new GLContext receives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/types.h"

struct AdapterDescription;
struct DeviceRecord;

struct DriverOptionRow {
    const char* name;
    int32_t defaultValue;
};
constexpr size_t kDriverOptionRows = 181;
extern DriverOptionRow icdDriverOptionTable[kDriverOptionRows];

// Private value names of the option words (opaque names of our choosing).
namespace optname {
extern const char* const kDeviceOverridesOff;
extern const char* const kNullSubmission;
extern const char* const kFastPathsOff;
extern const char* const kFastPathsOffForced;
extern const char* const kHwVertexPath;
extern const char* const kSubPixelPrecision;
extern const char* const kDualChipAllowed;
extern const char* const kTextureCompression;
extern const char* const kMultitexture;
extern const char* const kPointParameters;
extern const char* const kFragmentProgram;
extern const char* const kKeepTextures32;
extern const char* const kFastTrilinear;
extern const char* const kAlphaDither;
extern const char* const kBufferRegions;
extern const char* const kNoDitherBlending;
extern const char* const kAnisotropyEnabled;
extern const char* const kMaxAnisotropy;
extern const char* const kTextureAutoCompress;
extern const char* const kTextureAutoCompressAlpha;
extern const char* const kTextureHostMemory;
extern const char* const kTextureLevelAverages;
extern const char* const kDeferredStream;
extern const char* const kDeferredStreamDiscard;
extern const char* const kVideoMemAgp;
extern const char* const kVideoMemLocal;
extern const char* const kBufferAgp;
extern const char* const kBufferLocal;
extern const char* const kTextureLocal;
extern const char* const kTextureAgp;
extern const char* const kCpuMmx;
extern const char* const kCpuSse;
extern const char* const kCpuSse2;
extern const char* const kCpu3DNow;
extern const char* const kPostSubmitWait;
extern const char* const kEmissionOff;   // step 10's further switch
extern const char* const kLodBiasText;   // private string options
extern const char* const kPacketFile;
extern const char* const kThirdText;
extern const char* const kSkipSwap;
extern const char* const kDepthMode16;
extern const char* const kDepthMode32;
extern const char* const kForcedDepth;  // depth bits of every format; other values leave the depth mode to decide
extern const char* const kSwapOffA;  // per-drawable private values
extern const char* const kMaxPendingSwaps;
extern const char* const kThrottleSleep;
extern const char* const kSwapOffB;
extern const char* const kWaitVSync;
extern const char* const kAllowFlip;
extern const char* const kOffscreenFront;
extern const char* const kBackEndTuning[10];  // per-drawable, read by the back ends only
}  // namespace optname

// The context option words, in the order the context keeps them.
struct ContextOptions {
    int32_t deviceOverridesOff;
    int32_t nullSubmission;
    int32_t fastPathsOff;
    int32_t fastPathsOffForced;
    int32_t emissionWord;
    int32_t renderPathWord;
    int32_t clearOption;
    int32_t textureLocalAllowed;
    int32_t textureAgpAllowed;
    int32_t subPixelPrecision;
    int32_t cpuMmxAllowed;
    int32_t cpuSseAllowed;
    int32_t cpuSse2Allowed;
    int32_t cpu3DNowAllowed;
    int32_t hwVertexPathEnabled;
    int32_t videoMemAgpAllowed;
    int32_t videoMemLocalAllowed;
    int32_t bufferAgpAllowed;
    int32_t bufferLocalAllowed;
    int32_t textureRegisterPair[2];
    int32_t gen12InitPair[2];
    int32_t textureImageWord;
    int32_t optPointParameters;
    int32_t emissionTrio[3];
    int32_t alphaDither;
    int32_t derivedStateOptionA;
    int32_t derivedStateOptionB;
    int32_t gen2FogWord;
    int32_t gen3InitWord;
    int32_t microcodeWord;
    int32_t optFragmentProgram;
    int32_t renderPathInitPair[2];
    int32_t keepTextures32;
    int32_t optMultitexture;
    int32_t optTextureCompression;
    int32_t anisotropyEnabled;
    float maxAnisotropy;
    int32_t anisoType;
    int32_t emissionPair[2];
    int32_t postSubmitWait;
    int32_t bufferRegionsEnabled;
    int32_t noDitherWhenBlending;
    float lodBias;
    int32_t fastTrilinearLevel;
    int32_t vertexEmissionWord;
    int32_t dualChipAllowed;
    int32_t fragmentWord;
    int32_t vertexShaderOptionA;
    int32_t vertexShaderOptionB;
    int32_t vertexShaderOptionC;
    int32_t lateEmissionWord;
    int32_t gen2InitWord;
    int32_t textureAutoCompress;
    int32_t textureAutoCompressAlpha;
    int32_t gen3ValidationWords[2];
    int32_t optCurvexMode;
    int32_t ringMode;
    int32_t textureHostMemory;     // texels stay in host memory, never booked in video memory
    int32_t textureLevelAverages;  // each level's average colour is computed
    int32_t deferredStream;         // 0: a depth range of (1, 1) never sets commands aside
    int32_t deferredStreamDiscard;  // set-aside commands are dropped instead of appended
};

// What icdApplyContextOptions needs to know of the context being built.
struct ContextOptionSource {
    HWND window;                  // the creating record's window, 0 when none
    HDC dc;                       // the creating record's DC
    const DeviceRecord* device;   // the context's open device (areasRegistered, caps word 9)
    uint32_t deviceIdentity;
};

struct ContextKeyPaths {
    char openGLKeyPath[260];
    char privateKeyPath[260];
};

bool icdOptionDefault(const char* name, int32_t* out);
bool icdProfiledOptionDefault(const char* name, int32_t* out);
DriverOptionRow* icdFindOptionRow(const char* name);
// Table default (0 when none), replaced by a REG_DWORD under HKLM\keyPath.
int32_t icdReadOption(const char* keyPath, const char* name);
int32_t icdReadRegistryDword(const char* keyPath, const char* name, int32_t fallback);
// out holds 261 bytes; the default text, replaced by a REG_SZ that fits.
void icdReadRegistryString(const char* keyPath, const char* name, char* out, const char* fallback);
bool icdHasTextureOptValue(const char* keyPath);
void icdQueryDeviceKeyPath(HDC dc, char* out, size_t outBytes);
void icdOpenGLKeyPath(HDC dc, char* out, size_t outBytes);

// Profile and override: sets deviceOverridesOff, perfSet and profileSuffix.
int32_t icdResolveProfile(const char* openGLKeyPath, const char* privateKeyPath);
const char* icdProfileSuffix();
// Reading a public option with the profile rules (the override switch as resolved last).
int32_t icdReadPublicOption(const char* openGLKeyPath, const char* name);

void icdApplyCapabilityDefaults(const AdapterDescription* description);
void icdApplyFamily1Defaults(const AdapterDescription* description);
void icdApplyFamily2Defaults(const AdapterDescription* description);
void icdApplyBoardDefaults(const AdapterDescription* description);
bool icdBoardDefaultsApplied();
// Tests: the table back to its built-in defaults and the adjustment not yet run.
void icdResetOptionTable();

// Fills the key paths and option words of a new context (under the DriverLock).
void icdApplyContextOptions(const ContextOptionSource& source, ContextKeyPaths* paths,
                            ContextOptions* words);

// Bodies of the option exports.
uint32_t icdKvlQD(const char* name, DWORD* out);
uint32_t icdKvlQDS(const char* name, char* out);
