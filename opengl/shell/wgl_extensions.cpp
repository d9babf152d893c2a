#include "opengl/shell/wgl_extensions.h"

#include <cstddef>
#include <cstring>
#include <iterator>
#include <utility>

#include "include/gl_icd.h"
#include "include/gl_kvl.h"
#include "opengl/shell/adapter.h"
#include "opengl/shell/attach.h"
#include "opengl/shell/glcontext.h"
#include "opengl/shell/icd_entry.h"
#include "opengl/shell/memory.h"
#include "opengl/shell/monitors.h"
#include "opengl/shell/pixel_format.h"
#include "platform/core/win32.h"
#include "platform/opengl32/opengl32.h"
#include "platform/user/dib.h"
#include "platform/user/gdi.h"

namespace {

enum class WglGate : uint8_t { Always, Gen3, NotNt4 };

struct WglName {
    const char* name;
    WglGate gate;
};

constexpr WglName kWglNames[] = {
    {"WGL_ARB_extensions_string", WglGate::Always}, {"WGL_ARB_make_current_read", WglGate::Always},
    {"WGL_ARB_multisample", WglGate::Gen3},         {"WGL_ARB_pbuffer", WglGate::NotNt4},
    {"WGL_ARB_render_texture", WglGate::NotNt4},    {"WGL_ARB_pixel_format", WglGate::Always},
    {"WGL_EXT_extensions_string", WglGate::Always}, {"WGL_EXT_swap_control", WglGate::Always},
};

// Key: format class of the display driver's answer.
constexpr DesktopFormat kDesktopClasses[] = {
    {0, 0, 0, 0, 0},
    {8, 0, 0, 0, 0},
    {16, 0x7C00, 0x3E0, 0x1F, 0x8000},
    {16, 0xF800, 0x7E0, 0x1F, 0},
    {24, 0xFF0000, 0xFF00, 0xFF, 0},
    {32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
};

// The header and 260 colour-table entries: room for any bitmap's table.
constexpr size_t kBitmapInfoBytes = 1080;

// A bitmap's format as the desktop's: the masks of a BI_BITFIELDS bitmap,
// else the usual layout of its depth; palette depths have none. No alpha.
DesktopFormat FromBitmapInfo(const uint8_t* buffer) {
    BITMAPINFOHEADER h;
    std::memcpy(&h, buffer, sizeof h);
    uint32_t masks[3];
    std::memcpy(masks, buffer + sizeof h, sizeof masks);
    constexpr uint32_t k555[3] = {0x7C00, 0x3E0, 0x1F};
    constexpr uint32_t k888[3] = {0xFF0000, 0xFF00, 0xFF};
    const bool bitfields = h.biCompression == BI_BITFIELDS;
    const uint32_t* rgb = nullptr;
    switch (h.biBitCount) {
    case 16: rgb = bitfields ? masks : k555; break;
    case 24: rgb = k888; break;
    case 32: rgb = bitfields ? masks : k888; break;
    default: break;
    }
    DesktopFormat format{h.biBitCount, 0, 0, 0, 0};
    if (rgb) {
        format.redMask = rgb[0];
        format.greenMask = rgb[1];
        format.blueMask = rgb[2];
    }
    return format;
}

// What a 1 x 1 bitmap compatible with the display that shows the DC's window
// reads as; 0 bits when no DC could be opened on that display.
DesktopFormat DesktopFormatOfBitmap(HDC dc) {
    HDC display = 0;
    if (!icdCreateDCForDC(dc, &display)) return DesktopFormat{};
    HBITMAP bitmap = CreateCompatibleBitmap(display, 1, 1);
    alignas(4) uint8_t buffer[kBitmapInfoBytes] = {};
    reinterpret_cast<BITMAPINFOHEADER*>(buffer)->biSize = sizeof(BITMAPINFOHEADER);
    // The first read gives the format, the second (with that header) its masks.
    GetDIBits(display, bitmap, 0, 1, nullptr, reinterpret_cast<BITMAPINFO*>(buffer), DIB_RGB_COLORS);
    GetDIBits(display, bitmap, 0, 1, nullptr, reinterpret_cast<BITMAPINFO*>(buffer), DIB_RGB_COLORS);
    const DesktopFormat format = FromBitmapInfo(buffer);
    DeleteObject(bitmap);
    DeleteDC(display);
    return format;
}

}  // namespace

void icdBuildWglExtensionString(GLContext* context) {
    char* out = context->wglExtensionString;
    size_t length = 0;
    out[0] = '\0';
    const int32_t generation = context->drawable ? context->drawable->adapter.generation
                                                 : static_cast<int32_t>(context->generation);
    for (const WglName& n : kWglNames) {
        if (n.gate == WglGate::Gen3 && generation != 3) continue;
        if (n.gate == WglGate::NotNt4 && icdProcess().osClass == 16) continue;
        size_t len = std::strlen(n.name);
        if (length + len + 2 >= kWglExtensionStringBytes) continue;
        std::memcpy(out + length, n.name, len);
        length += len;
        out[length++] = ' ';
        out[length] = '\0';
    }
}

DesktopFormat icdQueryDesktopFormat(HDC dc) {
    uint32_t formatClass = 0;
    if (!icdEscDesktopFormatClass(dc, &formatClass)) return DesktopFormatOfBitmap(dc);
    if (formatClass >= std::size(kDesktopClasses)) return DesktopFormat{};
    return kDesktopClasses[formatClass];
}

const char* icdWglGetExtensionsStringEXT() {
    // A thread without a context (or one from before the load) answers from
    // the no-context record, which has no drawable: the string every
    // adapter offers.
    GLContext* context = gcCurrentContext();
    if (!context) context = icdProcess().noContextRecord;
    if (!context) return nullptr;
    if (!context->wglExtensionString[0]) icdBuildWglExtensionString(context);
    return context->wglExtensionString;
}

const char* icdWglGetExtensionsStringARB(HDC dc) {
    if (GetObjectType(dc) != OBJ_DC) return nullptr;
    return icdWglGetExtensionsStringEXT();
}

namespace {

// What an attribute reads: the format's descriptor with its sample count, and
// the layer plane's descriptor.
struct FormatView {
    PixelFormatDescriptor pfd;
    uint32_t samples;
    LayerPlaneDescriptor lpd;
};

// The description an attribute reads. A query skips the attributes of a
// description it could not get; `Fixed` ones read neither.
enum class Source : uint8_t { Format, Layer, Fixed };
// How choosing matches a requested value: equal (score + 1); at least (+ 2
// when equal, + 1 above); equal on every overlay and underlay plane (+ 1 for a
// format without any); `Unmatchable` fails the whole call.
enum class Match : uint8_t { Unmatchable, Exact, AtLeast, EveryLayer };

struct AttributeRow {
    int attribute;
    Source source;
    Match match;
    int32_t (*value)(const FormatView& f);
};

template <uint32_t Bit>
int32_t FormatFlag(const FormatView& f) {
    return (f.pfd.dwFlags & Bit) ? 1 : 0;
}
template <uint32_t Bit>
int32_t LayerFlag(const FormatView& f) {
    return (f.lpd.dwFlags & Bit) ? 1 : 0;
}
template <size_t Offset>
int32_t FormatByte(const FormatView& f) {
    return reinterpret_cast<const uint8_t*>(&f.pfd)[Offset];
}
template <unsigned Shift>
int32_t TransparentByte(const FormatView& f) {
    return static_cast<int32_t>((f.lpd.crTransparent >> Shift) & 0xFF);
}
template <int32_t N>
int32_t Constant(const FormatView&) {
    return N;
}

// Counted on the first display, whatever DC the caller asked about.
int32_t FormatCount(const FormatView&) {
    HDC dc = icdOpenFirstDisplayDC();
    PixelFormatDescriptor pfd{};
    const int32_t count = dc ? DescribePixelFormat(dc, 1, sizeof pfd, &pfd) : 0;
    if (dc) DeleteDC(dc);
    return count;
}
int32_t Acceleration(const FormatView& f) {
    if (!(f.pfd.dwFlags & PFD_GENERIC_FORMAT)) return WGL_FULL_ACCELERATION_ARB;
    return (f.pfd.dwFlags & PFD_GENERIC_ACCELERATED) ? WGL_GENERIC_ACCELERATION_ARB : WGL_NO_ACCELERATION_ARB;
}
int32_t SwapMethod(const FormatView& f) {
    if (f.pfd.dwFlags & PFD_SWAP_COPY) return WGL_SWAP_COPY_ARB;
    return (f.pfd.dwFlags & PFD_SWAP_EXCHANGE) ? WGL_SWAP_EXCHANGE_ARB : WGL_SWAP_UNDEFINED_ARB;
}
int32_t Overlays(const FormatView& f) { return f.pfd.bReserved & 0xF; }
int32_t Underlays(const FormatView& f) { return f.pfd.bReserved >> 4; }
int32_t PixelType(const FormatView& f) {
    switch (f.pfd.iPixelType) {
    case PFD_TYPE_RGBA: return WGL_TYPE_RGBA_ARB;
    case PFD_TYPE_COLORINDEX: return WGL_TYPE_COLORINDEX_ARB;
    default: return 0;
    }
}
int32_t PbufferCapable(const FormatView& f) {
    return (f.pfd.dwFlags & PFD_SUPPORT_OPENGL) && !(f.pfd.dwFlags & PFD_GENERIC_FORMAT) ? 1 : 0;
}
int32_t RgbaTexture(const FormatView& f) { return PbufferCapable(f) && f.pfd.cAlphaBits ? 1 : 0; }
int32_t TextureFormat(const FormatView& f) { return f.pfd.cAlphaBits ? WGL_TEXTURE_RGBA_ARB : WGL_TEXTURE_RGB_ARB; }
int32_t SampleBuffers(const FormatView& f) { return f.samples > 0 ? 1 : 0; }
int32_t Samples(const FormatView& f) { return static_cast<int32_t>(f.samples); }
int32_t TransparentIndex(const FormatView& f) { return static_cast<int32_t>(f.lpd.crTransparent); }

#define HLX_PFD_BYTE(field) &FormatByte<offsetof(PixelFormatDescriptor, field)>

// Key: the attribute. Every attribute not listed has no value.
constexpr AttributeRow kAttributes[] = {
    {WGL_NUMBER_PIXEL_FORMATS_ARB, Source::Fixed, Match::Unmatchable, &FormatCount},
    {WGL_DRAW_TO_WINDOW_ARB, Source::Format, Match::Exact, &FormatFlag<PFD_DRAW_TO_WINDOW>},
    {WGL_DRAW_TO_BITMAP_ARB, Source::Format, Match::Exact, &FormatFlag<PFD_DRAW_TO_BITMAP>},
    {WGL_ACCELERATION_ARB, Source::Format, Match::Exact, &Acceleration},
    {WGL_NEED_PALETTE_ARB, Source::Format, Match::Exact, &FormatFlag<PFD_NEED_PALETTE>},
    {WGL_NEED_SYSTEM_PALETTE_ARB, Source::Format, Match::Exact, &FormatFlag<PFD_NEED_SYSTEM_PALETTE>},
    {WGL_SWAP_LAYER_BUFFERS_ARB, Source::Format, Match::Exact, &FormatFlag<PFD_SWAP_LAYER_BUFFERS>},
    {WGL_SWAP_METHOD_ARB, Source::Format, Match::Exact, &SwapMethod},
    {WGL_NUMBER_OVERLAYS_ARB, Source::Format, Match::AtLeast, &Overlays},
    {WGL_NUMBER_UNDERLAYS_ARB, Source::Format, Match::AtLeast, &Underlays},
    {WGL_TRANSPARENT_ARB, Source::Layer, Match::Unmatchable, &LayerFlag<LPD_TRANSPARENT>},
    {WGL_SHARE_DEPTH_ARB, Source::Layer, Match::EveryLayer, &LayerFlag<LPD_SHARE_DEPTH>},
    {WGL_SHARE_STENCIL_ARB, Source::Layer, Match::EveryLayer, &LayerFlag<LPD_SHARE_STENCIL>},
    {WGL_SHARE_ACCUM_ARB, Source::Layer, Match::EveryLayer, &LayerFlag<LPD_SHARE_ACCUM>},
    {WGL_SUPPORT_GDI_ARB, Source::Format, Match::Exact, &FormatFlag<PFD_SUPPORT_GDI>},
    {WGL_SUPPORT_OPENGL_ARB, Source::Format, Match::Exact, &FormatFlag<PFD_SUPPORT_OPENGL>},
    {WGL_DOUBLE_BUFFER_ARB, Source::Format, Match::Exact, &FormatFlag<PFD_DOUBLEBUFFER>},
    {WGL_STEREO_ARB, Source::Format, Match::Exact, &FormatFlag<PFD_STEREO>},
    {WGL_PIXEL_TYPE_ARB, Source::Format, Match::Exact, &PixelType},
    {WGL_COLOR_BITS_ARB, Source::Format, Match::AtLeast, HLX_PFD_BYTE(cColorBits)},
    {WGL_RED_BITS_ARB, Source::Format, Match::AtLeast, HLX_PFD_BYTE(cRedBits)},
    {WGL_RED_SHIFT_ARB, Source::Format, Match::Unmatchable, HLX_PFD_BYTE(cRedShift)},
    {WGL_GREEN_BITS_ARB, Source::Format, Match::AtLeast, HLX_PFD_BYTE(cGreenBits)},
    {WGL_GREEN_SHIFT_ARB, Source::Format, Match::Unmatchable, HLX_PFD_BYTE(cGreenShift)},
    {WGL_BLUE_BITS_ARB, Source::Format, Match::AtLeast, HLX_PFD_BYTE(cBlueBits)},
    {WGL_BLUE_SHIFT_ARB, Source::Format, Match::Unmatchable, HLX_PFD_BYTE(cBlueShift)},
    {WGL_ALPHA_BITS_ARB, Source::Format, Match::AtLeast, HLX_PFD_BYTE(cAlphaBits)},
    {WGL_ALPHA_SHIFT_ARB, Source::Format, Match::Unmatchable, HLX_PFD_BYTE(cAlphaShift)},
    {WGL_ACCUM_BITS_ARB, Source::Format, Match::AtLeast, HLX_PFD_BYTE(cAccumBits)},
    {WGL_ACCUM_RED_BITS_ARB, Source::Format, Match::AtLeast, HLX_PFD_BYTE(cAccumRedBits)},
    {WGL_ACCUM_GREEN_BITS_ARB, Source::Format, Match::AtLeast, HLX_PFD_BYTE(cAccumGreenBits)},
    {WGL_ACCUM_BLUE_BITS_ARB, Source::Format, Match::AtLeast, HLX_PFD_BYTE(cAccumBlueBits)},
    {WGL_ACCUM_ALPHA_BITS_ARB, Source::Format, Match::AtLeast, HLX_PFD_BYTE(cAccumAlphaBits)},
    {WGL_DEPTH_BITS_ARB, Source::Format, Match::AtLeast, HLX_PFD_BYTE(cDepthBits)},
    {WGL_STENCIL_BITS_ARB, Source::Format, Match::AtLeast, HLX_PFD_BYTE(cStencilBits)},
    {WGL_AUX_BUFFERS_ARB, Source::Format, Match::AtLeast, HLX_PFD_BYTE(cAuxBuffers)},
    {WGL_DRAW_TO_PBUFFER_ARB, Source::Format, Match::Exact, &PbufferCapable},
    // The largest pbuffer: 2048 x 2048, the board's largest render target.
    {WGL_MAX_PBUFFER_PIXELS_ARB, Source::Fixed, Match::Unmatchable, &Constant<4194304>},
    {WGL_MAX_PBUFFER_WIDTH_ARB, Source::Fixed, Match::Unmatchable, &Constant<2048>},
    {WGL_MAX_PBUFFER_HEIGHT_ARB, Source::Fixed, Match::Unmatchable, &Constant<2048>},
    {WGL_TRANSPARENT_RED_VALUE_ARB, Source::Layer, Match::Unmatchable, &TransparentByte<0>},
    {WGL_TRANSPARENT_GREEN_VALUE_ARB, Source::Layer, Match::Unmatchable, &TransparentByte<8>},
    {WGL_TRANSPARENT_BLUE_VALUE_ARB, Source::Layer, Match::Unmatchable, &TransparentByte<16>},
    {WGL_TRANSPARENT_ALPHA_VALUE_ARB, Source::Layer, Match::Unmatchable, &TransparentByte<24>},
    {WGL_TRANSPARENT_INDEX_VALUE_ARB, Source::Layer, Match::Unmatchable, &TransparentIndex},
    {WGL_SAMPLE_BUFFERS_ARB, Source::Format, Match::AtLeast, &SampleBuffers},
    {WGL_SAMPLES_ARB, Source::Format, Match::AtLeast, &Samples},
    {WGL_BIND_TO_TEXTURE_RGB_ARB, Source::Format, Match::Exact, &PbufferCapable},
    {WGL_BIND_TO_TEXTURE_RGBA_ARB, Source::Format, Match::Exact, &RgbaTexture},
    {WGL_TEXTURE_FORMAT_ARB, Source::Format, Match::Exact, &TextureFormat},
};

#undef HLX_PFD_BYTE

const AttributeRow* FindAttribute(int attribute) {
    for (const AttributeRow& row : kAttributes)
        if (row.attribute == attribute) return &row;
    return nullptr;
}

// DescribePixelFormat with the sample count the list keeps beside it.
bool DescribeFormat(HDC dc, int pixelFormat, FormatView* f) {
    if (!DescribePixelFormat(dc, pixelFormat, sizeof f->pfd, &f->pfd)) return false;
    PixelFormatEntry extras{};
    icdPixelFormatExtras(pixelFormat, &extras);
    f->samples = extras.samples;
    return true;
}

bool DescribeLayer(HDC dc, int pixelFormat, int layerPlane, LayerPlaneDescriptor* lpd) {
    return DrvDescribeLayerPlane(dc, pixelFormat, layerPlane, sizeof *lpd, lpd) != FALSE;
}

// The entry points report by their result only: whatever error code the
// describe calls they make leave behind, the caller's stays.
class KeepLastError {
public:
    KeepLastError() : saved_(GetLastError()) {}
    ~KeepLastError() { SetLastError(saved_); }
    KeepLastError(const KeepLastError&) = delete;
    KeepLastError& operator=(const KeepLastError&) = delete;

private:
    DWORD saved_;
};

template <typename Value>
BOOL QueryAttributes(HDC dc, int pixelFormat, int layerPlane, UINT count, const int* attributes, Value* values) {
    KeepLastError keep;
    FormatView f{};
    const bool haveFormat = DescribeFormat(dc, pixelFormat, &f);
    const bool haveLayer = DescribeLayer(dc, pixelFormat, layerPlane, &f.lpd);
    if (count == 0) return TRUE;
    if (!attributes || !values) return FALSE;
    for (UINT i = 0; i < count; ++i) {
        const AttributeRow* row = FindAttribute(attributes[i]);
        if (!row) return FALSE;
        // A format that cannot be described has no values: answering TRUE
        // would pass unwritten slots off as answers. The classless
        // attributes still answer, so the count can be read with format 0.
        if (row->source == Source::Format && !haveFormat) return FALSE;
        if (row->source == Source::Layer && !haveLayer) continue;
        values[i] = static_cast<Value>(row->value(f));
    }
    return TRUE;
}

// Runs `visit` (attribute, value) on each pair of a list ended by attribute
// 0; a float list carries its attribute numbers as floats too. Null: empty.
template <typename T, typename Visit>
void ForEachPair(const T* list, Visit visit) {
    for (; list && list[0] != 0; list += 2) visit(static_cast<int>(list[0]), static_cast<int>(list[1]));
}

// A pbuffer with alpha, in either order of the pairs.
template <typename T>
bool AsksForAlphaPbuffer(const T* list) {
    bool pbuffer = false, alpha = false;
    ForEachPair(list, [&](int a, int v) {
        pbuffer |= a == WGL_DRAW_TO_PBUFFER_ARB && v != 0;
        alpha |= (a == WGL_ALPHA_BITS_ARB || a == WGL_BIND_TO_TEXTURE_RGBA_ARB) && v != 0;
    });
    return pbuffer && alpha;
}

template <typename T>
bool AsksForSampleBuffers(const T* list) {
    bool asked = false;
    ForEachPair(list, [&](int a, int v) { asked |= a == WGL_SAMPLE_BUFFERS_ARB && v != 0; });
    return asked;
}

enum class Verdict : uint8_t { Pass, Reject, Fail };

// Every overlay and underlay plane of the format must give the value.
Verdict MatchEveryLayer(HDC dc, int pixelFormat, const FormatView& f, const AttributeRow& row, int value,
                        int32_t* score) {
    const int overlays = Overlays(f), underlays = Underlays(f);
    if (overlays == 0 && underlays == 0) {
        *score += 1;
        return Verdict::Pass;
    }
    FormatView plane = f;
    // Overlay planes count up from 1, underlay planes down from -1.
    for (int i = 1; i <= overlays + underlays; ++i) {
        const int layer = i <= overlays ? i : overlays - i;
        if (!DescribeLayer(dc, pixelFormat, layer, &plane.lpd) || row.value(plane) != value) return Verdict::Reject;
    }
    return Verdict::Pass;
}

Verdict MatchPair(HDC dc, int pixelFormat, const FormatView& f, int attribute, int value, int32_t* score) {
    const AttributeRow* row = FindAttribute(attribute);
    if (!row) return Verdict::Fail;
    switch (row->match) {
    case Match::EveryLayer: return MatchEveryLayer(dc, pixelFormat, f, *row, value, score);
    case Match::Exact:
        if (row->value(f) != value) return Verdict::Reject;
        *score += 1;
        return Verdict::Pass;
    case Match::AtLeast: {
        const int32_t have = row->value(f);
        if (have < value) return Verdict::Reject;
        *score += have == value ? 2 : 1;
        return Verdict::Pass;
    }
    case Match::Unmatchable: break;
    }
    return Verdict::Fail;
}

// The integer pairs, then the float pairs; the first pair that rejects the
// format ends its matching.
Verdict MatchFormat(HDC dc, int pixelFormat, const FormatView& f, const int* ints, const float* floats,
                    int32_t* score) {
    Verdict verdict = Verdict::Pass;
    auto match = [&](int a, int v) {
        if (verdict == Verdict::Pass) verdict = MatchPair(dc, pixelFormat, f, a, v, score);
    };
    ForEachPair(ints, match);
    ForEachPair(floats, match);
    return verdict;
}

}  // namespace

BOOL icdWglGetPixelFormatAttribiv(HDC dc, int pixelFormat, int layerPlane, UINT count, const int* attributes,
                                  int* values) {
    return QueryAttributes(dc, pixelFormat, layerPlane, count, attributes, values);
}

BOOL icdWglGetPixelFormatAttribfv(HDC dc, int pixelFormat, int layerPlane, UINT count, const int* attributes,
                                  float* values) {
    return QueryAttributes(dc, pixelFormat, layerPlane, count, attributes, values);
}

BOOL icdWglChoosePixelFormat(HDC dc, const int* intAttributes, const float* floatAttributes, UINT maxFormats,
                             int* formats, UINT* formatCount) {
    KeepLastError keep;
    int n = DescribePixelFormat(dc, 1, 0, nullptr);
    // The list grows by the formats that only such requests can use.
    if (AsksForAlphaPbuffer(intAttributes) || AsksForAlphaPbuffer(floatAttributes)) {
        icdAddPbufferFormats(dc);
        n = DescribePixelFormat(dc, 1, 0, nullptr);
    }
    if (AsksForSampleBuffers(intAttributes) || AsksForSampleBuffers(floatAttributes)) {
        icdAddMultisampleFormats(dc);
        n = DescribePixelFormat(dc, 1, 0, nullptr);
    }
    if (n < 1) return FALSE;
    auto* scores = static_cast<int32_t*>(icdAlloc(static_cast<size_t>(n), sizeof(int32_t)));
    auto* found = static_cast<int*>(icdAlloc(static_cast<size_t>(n), sizeof(int)));
    if (!scores || !found) {
        icdFree(scores);
        icdFree(found);
        return FALSE;
    }
    int matched = 0;
    Verdict verdict = Verdict::Pass;
    for (int pixelFormat = 1; pixelFormat <= n && verdict != Verdict::Fail; ++pixelFormat) {
        FormatView f{};
        if (!DescribeFormat(dc, pixelFormat, &f)) break;
        int32_t score = 0;
        verdict = MatchFormat(dc, pixelFormat, f, intAttributes, floatAttributes, &score);
        if (verdict != Verdict::Pass) continue;
        found[matched] = pixelFormat;
        scores[matched++] = score;
    }
    if (verdict == Verdict::Fail) {
        icdFree(scores);
        icdFree(found);
        return FALSE;
    }
    // An exchange sort, not a stable one: formats of equal score may leave
    // the list's order.
    for (int i = 0; i < matched; ++i)
        for (int p = i + 1; p < matched; ++p)
            if (scores[p] > scores[i]) {
                std::swap(scores[p], scores[i]);
                std::swap(found[p], found[i]);
            }
    const UINT count = static_cast<UINT>(matched) < maxFormats ? static_cast<UINT>(matched) : maxFormats;
    if (formats) std::memcpy(formats, found, count * sizeof(int));
    if (formatCount) *formatCount = count;
    icdFree(scores);
    icdFree(found);
    return TRUE;
}
