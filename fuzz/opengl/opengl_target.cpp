// The OpenGL driver's door: the system OpenGL library's 336 gl* exports with
// a context current on the display driver itself (the miniport and the board
// behind it). Arguments are valid and invalid enums, NaN and infinities,
// negative and extreme counts, sizes and coordinates, odd strides, arrays
// enabled with or without a pointer, and glBegin/glEnd in any order.
//
// The first byte chooses the setting. Its low bit presets every array; the
// rest, when zero, keeps the first setting this door had: one hidden 640 x
// 480 window shared by all inputs, the first double-buffered RGBA format,
// the driver's default road. Any other value is an application of its own:
// a shown window of some size and place (partly off the screen, or under
// another window), one of the driver's window formats, S3TC block storage
// on or off (on, perhaps compressing every image on the fly), and one of
// the two roads a draw can take (the chip's command stream, every user's
// default, or with the driver's fast-paths-off option the host pipeline).
// Its calls are those above mixed with what an ordinary program does:
// viewports, projections, clears, state a draw depends on, draws of
// sensible coordinates through arrays, elements and glBegin/glEnd, texture
// images, SwapBuffers and window resizes.
//
// The harness is a well-behaved application in one way only: every pointer
// it passes covers what GL may read or write through it for the arguments
// given, so whatever the sanitizers report is the driver's. Image sizes,
// map orders and strides, pixel-map sizes and name counts take their whole
// 32-bit ranges, in lists and out: what such a call reads comes from a
// readable head of exactly the bytes GL lets it read, in front of an
// inaccessible reservation (ClientMemory), so a read past it faults; sizes
// the door may take are folded back only when an application could not
// back them either. When an input ends, glGetError must have answered only GL error
// codes and must come back to GL_NO_ERROR; each input runs on a new context.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <sys/mman.h>

#include "fuzz/common/fuzz_support.h"
#include "fuzz/common/machine_rig.h"
#include "include/gl_kvl.h"
#include "opengl/tests/pixel_format_pick.h"
#include "platform/core/current.h"
#include "platform/core/win32.h"
#include "platform/opengl32/gl_exports.h"
#include "platform/opengl32/opengl32.h"
#include "platform/registry/registry.h"
#include "platform/user/window.h"

// After the platform's headers: GL's header defines APIENTRY only when the
// platform has not.
#include <GL/gl.h>

namespace {

using hlxfuzz::Reader;

// The board family the door's contexts are built for: the machine's own
// board, or (in the first-generation build of this door) a first-generation
// device id the miniport's handshake reports instead, so that every context
// takes that generation's roads.
#ifdef HLX_FUZZ_OPENGL_DEVICE
constexpr uint16_t kBoardDevice = HLX_FUZZ_OPENGL_DEVICE;
#else
constexpr uint16_t kBoardDevice = 0;
#endif

// GL 1.1's enums come in blocks; a block's neighbours past its last member
// are the invalid values an application gets wrong.
struct EnumBlock {
    GLenum first;
    uint32_t count;
};
constexpr EnumBlock kEnumBlocks[] = {
    {GL_POINTS, 10},        {GL_ACCUM, 5},           {GL_NEVER, 8},
    {GL_SRC_COLOR, 9},      {GL_FRONT_LEFT, 10},     {GL_INVALID_ENUM, 6},
    {GL_2D, 5},             {GL_PASS_THROUGH_TOKEN, 8}, {GL_EXP, 2},
    {GL_CW, 2},             {GL_COEFF, 3},           {GL_CURRENT_COLOR, 0x100},
    {GL_AUX_BUFFERS, 0x100}, {GL_PACK_SWAP_BYTES, 0x100}, {GL_TEXTURE_WIDTH, 6},
    {GL_DONT_CARE, 3},      {GL_AMBIENT, 10},        {GL_COMPILE, 2},
    {GL_BYTE, 11},          {GL_CLEAR, 16},          {GL_EMISSION, 4},
    {GL_MODELVIEW, 3},      {GL_COLOR, 3},           {GL_COLOR_INDEX, 17},
    {GL_BITMAP, 1},         {GL_POINT, 3},           {GL_RENDER, 3},
    {GL_FLAT, 2},           {GL_KEEP, 4},            {GL_VENDOR, 4},
    {GL_S, 4},              {GL_MODULATE, 2},        {GL_TEXTURE_ENV_MODE, 2},
    {GL_TEXTURE_ENV, 1},    {GL_EYE_LINEAR, 3},      {GL_TEXTURE_GEN_MODE, 3},
    {GL_NEAREST, 2},        {GL_NEAREST_MIPMAP_NEAREST, 4}, {GL_TEXTURE_MAG_FILTER, 4},
    {GL_CLAMP, 2},          {GL_POLYGON_OFFSET_UNITS, 0x2B}, {GL_CLIP_PLANE0, 7},
    {GL_LIGHT0, 9},         {GL_POLYGON_OFFSET_FILL - 0x37, 0x100},
};
constexpr GLbitfield kMasks[] = {
    0, GL_COLOR_BUFFER_BIT, GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, GL_ACCUM_BUFFER_BIT,
    GL_ALL_ATTRIB_BITS, GL_CLIENT_ALL_ATTRIB_BITS, GL_CLIENT_VERTEX_ARRAY_BIT, GL_ENABLE_BIT | GL_LIGHTING_BIT,
    0xFFFFFFFFu,
};
constexpr GLenum kErrors[] = {GL_NO_ERROR,         GL_INVALID_ENUM,     GL_INVALID_VALUE, GL_INVALID_OPERATION,
                              GL_STACK_OVERFLOW,   GL_STACK_UNDERFLOW,  GL_OUT_OF_MEMORY};

// An application's stride and element index together stay inside its
// buffer: strides up to this many bytes, elements up to this index.
constexpr int32_t kLongestStride = 256;
constexpr int32_t kLastElement = 64;
// Array pointers lie in the first 4 KiB of the array storage (odd offsets
// too), so any element an allowed stride and index reach lies inside it.
constexpr size_t kPointerSpan = 4096;
constexpr size_t kArrayBytes = kPointerSpan + kLastElement * kLongestStride + 64;
// Image widths, heights and depths fold back to this when a call the door
// may take would read more than the client memory below can back.
constexpr int32_t kLargestImage = 64;
// Pixel-store values an application can follow with its buffers.
constexpr int32_t kLargestPixelStore = 64;
// Image, map and name buffers: the largest image at 16 bytes a pixel with
// the largest row and skip values, with room to spare.
constexpr size_t kImageBytes = 256 * 1024;
// Counts that go through a buffer (names, lists, map entries, feedback).
constexpr int32_t kLargestCount = 256;
constexpr int32_t kLargestFeedback = 4096;
// GL_MAX_PIXEL_MAP_TABLE as every context advertises it.
constexpr int32_t kLargestPixelMap = 65536;
// The most a display-list record holds (its byte count stays a positive
// 32-bit value with the record around it).
constexpr uint64_t kLargestRecord = 0x7FFFFFF0u;
// gl* calls per input.
constexpr uint32_t kCallsPerInput = 2048;

constexpr GLint kIntValues[] = {0, 1, 2, 3, 4, 7, 8, 16, -1, -2, std::numeric_limits<GLint>::min(),
                                std::numeric_limits<GLint>::max(), std::numeric_limits<GLint>::min() + 1,
                                0x7FFF, 0x8000, 0xFFFF, 0x10000, 4096, 4097};
constexpr GLdouble kDoubleValues[] = {
    0.0, 1.0, -1.0, 0.5, 2.0, -0.0, 1e-39, 1e-310, 1e9, -1e9, 1e30, 1e300,
    std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
    FLT_MAX, -FLT_MAX, DBL_MAX, -DBL_MAX, 2147483648.0, -2147483649.0};
constexpr GLfloat kFloatValues[] = {0.0f, 1.0f, -1.0f, 0.5f, 1e30f, -1e30f, FLT_MAX, 1e-40f,
                                   std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(), 3.0f, 255.0f, 65535.0f, -0.0f, 7.5f};

enum class Kind : uint8_t { Enum, Bits, Int, UInt, Float, Double, Bool, Byte, Short, ConstPtr, Ptr };

// One gl* export with what its parameter list says of each argument.
struct Entry {
    const char* name;
    const char* params;
    void (*call)(class Caller&);
    std::vector<Kind> kinds;
};

class Caller {
public:
    Caller(Reader& r, std::vector<uint8_t>& images, std::vector<uint8_t>& arrays, std::vector<float>& feedback,
           bool arraysPreset)
        : r_(r), images_(images), arrays_(arrays), feedback_(feedback), arraysPreset_(arraysPreset) {}

    Reader& reader() { return r_; }
    const std::vector<Kind>* kinds = nullptr;

    GLenum Enum() {
        switch (r_.U8() % 8) {
            case 0: return r_.U32();
            case 1: return r_.U16();
            default: {
                const EnumBlock& b = r_.Pick(kEnumBlocks);
                return b.first + r_.Below(b.count + 1);
            }
        }
    }
    GLint Int() {
        switch (r_.U8() % 6) {
            case 0: return static_cast<GLint>(r_.U32());
            case 1: return static_cast<GLint>(Enum());
            default: return r_.Pick(kIntValues);
        }
    }
    GLdouble Double() {
        switch (r_.U8() % 5) {
            case 0: {
                uint64_t bits = r_.U64();
                double d;
                std::memcpy(&d, &bits, 8);
                return d;
            }
            case 1: return static_cast<double>(static_cast<int8_t>(r_.U8()));
            default: return r_.Pick(kDoubleValues);
        }
    }
    GLfloat Float() {
        if (r_.U8() % 5 == 0) {
            uint32_t bits = r_.U32();
            float f;
            std::memcpy(&f, &bits, 4);
            return f;
        }
        return static_cast<GLfloat>(Double());
    }
    // What a scalar parameter of kind k gets.
    template <typename T>
    T Scalar(Kind k) {
        switch (k) {
            case Kind::Enum: return static_cast<T>(Enum());
            case Kind::Bits: return static_cast<T>(r_.U8() % 4 ? r_.Pick(kMasks) : r_.U32());
            case Kind::Float: return static_cast<T>(Float());
            case Kind::Double: return static_cast<T>(Double());
            case Kind::Bool: return static_cast<T>(r_.U8() % 4 ? r_.U8() & 1 : r_.U8());
            default: return static_cast<T>(Int());
        }
    }
    // A pointer parameter of the generic entries: at most 16 values of the
    // largest type (a glGet* answer, a matrix), at the end of an allocation
    // so a read or write past it is reported. Values read through it come
    // from the pools of interesting values, at an offset one byte picks;
    // answers are written into zeros.
    template <typename T>
    T* Small(Kind k) {
        small_.assign(kSmallBytes, 0);
        using Value = std::remove_cv_t<T>;
        if (k == Kind::ConstPtr) {
            const size_t at = r_.U8();
            if constexpr (std::is_same_v<Value, GLfloat>) {
                std::memcpy(small_.data(), &FloatPool()[at], kSmallBytes);
            } else if constexpr (std::is_same_v<Value, GLdouble>) {
                std::memcpy(small_.data(), &DoublePool()[at], kSmallBytes);
            } else {
                std::memcpy(small_.data(), &IntPool()[at], kSmallBytes);
            }
        }
        return reinterpret_cast<T*>(small_.data());
    }
    template <typename T>
    T Get(Kind k) {
        if constexpr (std::is_pointer_v<T>) {
            return Small<std::remove_pointer_t<T>>(k);
        } else {
            return Scalar<T>(k);
        }
    }

    // ---- sizes an application's buffers follow ----
    GLsizei Count(int32_t largest) {
        GLint n = Int();
        if (n > largest) n = static_cast<GLint>(static_cast<uint32_t>(n) % (largest + 1));
        return n;
    }
    // An image's width, height or depth over the whole range: the image
    // entries fold it back when the door may take it and it passes what
    // the client memory backs (ImageFor).
    GLsizei ImageSize() { return Int(); }
    // The same for a copy from the framebuffer, which reads no client memory.
    GLsizei CopySize() {
        GLint n = Int();
        if (n > kLargestImage && n < (1 << 16)) n %= kLargestImage + 1;
        return n;
    }
    GLint Coordinate() { return std::clamp(Int(), -kLastElement, kLastElement); }
    GLsizei Stride() {
        constexpr GLsizei kStrides[] = {0, 1, 2, 3, 4, 5, 7, 9, 12, 13, 16, 17, 24, 31, 32, 33, 63, 64, 255, 256, -1, -4,
                                        std::numeric_limits<GLint>::min()};
        return r_.Pick(kStrides);
    }
    // An array pointer inside the array storage, at any byte offset.
    const GLvoid* ArrayPointer() { return arrays_.data() + r_.U16() % kPointerSpan; }
    uint8_t* Image() { return images_.data(); }
    float* Feedback() { return feedback_.data(); }
    // Elements a draw may reach: all of them when every array has a pointer,
    // the first alone otherwise (GL leaves the rest undefined).
    int32_t LastElement() const { return arraysPreset_ ? kLastElement : 0; }

private:
    static constexpr size_t kSmallBytes = 16 * sizeof(GLdouble);
    // 256 offsets plus one full answer of values, cycling through the
    // interesting ones.
    template <typename V, size_t N>
    static std::vector<V> Pool(const V (&values)[N]) {
        std::vector<V> pool(256 + kSmallBytes / sizeof(V));
        for (size_t i = 0; i < pool.size(); ++i) pool[i] = values[(i * 7 + i / N) % N];
        return pool;
    }
    static const std::vector<GLfloat>& FloatPool() {
        static const std::vector<GLfloat> pool = Pool(kFloatValues);
        return pool;
    }
    static const std::vector<GLdouble>& DoublePool() {
        static const std::vector<GLdouble> pool = Pool(kDoubleValues);
        return pool;
    }
    static const std::vector<GLint>& IntPool() {
        static const std::vector<GLint> pool = Pool(kIntValues);
        return pool;
    }
    template <typename V>
    void store(size_t i, V v) {
        std::memcpy(small_.data() + i * sizeof(V), &v, sizeof(V));
    }

    Reader& r_;
    std::vector<uint8_t>& images_;
    std::vector<uint8_t>& arrays_;
    std::vector<float>& feedback_;
    bool arraysPreset_;
    std::vector<uint8_t> small_;
};

// Calls `fn` with one generated argument per parameter, in order.
template <typename R, typename... P, size_t... I>
void CallGeneric(R (*fn)(P...), Caller& c, std::index_sequence<I...>) {
    const std::vector<Kind>& k = *c.kinds;
    std::tuple<P...> args{c.Get<P>(k[I])...};
    std::apply(fn, args);
}
template <typename R, typename... P>
void CallGeneric(R (*fn)(P...), Caller& c) {
    CallGeneric(fn, c, std::index_sequence_for<P...>{});
}

// Parameter kinds from the declaration's text, e.g. "(GLenum target, const GLfloat* v)".
std::vector<Kind> KindsOf(const std::string& params) {
    struct Name {
        const char* type;
        Kind kind;
    };
    constexpr Name kNames[] = {
        {"GLenum", Kind::Enum},     {"GLbitfield", Kind::Bits}, {"GLuint", Kind::UInt},  {"GLint", Kind::Int},
        {"GLsizei", Kind::Int},     {"GLfloat", Kind::Float},   {"GLclampf", Kind::Float}, {"GLdouble", Kind::Double},
        {"GLclampd", Kind::Double}, {"GLboolean", Kind::Bool},  {"GLubyte", Kind::Byte}, {"GLbyte", Kind::Byte},
        {"GLshort", Kind::Short},   {"GLushort", Kind::Short},
    };
    std::vector<Kind> kinds;
    std::string inner = params.substr(1, params.size() - 2);
    size_t start = 0;
    while (start < inner.size()) {
        size_t end = inner.find(',', start);
        std::string one = inner.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (one.find('*') != std::string::npos) {
            kinds.push_back(one.find("const") != std::string::npos ? Kind::ConstPtr : Kind::Ptr);
        } else {
            for (const Name& n : kNames) {
                size_t at = one.find(n.type);
                size_t after = at + std::strlen(n.type);
                if (at != std::string::npos && (after >= one.size() || one[after] == ' ')) {
                    kinds.push_back(n.kind);
                    break;
                }
            }
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return kinds;
}

// ---- client memory that costs nothing when large ----
//
// Sizes, orders, counts and map sizes go in over their full 32-bit ranges.
// What a call reads through its pointer is a readable head of exactly the
// bytes GL lets it read (to the next 8), ending where an inaccessible
// reservation of 4 GiB begins: a read one element past what the caller
// covers faults at once, and a refused call gets no readable byte at all
// beyond what it would read if it were taken. A call that the door may take
// and that would read more than the head can hold has its sizes folded back
// (an application cannot back it either); one that the door must refuse
// keeps them, however large.
class ClientMemory {
public:
    static constexpr size_t kHeadCap = size_t{16} << 20;
    static constexpr size_t kGuard = size_t{4} << 30;
    static constexpr size_t kPage = 4096;

    static ClientMemory& Get() {
        static ClientMemory memory;
        return memory;
    }
    // A pointer whose next `bytes` bytes (at most kHeadCap) are readable and
    // after which, 8-byte aligned, nothing is.
    const uint8_t* Cover(uint64_t bytes) {
        const size_t rounded = static_cast<size_t>((std::min<uint64_t>(bytes, kHeadCap) + 7) & ~uint64_t{7});
        const size_t head = (rounded + kPage - 1) & ~(kPage - 1);
        if (head != head_) {
            if (head < kHeadCap) mprotect(base_, kHeadCap - head, PROT_NONE);
            if (head) mprotect(base_ + kHeadCap - head, head, PROT_READ);
            head_ = head;
        }
        return base_ + kHeadCap - rounded;
    }

private:
    ClientMemory() {
        void* at = mmap(nullptr, kHeadCap + kGuard, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (at == MAP_FAILED) hlxfuzz::Fail("no %zu bytes of address space for the client memory", kHeadCap + kGuard);
        base_ = static_cast<uint8_t*>(at);
        // The values an image, a map or a name list holds: every float a
        // vertex may hold, NaN and the infinities among them.
        mprotect(base_, kHeadCap, PROT_READ | PROT_WRITE);
        constexpr size_t n = sizeof kFloatValues / sizeof kFloatValues[0];
        for (size_t i = 0; i + 4 <= kHeadCap; i += 4) std::memcpy(base_ + i, &kFloatValues[(i / 4) % n], 4);
        mprotect(base_, kHeadCap, PROT_NONE);
    }
    uint8_t* base_ = nullptr;
    size_t head_ = 0;
};

// Whether the calls made now are compiled into a list, executed, or both
// (GL_COMPILE_AND_EXECUTE); both when the context will not say (inside
// glBegin/glEnd its queries are refused).
struct ListMode {
    bool compiled, executed;
    bool listing;  // a list is open for certain
};
ListMode CurrentListMode() {
    GLint index = -1, mode = -1;
    glGetIntegerv(GL_LIST_INDEX, &index);
    glGetIntegerv(GL_LIST_MODE, &mode);
    if (index < 0) return {true, true, false};
    if (index == 0) return {false, true, false};
    return {true, mode != GL_COMPILE, true};
}

// While a list is open, one call in two of the size-carrying entries aims at
// what a compile works out from the caller's numbers: a target, format and
// type the compile takes, and sizes, orders and counts at the 32- and 64-bit
// limits of its products. (Those bytes are read only then: inputs that
// compile no list replay as they were found.)
constexpr GLint kLimitSizes[] = {0x7FFFFFFF, 0x40000000, 0x20000000, 0x10000,   0x8000,     0x10001,
                                 631832658,  1824726041, 1 << 30,    (1 << 30) - 1, 65536 * 4, 3};
constexpr GLenum kCompiledFormats[] = {GL_RGBA, GL_RGB, GL_LUMINANCE, GL_COLOR_INDEX, 0x80E1 /* GL_BGRA */};
constexpr GLenum kCompiledTypes[] = {GL_FLOAT, GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT, GL_INT, GL_BYTE};
// The byte the last aim read: its higher bits choose the wrapping sizes below.
uint8_t g_aimByte = 0;
bool Aim(Caller& c, const ListMode& mode) {
    if (!mode.listing) return false;
    g_aimByte = c.reader().U8();
    return g_aimByte % 2;
}
// Images whose tightly packed bytes pass 2^64 by a few: a product worked
// in 64 bits wraps to 4 to 64 bytes. Two-dimensional ones need 8 bytes or
// more a pixel; three sizes wrap with any pixel.
struct WrappingImage {
    GLsizei w, h, d;
    GLenum format, type;
};
constexpr WrappingImage kWrappingImages[] = {
    {631832658, 1824726041, 1, GL_RGBA, GL_FLOAT},   {2147352580, 536903681, 1, GL_RGBA, GL_FLOAT},
    {1, 631832658, 1824726041, GL_RGBA, GL_FLOAT},   {1380655685, 8681, 384773, GL_RGBA, GL_UNSIGNED_BYTE},
    {67992, 37171, 1824726041, GL_RGBA, GL_UNSIGNED_BYTE}, {80, 107367629, 536903681, GL_RGBA, GL_UNSIGNED_BYTE},
};
constexpr size_t kWrapping2D = 2;  // the first ones have a depth of 1
// One aimed image command in four takes wrapping sizes, format and type in
// place of those it read (the same bytes are read either way).
void TakeWrapping(bool aim, bool threeD, GLsizei& w, GLsizei& h, GLsizei& d, GLenum& format, GLenum& type) {
    if (!aim || (g_aimByte & 6) != 6) return;
    const size_t n = threeD ? std::size(kWrappingImages) : kWrapping2D;
    const WrappingImage& i = kWrappingImages[(g_aimByte >> 3) % n];
    w = i.w, h = i.h, format = i.format, type = i.type;
    if (threeD) d = i.d;
}
GLint LimitOr(Caller& c, bool aim) {
    return aim && c.reader().U8() % 2 ? c.reader().Pick(kLimitSizes) : c.Int();
}

// The unpack modes a client image is read under; the harness's largest
// ones when the context will not say.
struct UnpackModes {
    GLint rowLength = kLargestPixelStore, skipRows = kLargestPixelStore, skipPixels = kLargestPixelStore;
    GLint alignment = 8, imageHeight = kLargestPixelStore, skipImages = kLargestPixelStore;
};
UnpackModes CurrentUnpack() {
    UnpackModes m;
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &m.rowLength);
    glGetIntegerv(GL_UNPACK_SKIP_ROWS, &m.skipRows);
    glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &m.skipPixels);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &m.alignment);
    glGetIntegerv(0x806E /* GL_UNPACK_IMAGE_HEIGHT */, &m.imageHeight);
    glGetIntegerv(0x806D /* GL_UNPACK_SKIP_IMAGES */, &m.skipImages);
    return m;
}

// Components and bytes of a pixel of (format, type) as GL reads them; an
// unknown pair takes the widest (it is refused, or read as no more).
struct PixelForm {
    uint64_t components, bytes;
    bool bitmap, known;
};
PixelForm FormOf(GLenum format, GLenum type) {
    uint64_t components = 0;
    switch (format) {
        case GL_COLOR_INDEX: case GL_STENCIL_INDEX: case GL_DEPTH_COMPONENT: case GL_RED: case GL_GREEN:
        case GL_BLUE: case GL_ALPHA: case GL_LUMINANCE: components = 1; break;
        case GL_LUMINANCE_ALPHA: components = 2; break;
        case GL_RGB: case 0x80E0 /* GL_BGR */: components = 3; break;
        case GL_RGBA: case 0x80E1 /* GL_BGRA */: case 0x8000 /* GL_ABGR_EXT */: components = 4; break;
        default: break;
    }
    uint64_t bytes = 0;
    bool packed = false;
    switch (type) {
        case GL_BITMAP:
            if (format == GL_COLOR_INDEX || format == GL_STENCIL_INDEX) return {1, 0, true, true};
            break;
        case GL_BYTE: case GL_UNSIGNED_BYTE: bytes = 1; break;
        case GL_SHORT: case GL_UNSIGNED_SHORT: bytes = 2; break;
        case GL_INT: case GL_UNSIGNED_INT: case GL_FLOAT: bytes = 4; break;
        case 0x8032: case 0x8362: bytes = 1, packed = true; break;  // 3_3_2 and its reverse
        case 0x8363: case 0x8364: case 0x8033: case 0x8365: case 0x8034: case 0x8366:  // 16-bit packed
            bytes = 2, packed = true;
            break;
        case 0x8035: case 0x8367: case 0x8036: case 0x8368: bytes = 4, packed = true; break;  // 32-bit packed
        default: break;
    }
    if (!components || !bytes) return {4, 8, false, false};
    return {packed ? 1 : components, bytes, false, true};
}

using Wide = unsigned __int128;
uint64_t Narrow(Wide v) { return v > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(v); }

// The bytes GL reads from a client image of width x height x depth under
// `m` (one- and two-dimensional images skip no images), or packed tightly
// (what a list record holds of it).
uint64_t ImageExtent(GLsizei w, GLsizei h, GLsizei d, GLenum format, GLenum type, bool threeD,
                     const UnpackModes* m) {
    if (w <= 0 || h <= 0 || d <= 0) return 0;
    const PixelForm f = FormOf(format, type);
    const UnpackModes tight{0, 0, 0, 1, 0, 0};
    const UnpackModes& u = m ? *m : tight;
    const Wide align = u.alignment >= 1 ? Wide(u.alignment) : 1;
    const Wide rowPixels = u.rowLength >= 1 ? Wide(u.rowLength) : Wide(w);
    if (f.bitmap) {
        const Wide stride = ((rowPixels + 7) / 8 + align - 1) / align * align;
        const Wide skip = Wide(std::max(u.skipPixels, 0));
        return Narrow(Wide(std::max(u.skipRows, 0)) * stride + skip / 8 + (Wide(h) - 1) * stride +
                      (skip % 8 + Wide(w) + 7) / 8);
    }
    const Wide pixel = Wide(f.components) * f.bytes;
    const Wide stride = (rowPixels * pixel + align - 1) / align * align;
    const Wide imageRows = threeD && u.imageHeight >= 1 ? Wide(u.imageHeight) : Wide(h);
    const Wide image = imageRows * stride;
    const Wide skipImages = threeD ? Wide(std::max(u.skipImages, 0)) : 0;
    return Narrow((skipImages + Wide(d) - 1) * image + (Wide(std::max(u.skipRows, 0)) + Wide(h) - 1) * stride +
                  Wide(std::max(u.skipPixels, 0)) * pixel + Wide(w) * pixel);
}

// A size that the door may take is folded back so that its image fits
// the client memory; a refused one keeps its value.
GLsizei Fold(GLsizei n) { return n > kLargestImage ? n % (kLargestImage + 1) : n; }

// The texture sizes the context refuses past.
struct TextureLimits {
    GLint size = 0, size3D = 0;
};
TextureLimits g_limits;

// Whether a texture image of these sizes is refused by every road the call
// takes now: at once past the context's limits (border included), in a list
// past what a record holds.
bool TextureRefused(const ListMode& mode, GLsizei w, GLsizei h, GLsizei d, bool threeD, GLenum format,
                    GLenum type) {
    const int64_t limit = int64_t{threeD ? g_limits.size3D : g_limits.size} + 2;
    const bool now = w > limit || h > limit || d > limit || w < 0 || h < 0 || d < 0;
    const bool listed = w < 0 || h < 0 || d < 0 || ImageExtent(w, h, d, format, type, threeD, nullptr) > kLargestRecord - 64;
    return (!mode.executed || now) && (!mode.compiled || listed);
}

// The client image of a texture or pixel command: its sizes as given when
// every road refuses them or the image fits, else folded.
template <typename Refused>
const uint8_t* ImageFor(GLsizei& w, GLsizei& h, GLsizei& d, GLenum format, GLenum type, bool threeD,
                        Refused refused) {
    const UnpackModes m = CurrentUnpack();
    uint64_t bytes = ImageExtent(w, h, d, format, type, threeD, &m);
    if (bytes > ClientMemory::kHeadCap) {
        if (refused()) return ClientMemory::Get().Cover(0);
        w = Fold(w), h = Fold(h), d = Fold(d);
        bytes = ImageExtent(w, h, d, format, type, threeD, &m);
    }
    return ClientMemory::Get().Cover(bytes);
}

// ---- entries whose buffers follow their arguments ----

void CheckError(GLenum e) {
    for (GLenum known : kErrors)
        if (e == known) return;
    hlxfuzz::Fail("glGetError answered 0x%X, which is no GL error code", e);
}

void DrawArrays(Caller& c) {
    GLenum mode = c.Enum();
    GLint first = std::clamp(c.Int(), 0, c.LastElement());
    GLsizei count = c.Int();
    if (count > c.LastElement() - first + 1) count = c.LastElement() - first + 1;
    glDrawArrays(mode, first, count);
}

void DrawElements(Caller& c) {
    GLenum mode = c.Enum();
    GLsizei count = c.Count(kLargestCount);
    GLenum type = c.reader().U8() % 4 ? GL_UNSIGNED_BYTE + 2 * c.reader().Below(3) : c.Enum();
    // Indices spread over the elements the arrays may reach.
    auto* indices = c.Image();
    const uint32_t step = c.reader().U8(), reach = static_cast<uint32_t>(c.LastElement() + 1);
    for (uint32_t i = 0; i < kLargestCount; ++i) {
        uint32_t index = (i * step + step / 2) % reach;
        if (type == GL_UNSIGNED_BYTE) indices[i] = static_cast<uint8_t>(index);
        else if (type == GL_UNSIGNED_SHORT) reinterpret_cast<uint16_t*>(indices)[i] = static_cast<uint16_t>(index);
        else reinterpret_cast<uint32_t*>(indices)[i] = index;
    }
    glDrawElements(mode, count, type, indices);
}

// One element of every enabled array: an array either points into the array
// storage or never got a pointer, and one without storage has no element to
// fetch, so any index up to kLastElement is the application's to ask.
void ArrayElement(Caller& c) { glArrayElement(static_cast<GLint>(c.reader().Below(kLastElement + 1))); }

// The array setters: size (where there is one), type, an odd or even stride
// and a pointer into the array storage.
template <void (*Set)(GLint, GLenum, GLsizei, const GLvoid*)>
void SizedPointer(Caller& c) {
    GLint size = c.Int();
    GLenum type = c.Enum();
    Set(size, type, c.Stride(), c.ArrayPointer());
}
template <void (*Set)(GLenum, GLsizei, const GLvoid*)>
void TypedPointer(Caller& c) {
    GLenum type = c.Enum();
    Set(type, c.Stride(), c.ArrayPointer());
}
void EdgeFlagPointer(Caller& c) {
    GLsizei stride = c.Stride();
    glEdgeFlagPointer(stride, c.ArrayPointer());
}
void InterleavedArrays(Caller& c) {
    GLenum format = c.reader().U8() % 4 ? GL_V2F + c.reader().Below(15) : c.Enum();
    GLsizei stride = c.Stride();
    glInterleavedArrays(format, stride, c.ArrayPointer());
}

// Names of the ten types' sizes; an unknown type reads none.
uint64_t NameBytes(GLenum type) {
    constexpr uint8_t kSizes[10] = {1, 1, 2, 2, 4, 4, 4, 2, 3, 4};
    return type >= GL_BYTE && type <= GL_4_BYTES ? kSizes[type - GL_BYTE] : 0;
}
// Any count: executed, the names are read (folded to what the client
// memory backs); compiled only, past a record's reach they are refused.
void CallLists(Caller& c) {
    const ListMode mode = CurrentListMode();
    const bool aim = Aim(c, mode);
    GLsizei n = LimitOr(c, aim);
    GLenum type = aim ? GL_BYTE + c.reader().Below(10) : c.Enum();
    uint64_t bytes = n > 0 ? uint64_t(n) * NameBytes(type) : 0;
    if (bytes > ClientMemory::kHeadCap && (mode.executed || bytes <= kLargestRecord - 16)) {
        n %= kLargestCount + 1;
        bytes = uint64_t(n) * NameBytes(type);
    }
    glCallLists(n, type, ClientMemory::Get().Cover(bytes > ClientMemory::kHeadCap ? 0 : bytes));
}
// Every size a bitmap takes is read from the image storage, which backs
// the largest image under the largest unpack modes: wider or taller ones
// fold back into that range (negative sizes stay, for the refusal).
void Bitmap(Caller& c) {
    const ListMode mode = CurrentListMode();
    const bool aim = Aim(c, mode);
    GLsizei w = LimitOr(c, aim), h = LimitOr(c, aim), d = 1;
    GLfloat x = c.Float(), y = c.Float(), dx = c.Float(), dy = c.Float();
    const uint8_t* bits = ImageFor(w, h, d, GL_COLOR_INDEX, GL_BITMAP, false, [&] {
        return !mode.executed && ImageExtent(w, h, 1, GL_COLOR_INDEX, GL_BITMAP, false, nullptr) > kLargestRecord - 64;
    });
    glBitmap(w, h, x, y, dx, dy, bits);
}
// A 32 x 32 stipple read under the unpack modes: rows may lie as far apart
// as the row length and alignment put them, so it gets the image storage.
// The byte a generic pointer takes is still read, so older inputs replay.
void PolygonStipple(Caller& c) {
    c.reader().U8();
    const UnpackModes m = CurrentUnpack();
    glPolygonStipple(ClientMemory::Get().Cover(ImageExtent(32, 32, 1, GL_COLOR_INDEX, GL_BITMAP, false, &m)));
}
// Written under the pack modes, as far apart as they put the rows.
void GetPolygonStipple(Caller& c) { glGetPolygonStipple(c.Image()); }
// Texture images of any size: 3D targets go to the 3D entries (through
// wglGetProcAddress), with a depth of any size too.
using TexImage3DProc = void(APIENTRY*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum,
                                       const GLvoid*);
using TexSubImage3DProc = void(APIENTRY*)(GLenum, GLint, GLint, GLint, GLint, GLsizei, GLsizei, GLsizei, GLenum,
                                          GLenum, const GLvoid*);
bool Is3D(GLenum target) { return target == 0x806F /* GL_TEXTURE_3D */ || target == 0x8070 /* proxy */; }

void TexImage1D(Caller& c) {
    const ListMode mode = CurrentListMode();
    const bool aim = Aim(c, mode);
    GLenum target = aim ? GLenum{GL_TEXTURE_1D} : c.Enum();
    GLint level = c.Int(), internal = c.Int();
    GLsizei w = LimitOr(c, aim), h = 1, d = 1;
    GLint border = aim ? 0 : c.Int();
    GLenum format = aim ? c.reader().Pick(kCompiledFormats) : c.Enum();
    GLenum type = aim ? c.reader().Pick(kCompiledTypes) : c.Enum();
    const uint8_t* image =
        ImageFor(w, h, d, format, type, false, [&] { return TextureRefused(mode, w, 1, 1, false, format, type); });
    glTexImage1D(target, level, internal, w, border, format, type, image);
}
void TexImage2D(Caller& c) {
    const ListMode mode = CurrentListMode();
    const bool aim = Aim(c, mode);
    GLenum target = aim ? (c.reader().U8() % 2 ? 0x806F /* GL_TEXTURE_3D */ : GL_TEXTURE_2D) : c.Enum();
    GLint level = c.Int(), internal = c.Int();
    GLsizei w = LimitOr(c, aim), h = LimitOr(c, aim), d = 1;
    GLint border = aim ? 0 : c.Int();
    GLenum format = aim ? c.reader().Pick(kCompiledFormats) : c.Enum();
    GLenum type = aim ? c.reader().Pick(kCompiledTypes) : c.Enum();
    const bool threeD = Is3D(target);
    if (threeD) d = LimitOr(c, aim);
    TakeWrapping(aim, threeD, w, h, d, format, type);
    const uint8_t* image =
        ImageFor(w, h, d, format, type, threeD, [&] { return TextureRefused(mode, w, h, d, threeD, format, type); });
    if (!threeD) return glTexImage2D(target, level, internal, w, h, border, format, type, image);
    if (const auto proc = reinterpret_cast<TexImage3DProc>(wglGetProcAddress("glTexImage3D")))
        proc(target, level, internal, w, h, d, border, format, type, image);
}
void TexSubImage1D(Caller& c) {
    const ListMode mode = CurrentListMode();
    const bool aim = Aim(c, mode);
    GLenum target = aim ? GLenum{GL_TEXTURE_1D} : c.Enum();
    GLint level = c.Int(), x = c.Int();
    GLsizei w = LimitOr(c, aim), h = 1, d = 1;
    GLenum format = aim ? c.reader().Pick(kCompiledFormats) : c.Enum();
    GLenum type = aim ? c.reader().Pick(kCompiledTypes) : c.Enum();
    const uint8_t* image =
        ImageFor(w, h, d, format, type, false, [&] { return TextureRefused(mode, w, 1, 1, false, format, type); });
    glTexSubImage1D(target, level, x, w, format, type, image);
}
void TexSubImage2D(Caller& c) {
    const ListMode mode = CurrentListMode();
    const bool aim = Aim(c, mode);
    GLenum target = aim ? (c.reader().U8() % 2 ? 0x806F /* GL_TEXTURE_3D */ : GL_TEXTURE_2D) : c.Enum();
    GLint level = c.Int(), x = c.Int(), y = c.Int(), z = 0;
    GLsizei w = LimitOr(c, aim), h = LimitOr(c, aim), d = 1;
    GLenum format = aim ? c.reader().Pick(kCompiledFormats) : c.Enum();
    GLenum type = aim ? c.reader().Pick(kCompiledTypes) : c.Enum();
    const bool threeD = Is3D(target);
    if (threeD) z = c.Int(), d = LimitOr(c, aim);
    TakeWrapping(aim, threeD, w, h, d, format, type);
    const uint8_t* image =
        ImageFor(w, h, d, format, type, threeD, [&] { return TextureRefused(mode, w, h, d, threeD, format, type); });
    if (!threeD) return glTexSubImage2D(target, level, x, y, w, h, format, type, image);
    if (const auto proc = reinterpret_cast<TexSubImage3DProc>(wglGetProcAddress("glTexSubImage3D")))
        proc(target, level, x, y, z, w, h, d, format, type, image);
}
// No GL limit refuses a large rectangle: only a list that cannot hold it.
void DrawPixels(Caller& c) {
    const ListMode mode = CurrentListMode();
    const bool aim = Aim(c, mode);
    GLsizei w = LimitOr(c, aim), h = LimitOr(c, aim), d = 1;
    GLenum format = aim ? c.reader().Pick(kCompiledFormats) : c.Enum();
    GLenum type = aim ? c.reader().Pick(kCompiledTypes) : c.Enum();
    TakeWrapping(aim, false, w, h, d, format, type);
    const uint8_t* image = ImageFor(w, h, d, format, type, false, [&] {
        return !mode.executed && ImageExtent(w, h, 1, format, type, false, nullptr) > kLargestRecord - 64;
    });
    glDrawPixels(w, h, format, type, image);
}
void ReadPixels(Caller& c) {
    GLint x = c.Int(), y = c.Int();
    GLsizei w = Fold(c.ImageSize()), h = Fold(c.ImageSize());
    GLenum format = c.Enum(), type = c.Enum();
    glReadPixels(x, y, w, h, format, type, c.Image());
}
void CopyPixels(Caller& c) {
    GLint x = c.Int(), y = c.Int();
    GLsizei w = c.CopySize(), h = c.CopySize();
    glCopyPixels(x, y, w, h, c.Enum());
}
void CopyTexImage1D(Caller& c) {
    GLenum target = c.Enum();
    GLint level = c.Int();
    GLenum internal = c.Enum();
    GLint x = c.Int(), y = c.Int();
    GLsizei w = c.CopySize();
    glCopyTexImage1D(target, level, internal, x, y, w, c.Int());
}
void CopyTexImage2D(Caller& c) {
    GLenum target = c.Enum();
    GLint level = c.Int();
    GLenum internal = c.Enum();
    GLint x = c.Int(), y = c.Int();
    GLsizei w = c.CopySize(), h = c.CopySize();
    glCopyTexImage2D(target, level, internal, x, y, w, h, c.Int());
}
void CopyTexSubImage1D(Caller& c) {
    GLenum target = c.Enum();
    GLint level = c.Int(), offset = c.Int(), x = c.Int(), y = c.Int();
    glCopyTexSubImage1D(target, level, offset, x, y, c.CopySize());
}
void CopyTexSubImage2D(Caller& c) {
    GLenum target = c.Enum();
    GLint level = c.Int(), xo = c.Int(), yo = c.Int(), x = c.Int(), y = c.Int();
    GLsizei w = c.CopySize(), h = c.CopySize();
    glCopyTexSubImage2D(target, level, xo, yo, x, y, w, h);
}
void GetTexImage(Caller& c) {
    GLenum target = c.Enum();
    GLint level = c.Int();
    GLenum format = c.Enum(), type = c.Enum();
    glGetTexImage(target, level, format, type, c.Image());
}
void PixelStorei(Caller& c) {
    GLenum pname = c.Enum();
    GLint v = c.Int();
    if (v > kLargestPixelStore) v %= kLargestPixelStore + 1;
    glPixelStorei(pname, v);
}
void PixelStoref(Caller& c) {
    GLenum pname = c.Enum();
    GLfloat v = c.Float();
    if (!(v <= kLargestPixelStore)) v = static_cast<GLfloat>(c.reader().U8() % (kLargestPixelStore + 1));
    glPixelStoref(pname, v);
}
void FeedbackBuffer(Caller& c) {
    GLsizei n = c.Count(kLargestFeedback);
    glFeedbackBuffer(n, c.Enum(), c.Feedback());
}
void SelectBuffer(Caller& c) {
    GLsizei n = c.Count(kLargestFeedback);
    glSelectBuffer(n, reinterpret_cast<GLuint*>(c.Feedback()));
}
template <typename T>
T Coordinate(Caller& c) {
    if constexpr (std::is_same_v<T, GLdouble>) return c.Double();
    else return c.Float();
}
// Control-point components of a map target, 0 for another target.
int64_t MapComponents(GLenum target, GLenum first) {
    constexpr int64_t kComponents[9] = {4, 1, 3, 1, 2, 3, 4, 3, 4};
    return target >= first && target < first + 9 ? kComponents[target - first] : 0;
}
// Orders and strides over their whole range. A map GL takes (orders 1 to
// the evaluator's 30, strides of at least a point) reads (order - 1) x
// stride + k values along each direction; one it refuses reads nothing.
// The strides of a map that would be taken fold back when its points pass
// what the client memory backs.
constexpr int64_t kLargestOrder = 30;
bool MapTaken(int64_t k, std::initializer_list<std::pair<GLint, GLint>> orderStrides) {
    if (!k) return false;
    for (const auto& [order, stride] : orderStrides)
        if (order < 1 || order > kLargestOrder || stride < k) return false;
    return true;
}
GLint FoldStride(GLint stride, int64_t k) { return stride > 64 ? static_cast<GLint>(k + stride % 64) : stride; }

template <typename T, void (*Map)(GLenum, T, T, GLint, GLint, const T*)>
void Map1(Caller& c) {
    const bool aim = Aim(c, CurrentListMode());
    GLenum target = aim ? GL_MAP1_COLOR_4 + c.reader().Below(9) : c.Enum();
    T u1 = Coordinate<T>(c), u2 = Coordinate<T>(c);
    GLint stride = LimitOr(c, aim), order = LimitOr(c, aim);
    const int64_t k = MapComponents(target, GL_MAP1_COLOR_4);
    uint64_t bytes = 0;
    if (MapTaken(k, {{order, stride}})) {
        if (uint64_t(order - 1) * uint64_t(stride) * sizeof(T) > ClientMemory::kHeadCap / 2)
            stride = FoldStride(stride, k);
        bytes = (uint64_t(order - 1) * uint64_t(stride) + uint64_t(k)) * sizeof(T);
    }
    Map(target, u1, u2, stride, order, reinterpret_cast<const T*>(ClientMemory::Get().Cover(bytes)));
}
template <typename T, void (*Map)(GLenum, T, T, GLint, GLint, T, T, GLint, GLint, const T*)>
void Map2(Caller& c) {
    const bool aim = Aim(c, CurrentListMode());
    GLenum target = aim ? GL_MAP2_COLOR_4 + c.reader().Below(9) : c.Enum();
    T u1 = Coordinate<T>(c), u2 = Coordinate<T>(c);
    GLint us = LimitOr(c, aim), uo = LimitOr(c, aim);
    T v1 = Coordinate<T>(c), v2 = Coordinate<T>(c);
    GLint vs = LimitOr(c, aim), vo = LimitOr(c, aim);
    const int64_t k = MapComponents(target, GL_MAP2_COLOR_4);
    uint64_t bytes = 0;
    if (MapTaken(k, {{uo, us}, {vo, vs}})) {
        if ((uint64_t(uo - 1) * uint64_t(us) + uint64_t(vo - 1) * uint64_t(vs)) * sizeof(T) > ClientMemory::kHeadCap / 2)
            us = FoldStride(us, k), vs = FoldStride(vs, k);
        bytes = (uint64_t(uo - 1) * uint64_t(us) + uint64_t(vo - 1) * uint64_t(vs) + uint64_t(k)) * sizeof(T);
    }
    Map(target, u1, u2, us, uo, v1, v2, vs, vo, reinterpret_cast<const T*>(ClientMemory::Get().Cover(bytes)));
}
// Map coefficients come back as up to order x order x 4 values.
template <typename T, void (*Get)(GLenum, GLenum, T*)>
void GetMap(Caller& c) {
    GLenum target = c.Enum(), query = c.Enum();
    Get(target, query, reinterpret_cast<T*>(c.Image()));
}
// Map sizes over the whole range, executed and compiled: GL takes up to
// GL_MAX_PIXEL_MAP_TABLE entries and refuses more without reading them, so
// a larger map gets no readable byte.
template <typename T, void (*Set)(GLenum, GLsizei, const T*)>
void PixelMap(Caller& c) {
    const ListMode mode = CurrentListMode();
    const bool aim = Aim(c, mode);
    GLenum map = aim ? GL_PIXEL_MAP_I_TO_I + c.reader().Below(10) : c.Enum();
    const GLsizei n = LimitOr(c, aim);
    const uint64_t bytes = n >= 0 && n <= kLargestPixelMap ? uint64_t(n) * sizeof(T) : 0;
    Set(map, n, reinterpret_cast<const T*>(ClientMemory::Get().Cover(bytes)));
}
template <typename T, void (*Get)(GLenum, T*)>
void GetPixelMap(Caller& c) {
    Get(c.Enum(), reinterpret_cast<T*>(c.Image()));
}
void GenTextures(Caller& c) {
    GLsizei n = c.Count(kLargestCount);
    glGenTextures(n, reinterpret_cast<GLuint*>(c.Image()));
}
void DeleteTextures(Caller& c) {
    GLsizei n = c.Count(kLargestCount);
    glDeleteTextures(n, reinterpret_cast<const GLuint*>(c.Image()));
}
void AreTexturesResident(Caller& c) {
    GLsizei n = c.Count(kLargestCount);
    glAreTexturesResident(n, reinterpret_cast<const GLuint*>(c.Image()),
                          reinterpret_cast<GLboolean*>(c.Image() + kImageBytes / 2));
}
void PrioritizeTextures(Caller& c) {
    GLsizei n = c.Count(kLargestCount);
    glPrioritizeTextures(n, reinterpret_cast<const GLuint*>(c.Image()),
                         reinterpret_cast<const GLclampf*>(c.Image() + kImageBytes / 2));
}
void EvalMesh1(Caller& c) {
    GLenum mode = c.Enum();
    GLint i1 = c.Coordinate(), i2 = c.Coordinate();
    glEvalMesh1(mode, i1, i2);
}
void EvalMesh2(Caller& c) {
    GLenum mode = c.Enum();
    GLint i1 = c.Coordinate(), i2 = c.Coordinate(), j1 = c.Coordinate(), j2 = c.Coordinate();
    glEvalMesh2(mode, i1, i2, j1, j2);
}
void GetError(Caller&) { CheckError(glGetError()); }

using Special = void (*)(Caller&);
const std::map<std::string, Special>& Specials() {
    static const std::map<std::string, Special> kSpecials = {
        {"DrawArrays", &DrawArrays},         {"DrawElements", &DrawElements},
        {"ArrayElement", &ArrayElement},     {"VertexPointer", &SizedPointer<glVertexPointer>},
        {"NormalPointer", &TypedPointer<glNormalPointer>},   {"ColorPointer", &SizedPointer<glColorPointer>},
        {"IndexPointer", &TypedPointer<glIndexPointer>},     {"TexCoordPointer", &SizedPointer<glTexCoordPointer>},
        {"EdgeFlagPointer", &EdgeFlagPointer}, {"InterleavedArrays", &InterleavedArrays},
        {"CallLists", &CallLists},           {"Bitmap", &Bitmap},
        {"PolygonStipple", &PolygonStipple}, {"GetPolygonStipple", &GetPolygonStipple},
        {"TexImage1D", &TexImage1D},         {"TexImage2D", &TexImage2D},
        {"TexSubImage1D", &TexSubImage1D},   {"TexSubImage2D", &TexSubImage2D},
        {"DrawPixels", &DrawPixels},         {"ReadPixels", &ReadPixels},
        {"CopyPixels", &CopyPixels},         {"CopyTexImage1D", &CopyTexImage1D},
        {"CopyTexImage2D", &CopyTexImage2D}, {"CopyTexSubImage1D", &CopyTexSubImage1D},
        {"CopyTexSubImage2D", &CopyTexSubImage2D}, {"GetTexImage", &GetTexImage},
        {"PixelStorei", &PixelStorei},       {"PixelStoref", &PixelStoref},
        {"FeedbackBuffer", &FeedbackBuffer}, {"SelectBuffer", &SelectBuffer},
        {"Map1d", &Map1<GLdouble, glMap1d>},                   {"Map1f", &Map1<GLfloat, glMap1f>},
        {"Map2d", &Map2<GLdouble, glMap2d>},                   {"Map2f", &Map2<GLfloat, glMap2f>},
        {"GetMapdv", &GetMap<GLdouble, glGetMapdv>},             {"GetMapfv", &GetMap<GLfloat, glGetMapfv>},
        {"GetMapiv", &GetMap<GLint, glGetMapiv>},             {"PixelMapfv", &PixelMap<GLfloat, glPixelMapfv>},
        {"PixelMapuiv", &PixelMap<GLuint, glPixelMapuiv>},       {"PixelMapusv", &PixelMap<GLushort, glPixelMapusv>},
        {"GetPixelMapfv", &GetPixelMap<GLfloat, glGetPixelMapfv>},   {"GetPixelMapuiv", &GetPixelMap<GLuint, glGetPixelMapuiv>},
        {"GetPixelMapusv", &GetPixelMap<GLushort, glGetPixelMapusv>}, {"GenTextures", &GenTextures},
        {"DeleteTextures", &DeleteTextures}, {"AreTexturesResident", &AreTexturesResident},
        {"PrioritizeTextures", &PrioritizeTextures}, {"EvalMesh1", &EvalMesh1},
        {"EvalMesh2", &EvalMesh2},           {"GetError", &GetError},
    };
    return kSpecials;
}

// Every export in slot order, the entries with buffers of their own
// replaced by their special callers.
const std::vector<Entry>& Entries() {
    static const std::vector<Entry> kEntries = [] {
        std::vector<Entry> all;
#define HLX_FUZZ_ENTRY(k, ret, name, params, args) \
    all.push_back({#name, #params, [](Caller& c) { CallGeneric(&gl##name, c); }, {}});
        HLX_GL11_FUNCTIONS(HLX_FUZZ_ENTRY)
#undef HLX_FUZZ_ENTRY
        for (Entry& e : all) {
            e.kinds = KindsOf(e.params);
            auto special = Specials().find(e.name);
            if (special != Specials().end()) e.call = special->second;
        }
        return all;
    }();
    return kEntries;
}

// Entries that carry the state machine's hard parts; one call in four is one of them.
constexpr const char* kHotNames[] = {
    "Begin", "End", "ArrayElement", "DrawArrays", "DrawElements", "VertexPointer", "ColorPointer",
    "NormalPointer", "TexCoordPointer", "EnableClientState", "DisableClientState", "InterleavedArrays",
    "Viewport", "Vertex3f", "Vertex4fv", "GetError", "Enable", "Disable", "PushClientAttrib", "PopClientAttrib",
    "PushAttrib", "PopAttrib", "Scissor", "RasterPos4f", "GetIntegerv", "GetFloatv", "NewList", "EndList",
};

std::vector<size_t> HotEntries() {
    std::vector<size_t> hot;
    for (const char* name : kHotNames)
        for (size_t i = 0; i < Entries().size(); ++i)
            if (std::strcmp(Entries()[i].name, name) == 0) hot.push_back(i);
    return hot;
}

// The application: its process, a window with the first double-buffered
// RGBA format on the display driver, and the driver loaded through the
// system OpenGL library. Made once; each input gets its own context.
struct Application {
    uint32_t pid = 0;
    HWND window = 0;
    HDC dc = 0;
    std::string why;
    // The formats an application can draw into a window with (RGBA, OpenGL,
    // to a window, no overlay planes), the first double-buffered one first.
    std::vector<int> windowFormats;
    // The display device's OpenGL\Private key, where the driver reads its
    // options when a context is made.
    HKEY privateRoot = 0;
    std::string privateKey;
};

LRESULT CALLBACK NoOpProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

std::vector<int> WindowFormats(HDC dc) {
    PixelFormatDescriptor pfd{};
    const int count = DescribePixelFormat(dc, 1, sizeof pfd, &pfd);
    const uint32_t wanted = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
    std::vector<int> formats;
    for (int i = 1; i <= count; ++i)
        if (DescribePixelFormat(dc, i, sizeof pfd, &pfd) && (pfd.dwFlags & wanted) == wanted &&
            pfd.iPixelType == PFD_TYPE_RGBA && (pfd.bReserved & 0xF) == 0)
            formats.push_back(i);
    const int first = hlxtest::FirstDoubleBufferedRgba(dc);
    auto at = std::find(formats.begin(), formats.end(), first);
    if (at != formats.end()) std::rotate(formats.begin(), at, formats.end());
    return formats;
}

const Application& App() {
    static const Application app = [] {
        Application a;
        if (!hlxfuzz::StartDisplayDriver(true, &a.why, kBoardDevice)) return a;
        a.pid = platform::CreateSimProcess("C:\\apps\\modeler.exe");
        platform::ScopedProcess as(a.pid);
        WNDCLASSA wc{};
        wc.lpfnWndProc = &NoOpProc;
        wc.lpszClassName = "GlFuzz";
        RegisterClassA(&wc);
        a.window = CreateWindowExA(0, "GlFuzz", "", WS_POPUP, 0, 0, 640, 480, 0, 0, 0, nullptr);
        a.dc = GetDC(a.window);
        if (!platform::OpenGlLoadDriver(a.dc) || !hlxtest::SetFirstDoubleBufferedRgba(a.dc)) {
            a.why = "the OpenGL driver offers no double-buffered RGBA format on the display driver";
            a.dc = 0;
            return a;
        }
        a.windowFormats = WindowFormats(a.dc);
        const auto device = platform::RegistryGetString(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\VIDEO", "\\Device\\Video0");
        if (!device || !platform::RegistrySplitKernelPath(*device, &a.privateRoot, &a.privateKey)) {
            a.why = "the first display device has no key in the video device map";
            a.dc = 0;
            return a;
        }
        a.privateKey += "\\OpenGL\\Private";
        return a;
    }();
    return app;
}

// ---- an application of its own: window, format, road ----

// The driver's private value that turns its fast paths off: every draw of a
// context made while it is set takes the host pipeline.
constexpr char kFastPathsOff[] = "Fp8Off3Hw";
// The driver's private values for storing textures as S3TC blocks and for
// compressing RGB and RGBA images on the fly (-1: always, without the
// quality test).
constexpr char kTextureCompression[] = "Tc4Cmp9Xe";
constexpr const char* kAutoCompression[] = {"Ta9Cmp4Ru", "Ta9Cmp4Alf"};

// Window places on the 1280 x 1024 screen; whether the window is shown
// (a program draws before it shows its window as often as after), and
// whether another shown window covers part of it (its clip is then more
// than one rectangle).
struct Place {
    int x, y, width, height;
    bool shown, covered;
};
constexpr Place kPlaces[] = {
    {0, 0, 640, 480, false, false},     {0, 0, 640, 480, true, false},      {0, 0, 1, 1, true, false},
    {13, 7, 3, 2, true, false},         {100, 60, 64, 64, true, true},      {37, 23, 301, 199, true, false},
    {0, 0, 1280, 1024, true, true},     {200, 100, 640, 480, true, true},   {37, 23, 301, 199, false, false},
    {0, 0, 1, 1, false, false},         {0, 0, 1280, 1024, false, false},
    {900, 700, 640, 480, true, false},  // runs off the screen's right and bottom
    {-50, -30, 200, 150, true, false},  // starts above and left of the screen
    {1279, 1023, 64, 64, true, false},  // one pixel on the screen
    {2000, 1500, 100, 100, true, false}, {-700, -500, 640, 480, true, false},  // wholly off it
};

// What the first byte (and for an application of its own the second) chose.
struct Setting {
    bool ownWindow = false;  // false: the shared hidden window of the first setting
    bool fastPathsOff = false;
    bool textureCompression = false;  // the driver stores S3TC blocks
    bool alwaysCompress = false;      // and compresses every RGB and RGBA image it can
    Place place{0, 0, 640, 480, false, false};
    int format = 0;
};

Setting SettingOf(uint8_t first, Reader& r, const Application& app) {
    Setting s;
    if ((first >> 1) == 0) return s;
    // 0 to 126; 0 is the chip road and a hidden 640 x 480 window, as a
    // program makes it before it shows it.
    const uint32_t v = (first >> 1) - 1u;
    s.ownWindow = true;
    s.fastPathsOff = v & 1;
    s.place = kPlaces[(v >> 1) % std::size(kPlaces)];
    // Bits 5 and 6 lie above the sixteen places.
    static_assert(std::size(kPlaces) == 16);
    s.textureCompression = v & 0x20;
    s.alwaysCompress = s.textureCompression && (v & 0x40);
    const uint8_t format = r.U8();
    s.format = app.windowFormats.empty() ? 0 : app.windowFormats[format % app.windowFormats.size()];
    return s;
}

// The window, and the one that covers part of it, of an application of its own.
struct OwnWindow {
    HWND window = 0, cover = 0;
    HDC dc = 0;
    int width = 640, height = 480;

    bool open(const Setting& s) {
        const Place& p = s.place;
        window = CreateWindowExA(0, "GlFuzz", "", WS_POPUP | (p.shown ? WS_VISIBLE : 0), p.x, p.y, p.width, p.height, 0,
                                 0, 0, nullptr);
        if (!window) return false;
        width = p.width;
        height = p.height;
        if (p.covered)
            cover = CreateWindowExA(0, "GlFuzz", "", WS_POPUP | WS_VISIBLE, p.x + p.width / 3, p.y + p.height / 3,
                                    p.width / 3 + 1, p.height / 3 + 1, 0, 0, 0, nullptr);
        dc = GetDC(window);
        PixelFormatDescriptor pfd{};
        return dc && DescribePixelFormat(dc, s.format, sizeof pfd, &pfd) && SetPixelFormat(dc, s.format, &pfd);
    }
    void close() {
        if (dc) ReleaseDC(window, dc);
        if (cover) DestroyWindow(cover);
        if (window) DestroyWindow(window);
        *this = OwnWindow{};
    }
};

// ---- what an ordinary program does ----

// Coordinates, colours and depths a program draws with: inside, on and a
// little past the unit square, with a few steps past that.
constexpr GLfloat kSceneValues[] = {-1.0f, -0.5f, 0.0f, 0.5f,  1.0f, -0.75f, 0.25f, 0.9f,
                                    -1.5f, 1.5f,  0.1f, -0.1f, 2.0f, -2.0f,  0.999f, 0.001f};
// Vertices of the scene arrays: as many as the array storage has elements,
// so a later draw through another entry stays inside them.
constexpr uint32_t kSceneVertices = kLastElement + 1;

// What the application entries share: its window (resizable when the input
// has one of its own) and the scene's vertex and colour arrays, four floats
// a vertex.
struct Scene {
    OwnWindow* own = nullptr;
    int width = 640, height = 480;
    bool presetArrays = false;
    // The scene's arrays are set and nothing but the application's own
    // entries ran since: a draw may use them as they are.
    bool arraysSet = false;
    std::vector<GLfloat> vertices, colours;
    uint32_t calls = 0;  // gl* calls beyond the one each entry counts
    uint32_t pnDraws = 0;  // PN-triangle scenes that drew
    bool s3tc = false;     // the driver stores S3TC blocks
    // The last object-buffer name, timestamp handle and query name the driver gave.
    GLuint lastBuffer = 0, lastStamp = 0, lastQuery = 0;

    GLfloat value(Reader& r) { return kSceneValues[r.U8() % std::size(kSceneValues)]; }
    // A few vertices rewritten from the input; the rest keep their values.
    void reshape(Reader& r) {
        for (uint32_t i = 0, n = r.U8() % 5; i < n; ++i) {
            const uint32_t v = r.Below(kSceneVertices);
            for (int k = 0; k < 3; ++k) vertices[4 * v + k] = value(r);
        }
    }
};

Scene* g_scene = nullptr;

// Arrays the program did not give a pointer here are off, unless every array
// points into the array storage.
void OnlySceneArrays(bool colours) {
    if (!g_scene->presetArrays) {
        for (GLenum a : {GL_NORMAL_ARRAY, GL_INDEX_ARRAY, GL_TEXTURE_COORD_ARRAY, GL_EDGE_FLAG_ARRAY})
            glDisableClientState(a);
        if (!colours) glDisableClientState(GL_COLOR_ARRAY);
        g_scene->calls += colours ? 4 : 5;
    }
}

void SceneArrays(Caller& c) {
    Scene& s = *g_scene;
    Reader& r = c.reader();
    s.reshape(r);
    s.arraysSet = true;
    const GLint size = 2 + r.Below(3);
    const GLsizei stride = r.U8() & 1 ? 0 : 4 * sizeof(GLfloat);
    glVertexPointer(size, GL_FLOAT, stride, s.vertices.data());
    glEnableClientState(GL_VERTEX_ARRAY);
    const bool colours = r.U8() & 1;
    if (colours) {
        glColorPointer(4, GL_FLOAT, 0, s.colours.data());
        glEnableClientState(GL_COLOR_ARRAY);
    }
    s.calls += colours ? 3 : 1;
    OnlySceneArrays(colours);
}

// A count of vertices from `first` that stays inside the scene arrays.
GLsizei SceneCount(Reader& r, GLint first) {
    constexpr GLsizei kCounts[] = {3, 4, 6, 1, 2, 0, 5, 16, 24, 64};
    return std::min<GLsizei>(kCounts[r.Below(std::size(kCounts))], static_cast<GLsizei>(kSceneVertices) - first);
}

// The scene's arrays for a draw: set again, or as an earlier entry set them
// (a program sets its arrays, clears, then draws).
void ArraysForDraw(Caller& c) {
    if (!g_scene->arraysSet || (c.reader().U8() & 1)) SceneArrays(c);
}

void SceneDrawArrays(Caller& c) {
    ArraysForDraw(c);
    Reader& r = c.reader();
    const GLenum mode = GL_POINTS + r.Below(10);
    const GLint first = r.U8() % 8;
    glDrawArrays(mode, first, SceneCount(r, first));
}

void SceneDrawElements(Caller& c) {
    ArraysForDraw(c);
    Reader& r = c.reader();
    const GLenum mode = GL_POINTS + r.Below(10);
    const GLsizei count = SceneCount(r, 0);
    const uint32_t step = 1 + r.U8() % 7;
    GLushort indices[kSceneVertices];
    for (uint32_t i = 0; i < kSceneVertices; ++i) indices[i] = static_cast<GLushort>((i * step) % kSceneVertices);
    glDrawElements(mode, count, GL_UNSIGNED_SHORT, indices);
}

void SceneBeginEnd(Caller& c) {
    Scene& s = *g_scene;
    Reader& r = c.reader();
    s.reshape(r);
    const GLenum mode = GL_POINTS + r.Below(10);
    const uint32_t n = static_cast<uint32_t>(SceneCount(r, 0));
    const uint32_t form = r.U8();
    // Fog by per-vertex fog coordinates (EXT_fog_coord, through
    // wglGetProcAddress), per pixel or by vertex factors.
    using FogCoordf = void(APIENTRY*)(GLfloat);
    using FogCoorddv = void(APIENTRY*)(const GLdouble*);
    const auto fogf = reinterpret_cast<FogCoordf>(wglGetProcAddress("glFogCoordfEXT"));
    const auto fogdv = reinterpret_cast<FogCoorddv>(wglGetProcAddress("glFogCoorddvEXT"));
    const bool fog = (form & 32) && fogf && fogdv;
    if (fog) {
        glEnable(GL_FOG);
        glFogi(GL_FOG_COORDINATE_SOURCE_EXT, GL_FOG_COORDINATE_EXT);
        glHint(GL_FOG_HINT, (form & 64) ? GL_NICEST : GL_FASTEST);
        s.calls += 3;
    }
    glBegin(mode);
    for (uint32_t i = 0; i < n; ++i) {
        const GLfloat* v = &s.vertices[4 * i];
        if (form & 4) glColor4fv(&s.colours[4 * i]);
        if (form & 8) glNormal3f(v[1], v[2], v[0]);
        if (form & 16) glTexCoord2f(v[0], v[1]);
        if (fog) {
            const GLdouble d = v[3];
            (i & 1) ? fogdv(&d) : fogf(v[2]);
            s.calls += 1;
        }
        switch (form & 3) {
            case 0: glVertex2f(v[0], v[1]); break;
            case 1: glVertex3fv(v); break;
            case 2: glVertex4fv(v); break;
            default: glVertex3f(v[0], v[1], v[2]); break;
        }
        s.calls += 1 + ((form >> 2) & 1) + ((form >> 3) & 1) + ((form >> 4) & 1);
    }
    glEnd();
    s.calls += 1;
}

void SceneViewport(Caller& c) {
    const Scene& s = *g_scene;
    const int w = s.width, h = s.height;
    struct Box {
        int x, y, w, h;
    };
    const Box boxes[] = {
        {0, 0, w, h},         {w / 4, h / 4, w / 2, h / 2}, {-w / 2, -h / 2, w, h}, {0, 0, 2 * w, 2 * h},
        {0, 0, 1, 1},         {w - 1, h - 1, w, h},         {0, 0, 0, 0},           {w / 2, 0, w / 2 + 1, h},
        {-5000, -5000, 10000, 10000},
    };
    const Box& b = boxes[c.reader().Below(std::size(boxes))];
    glViewport(b.x, b.y, b.w, b.h);
}

void SceneScissor(Caller& c) {
    Scene& s = *g_scene;
    Reader& r = c.reader();
    if (r.U8() & 1) {
        glDisable(GL_SCISSOR_TEST);
        return;
    }
    const int w = s.width, h = s.height;
    const uint8_t box = r.U8();
    glEnable(GL_SCISSOR_TEST);
    glScissor(box & 1 ? 0 : w / 3, box & 2 ? 0 : h / 3, box & 4 ? w : w / 3 + 1, box & 8 ? h : 1);
    s.calls += 1;
}

void SceneClear(Caller& c) {
    Scene& s = *g_scene;
    Reader& r = c.reader();
    constexpr GLbitfield kClears[] = {
        GL_COLOR_BUFFER_BIT,
        GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT,
        GL_DEPTH_BUFFER_BIT,
        GL_STENCIL_BUFFER_BIT,
        GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT,
        GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT,
        GL_ACCUM_BUFFER_BIT,
    };
    GLfloat colour[4];
    for (GLfloat& v : colour) v = s.value(r);
    glClearColor(colour[0], colour[1], colour[2], colour[3]);
    glClearDepth(r.Below(3) / 2.0);
    glClearStencil(r.U8());
    const GLbitfield mask = kClears[r.Below(std::size(kClears))];
    glClear(mask);
    s.calls += 3;
    if (!(mask & GL_ACCUM_BUFFER_BIT)) return;
    // With the accumulation buffer: its clear value, then one operation
    // (an unknown one among them) at a value that may wrap or saturate.
    constexpr GLenum kOps[] = {GL_ACCUM, GL_LOAD, GL_RETURN, GL_MULT, GL_ADD, GL_ADD + 1};
    for (GLfloat& v : colour) v = s.value(r);
    glClearAccum(colour[0], colour[1], colour[2], colour[3]);
    glClear(GL_ACCUM_BUFFER_BIT);
    const float value = r.U8() % 4 ? s.value(r) : float(int32_t(r.U32())) * 1e-3f;
    glAccum(kOps[r.Below(std::size(kOps))], value);
    s.calls += 3;
}

// Projection and modelview as programs set them.
void SceneMatrices(Caller& c) {
    Scene& s = *g_scene;
    Reader& r = c.reader();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    switch (r.U8() % 4) {
        case 1: glOrtho(-1, 1, -1, 1, -1, 1); break;
        case 2: glOrtho(0, s.width, 0, s.height, -1, 1); break;
        case 3: glFrustum(-1, 1, -1, 1, 1, 10); break;
        default: break;
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    switch (r.U8() % 4) {
        case 1: glTranslatef(0, 0, -2); break;
        case 2: glRotatef(30, 0, 0, 1); break;
        case 3: glScalef(0.5f, 2, 1); break;
        default: break;
    }
    s.calls += 5;
}

// The state a draw's road depends on, set as programs set it.
void SceneState(Caller& c) {
    Scene& s = *g_scene;
    Reader& r = c.reader();
    const bool on = r.U8() & 1;
    auto toggle = [&](GLenum cap) { on ? glEnable(cap) : glDisable(cap); };
    switch (r.U8() % 11) {
        case 0:
            toggle(GL_DEPTH_TEST);
            glDepthFunc(GL_NEVER + r.Below(8));
            // The far plane: (1, 1) sets what follows aside until the range
            // changes or a flush point comes.
            glDepthRange(r.U8() & 1 ? 1.0 : 0.0, 1.0);
            s.calls += 1;
            break;
        case 1: toggle(GL_BLEND); glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); break;
        case 2: toggle(GL_CULL_FACE); glCullFace(r.U8() & 1 ? GL_FRONT : GL_BACK); break;
        case 3:
            toggle(GL_STENCIL_TEST);
            glStencilFunc(GL_NEVER + r.Below(8), r.U8(), 0xFF);
            glStencilOp(GL_KEEP, GL_KEEP, r.U8() & 1 ? GL_INCR : GL_REPLACE);
            s.calls += 1;
            break;
        case 4:
            toggle(GL_ALPHA_TEST);
            glAlphaFunc(GL_NEVER + r.Below(8), 0.5f);
            // Antialiased polygons take the same byte: no new input shape.
            toggle(GL_POLYGON_SMOOTH);
            s.calls += 1;
            break;
        case 5: toggle(GL_LIGHTING); glEnable(GL_LIGHT0); break;
        case 6: toggle(GL_TEXTURE_2D); glShadeModel(r.U8() & 1 ? GL_FLAT : GL_SMOOTH); break;
        case 7:
            toggle(GL_DITHER);
            glDepthMask(r.U8() & 1);
            // The occlusion test rides on the same byte: its slots fill at every flush.
            toggle(GL_OCCLUSION_TEST_HP);
            s.calls += 1;
            break;
        case 8:
            toggle(GL_POLYGON_OFFSET_FILL);
            glPolygonMode(GL_FRONT_AND_BACK, GL_POINT + r.Below(3));
            glHint(GL_POLYGON_SMOOTH_HINT, on ? GL_NICEST : GL_FASTEST);
            s.calls += 1;
            break;
        case 9: toggle(GL_LINE_STIPPLE); glDrawBuffer(r.U8() & 1 ? GL_FRONT : GL_BACK); break;
        default:
            toggle(GL_LINE_SMOOTH);
            glLineWidth(static_cast<GLfloat>(1 + r.Below(4)));
            glLineStipple(1 + r.Below(3), r.U16());
            s.calls += 2;
            break;
    }
    s.calls += 1;
}

void SceneSwap(Caller& c) {
    Scene& s = *g_scene;
    switch (c.reader().U8() % 3) {
        case 0: SwapBuffers(s.own->dc); break;
        case 1: glFlush(); break;
        default: glFinish(); break;
    }
}

// The swap interval through wglGetProcAddress, any int, then a swap that
// reads it.
void SceneSwapInterval(Caller& c) {
    Scene& s = *g_scene;
    using SetInterval = BOOL(APIENTRY*)(int);
    using GetInterval = int(APIENTRY*)();
    const auto set = reinterpret_cast<SetInterval>(wglGetProcAddress("wglSwapIntervalEXT"));
    const auto get = reinterpret_cast<GetInterval>(wglGetProcAddress("wglGetSwapIntervalEXT"));
    const int interval = static_cast<int>(c.reader().U32());
    if (set && !set(interval)) hlxfuzz::Fail("wglSwapIntervalEXT(%d) refused with a current context", interval);
    if (get) {
        const int value = get();
        if (value != 0 && value != 1) hlxfuzz::Fail("wglGetSwapIntervalEXT answered %d", value);
    }
    SwapBuffers(s.own->dc);
    s.calls += 3;
}

// A pbuffer through wglGetProcAddress: any size and creation attributes
// (pairs drawn from the ones the driver knows and a few it does not), any
// pixel format near the real ones, then a run of the other entry points
// with any attribute, value, buffer and handle, a clear through a context
// of its own, and its destruction. A handle the input makes up may name
// nothing or a pbuffer of an earlier scene.
void ScenePbuffer(Caller& c) {
    Scene& s = *g_scene;
    Reader& r = c.reader();
    using Create = HPBUFFERARB(APIENTRY*)(HDC, int, int, int, const int*);
    using GetDc = HDC(APIENTRY*)(HPBUFFERARB);
    using ReleaseDc = int(APIENTRY*)(HPBUFFERARB, HDC);
    using Destroy = BOOL(APIENTRY*)(HPBUFFERARB);
    using Query = BOOL(APIENTRY*)(HPBUFFERARB, int, int*);
    using TexImage = BOOL(APIENTRY*)(HPBUFFERARB, int);
    using SetAttrib = BOOL(APIENTRY*)(HPBUFFERARB, const int*);
    const auto create = reinterpret_cast<Create>(wglGetProcAddress("wglCreatePbufferARB"));
    const auto getDc = reinterpret_cast<GetDc>(wglGetProcAddress("wglGetPbufferDCARB"));
    const auto releaseDc = reinterpret_cast<ReleaseDc>(wglGetProcAddress("wglReleasePbufferDCARB"));
    const auto destroy = reinterpret_cast<Destroy>(wglGetProcAddress("wglDestroyPbufferARB"));
    const auto query = reinterpret_cast<Query>(wglGetProcAddress("wglQueryPbufferARB"));
    const auto bind = reinterpret_cast<TexImage>(wglGetProcAddress("wglBindTexImageARB"));
    const auto release = reinterpret_cast<TexImage>(wglGetProcAddress("wglReleaseTexImageARB"));
    const auto setAttrib = reinterpret_cast<SetAttrib>(wglGetProcAddress("wglSetPbufferAttribARB"));
    if (!create || !getDc || !releaseDc || !destroy || !query || !bind || !release || !setAttrib)
        hlxfuzz::Fail("wglGetProcAddress found no pbuffer entries with a current context");
    static constexpr int kAttributes[] = {0x2033, 0x2034, 0x2036, 0x2072, 0x2073, 0x2074, 0x207B, 0x207C,
                                          0x2014, 0x2000, 0x7FFFFFFF};
    static constexpr int kValues[] = {0,      1,      2,      3,      0x2075, 0x2076, 0x2077, 0x2078, 0x2079,
                                      0x207A, 0x207D, 0x2082, 0x2083, 0x2085, -1,     64,     0x7FFFFFFF};
    auto pairs = [&](int* list, uint32_t most) {
        const uint32_t n = r.Below(most + 1);
        for (uint32_t i = 0; i < n; ++i) {
            list[2 * i] = r.Pick(kAttributes);
            list[2 * i + 1] = r.Pick(kValues);
        }
        list[2 * n] = 0;
    };
    int attributes[13];
    pairs(attributes, 6);
    const int format = static_cast<int>(r.Below(8));
    const int width = static_cast<int>(r.Below(300)) - 2, height = static_cast<int>(r.Below(300)) - 2;
    const HPBUFFERARB p = create(s.own->dc, format, width, height, r.Below(8) == 0 ? nullptr : attributes);
    const HPBUFFERARB other = r.Below(4) == 0 ? static_cast<HPBUFFERARB>(r.U16()) : p;
    const HGLRC own = wglGetCurrentContext();
    for (uint32_t step = 0, steps = r.Below(8); step < steps; ++step) {
        int value = 0;
        switch (r.Below(7)) {
            case 0: query(other, r.Pick(kAttributes), &value); break;
            case 1: bind(other, r.Pick(kValues)); break;
            case 2: release(other, r.Pick(kValues)); break;
            case 3:
                pairs(attributes, 6);
                setAttrib(other, r.Below(8) == 0 ? nullptr : attributes);
                break;
            case 4: releaseDc(other, getDc(other)); break;
            case 5:
                if (const HDC dc = getDc(other)) {
                    const HGLRC context = wglCreateContext(dc);
                    if (context && wglMakeCurrent(dc, context)) {
                        glClearColor(s.value(r), s.value(r), s.value(r), 1.0f);
                        glClear(GL_COLOR_BUFFER_BIT);
                    }
                    wglMakeCurrent(s.own->dc, own);
                    if (context) wglDeleteContext(context);
                }
                break;
            default:
                if (r.Below(2)) glBindTexture(GL_TEXTURE_2D, r.Below(4));
                else {
                    GLuint name = 0;
                    glGetIntegerv(GL_TEXTURE_BINDING_2D, reinterpret_cast<GLint*>(&name));
                    glDeleteTextures(1, &name);
                }
                break;
        }
    }
    // Whatever unit 0 holds now (a bound pbuffer's image among them) is sampled.
    glEnable(GL_TEXTURE_2D);
    glRectf(-0.5f, -0.5f, 0.5f, 0.5f);
    glDisable(GL_TEXTURE_2D);
    if (p && !destroy(p)) hlxfuzz::Fail("wglDestroyPbufferARB refused the pbuffer it made");
    s.calls += 11;
}

// A small window of the program's own in the first format with an overlay
// plane: its layer context clears, draws, writes and copies pixels in both
// plane buffers and reads them back as colour indexes, whatever storage the
// display driver's plane gave them. Everything it made is gone afterwards.
void LayerWindow(Scene& s) {
    HWND window = CreateWindowExA(0, "GlFuzz", "", WS_POPUP | WS_VISIBLE, 40, 30, 48, 32, 0, 0, 0, nullptr);
    HDC dc = window ? GetDC(window) : 0;
    PixelFormatDescriptor pfd{};
    int format = 0;
    for (int i = 1, n = dc ? DescribePixelFormat(dc, 1, sizeof pfd, &pfd) : 0; i <= n && !format; ++i)
        if (DescribePixelFormat(dc, i, sizeof pfd, &pfd) && (pfd.bReserved & 0xF) == 1) format = i;
    HGLRC layer = format && SetPixelFormat(dc, format, &pfd) ? wglCreateLayerContext(dc, 1) : 0;
    const HGLRC own = wglGetCurrentContext();
    if (layer && wglMakeCurrent(dc, layer)) {
        constexpr int kSide = 8;
        GLubyte image[kSide * kSide], read[kSide * kSide];
        for (int i = 0; i < kSide * kSide; ++i) image[i] = static_cast<GLubyte>(i);
        for (GLenum buffer : {GL_BACK, GL_FRONT}) {
            glDrawBuffer(buffer);
            glReadBuffer(buffer);
            glClearIndex(3.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            glIndexi(9);
            glRectf(-0.5f, -0.5f, 0.5f, 0.5f);
            glRasterPos2f(-1.0f, -1.0f);
            glDrawPixels(kSide, kSide, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, image);
            glCopyPixels(0, 0, kSide, kSide, GL_COLOR);
            glReadPixels(0, 0, kSide, kSide, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, read);
        }
        glFinish();
        while (glGetError() != GL_NO_ERROR) {
        }
        s.calls += 22;
    }
    wglMakeCurrent(s.own->dc, own);
    if (layer) wglDeleteContext(layer);
    if (dc) ReleaseDC(window, dc);
    if (window) DestroyWindow(window);
}

// The layer-plane doors on the window drawn to: a layer context of any
// layer (a format without an overlay plane refuses it) and a layer swap of
// any plane mask, the main plane's included; then a window with an
// overlay plane.
void SceneLayerPlane(Caller& c) {
    Scene& s = *g_scene;
    if (!s.own) return;
    const int layer = static_cast<int>(c.reader().Below(5)) - 2;
    if (HGLRC layerContext = wglCreateLayerContext(s.own->dc, layer)) {
        // A layer context draws into the overlay plane's buffers.
        const HGLRC own = wglGetCurrentContext();
        if (wglMakeCurrent(s.own->dc, layerContext)) {
            glClearIndex(3.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            glIndexi(9);
            glRectf(-0.5f, -0.5f, 0.5f, 0.5f);
            s.calls += 4;
        }
        wglMakeCurrent(s.own->dc, own);
        wglDeleteContext(layerContext);
    }
    wglSwapLayerBuffers(s.own->dc, c.reader().U32());
    s.calls += 2;
    LayerWindow(s);
}

// A window of the program's own changes size and place, and is shown or
// hidden, while the context is current on it.
void SceneResize(Caller& c) {
    Scene& s = *g_scene;
    const Place& p = kPlaces[c.reader().Below(std::size(kPlaces))];
    if (!s.own) return;
    MoveWindow(s.own->window, p.x, p.y, p.width, p.height, TRUE);
    ShowWindow(s.own->window, p.shown ? SW_SHOW : SW_HIDE);
    s.width = p.width;
    s.height = p.height;
    s.calls += 1;
}

// Texture images as programs specify them: plain images (which the driver
// may compress on the fly), plain images into block formats, block data
// through glCompressedTexImage2DARB, and plain sub-images of either, at
// sizes the image storage backs.
void SceneTexture(Caller& c) {
    Scene& s = *g_scene;
    Reader& r = c.reader();
    constexpr GLint kInternal[] = {GL_RGB, GL_RGBA, 3, 4, GL_RGB8, GL_RGBA8, GL_RGB5, GL_RGBA4, GL_LUMINANCE,
                                   0x83F0, 0x83F1, 0x83F2, 0x83F3, 0x83A0, 0x83A1, 0x83A2, 0x83A3, 0x84ED, 0x84EE};
    constexpr GLenum kFormats[] = {GL_RGB, GL_RGBA, GL_BGR_EXT, GL_BGRA_EXT, GL_LUMINANCE, GL_LUMINANCE_ALPHA};
    constexpr GLenum kTypes[] = {GL_UNSIGNED_BYTE, GL_UNSIGNED_BYTE, GL_UNSIGNED_BYTE, GL_FLOAT, GL_UNSIGNED_SHORT};
    constexpr GLsizei kSizes[] = {1, 2, 4, 8, 16, 32, 64};
    using Compressed2D = void(APIENTRY*)(GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*);
    glBindTexture(GL_TEXTURE_2D, 1 + r.Below(3));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1 << r.Below(4));
    const GLint level = GLint(r.Below(3));
    const GLsizei w = kSizes[r.Below(std::size(kSizes))], h = kSizes[r.Below(std::size(kSizes))];
    const GLint internal = kInternal[r.Below(std::size(kInternal))];
    const GLenum format = kFormats[r.Below(std::size(kFormats))], type = kTypes[r.Below(std::size(kTypes))];
    switch (r.U8() % 3) {
        case 0: glTexImage2D(GL_TEXTURE_2D, level, internal, w, h, 0, format, type, c.Image()); break;
        case 1: {
            const auto compressed = reinterpret_cast<Compressed2D>(wglGetProcAddress("glCompressedTexImage2DARB"));
            const GLenum block = GLenum(0x83F0 + r.Below(4));
            GLsizei bytes = std::max(w, 4) * std::max(h, 4) / (block <= 0x83F1 ? 2 : 1);
            if (r.U8() % 8 == 0) bytes += 8;  // the wrong size, as programs sometimes pass
            if (compressed) compressed(GL_TEXTURE_2D, level, block, w, h, 0, bytes, c.Image());
            break;
        }
        default: {
            const GLint x = GLint(r.Below(3)) * 4, y = GLint(r.Below(3)) * 4;
            glTexSubImage2D(GL_TEXTURE_2D, level, x, y, w, h, format, type, c.Image());
            break;
        }
    }
    s.calls += 3;
}

// A texture draw of the unit square that samples whatever the bound
// target holds, which makes it resident (the cube map's coordinates point
// at every face).
void SampleTexture(GLenum target) {
    glEnable(target);
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 3; ++i) {
        const GLfloat u = i == 1 ? 1.0f : -1.0f, v = i == 2 ? 1.0f : -1.0f;
        glTexCoord3f(u, v, target == GL_TEXTURE_CUBE_MAP_ARB ? 1.0f - float(i) : 0.5f);
        glVertex2f(u, v);
    }
    glEnd();
    glDisable(target);
}

// Copies of the window into levels of any block format: the explicit DXT
// formats, the S3TC extension's own and the generic compressed ones (which
// the driver may keep as blocks or as texels), in 1D and 2D textures, with
// a border or without, at sizes 2^n + 2 x border; some textures made
// resident first by a draw that samples them. Each copied level is read
// back whole, and perhaps replaced in part first.
void SceneCopyBlockLevel(Caller& c) {
    Scene& s = *g_scene;
    Reader& r = c.reader();
    constexpr GLenum kBlockFormats[] = {0x83F0, 0x83F1, 0x83F2, 0x83F3,  // DXT1 RGB and RGBA, DXT3, DXT5
                                        0x83A0, 0x83A1, 0x83A2, 0x83A3,  // GL_RGB_S3TC .. GL_RGBA4_S3TC
                                        0x84E9, 0x84EA, 0x84EB, 0x84EC, 0x84ED, 0x84EE};  // generic ones
    const bool oneD = r.U8() & 1;
    const GLenum target = oneD ? GL_TEXTURE_1D : GL_TEXTURE_2D;
    // 1D textures have names of their own: a name keeps its first target.
    glBindTexture(target, (oneD ? 4 : 1) + r.Below(3));
    const GLenum internal = r.Pick(kBlockFormats);
    const GLint border = GLint(r.Below(2)), level = GLint(r.Below(3));
    const GLsizei inner = GLsizei(1) << r.Below(7), size = inner + 2 * border;
    const GLint x = GLint(r.Below(uint32_t(s.width) + 16)) - 8, y = GLint(r.Below(uint32_t(s.height) + 16)) - 8;
    if (r.U8() & 1) {
        if (oneD) glTexImage1D(target, 0, GL_RGBA8, 4, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE, c.Image());
        else glTexImage2D(target, 0, GL_RGBA8, 4, 4, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE, c.Image());
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        SampleTexture(target);
        s.calls += 9;
    }
    if (oneD) glCopyTexImage1D(target, level, internal, x, y, size, border);
    else glCopyTexImage2D(target, level, internal, x, y, size, size, border);
    if (r.U8() & 1) {
        const GLint offset = GLint(r.Below(uint32_t(inner))) - border;
        const GLsizei w = 1 + GLsizei(r.Below(uint32_t(inner - offset - border)));
        if (oneD) glCopyTexSubImage1D(target, level, offset, x, y, w);
        else glCopyTexSubImage2D(target, level, offset, offset, x, y, w, w);
        s.calls += 1;
    }
    // The image storage holds 66 x 66 texels of four bytes under any pack
    // modes the harness sets.
    glGetTexImage(target, level, r.U8() & 1 ? GL_RGBA : GL_BGRA_EXT, GL_UNSIGNED_BYTE, c.Image());
    s.calls += 3;
}

// Automatic mipmaps over levels a program specified one by one: levels of
// any size (a level above the base larger than the base), cube faces of
// different sizes, 3D levels of any extent; GL_GENERATE_MIPMAP turned on
// before or after them, a mipmap filter, then the texture made resident by
// a draw that samples it or by glMapTexture3DKVL (which loads a 3D texture
// however incomplete), and perhaps a level read back.
//
// Besides sizes drawn at random, chains whose levels the base does not
// imply, shaped so that a draw still samples them: a base of one texel is
// complete alone, whatever lies above it, so a 1 x 1 base under a 64-texel
// level 1 (on every face of a cube map) is drawn and its chain generated
// from it; the same with the base level moved to 1; a 4 x 4 base under a
// 64-texel level, which only glMapTexture3DKVL loads; and a cube map whose
// one face is 1 x 1 and the others 64 x 64. A texel of the base level is
// perhaps replaced afterwards.
void SceneGeneratedLevels(Caller& c) {
    Scene& s = *g_scene;
    Reader& r = c.reader();
    constexpr GLenum kGenerateMipmap = 0x8191;  // GL_GENERATE_MIPMAP(_SGIS)
    constexpr GLenum kTexture3D = 0x806F;
    constexpr GLenum kFaces[] = {GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB, GL_TEXTURE_CUBE_MAP_NEGATIVE_X_ARB,
                                 GL_TEXTURE_CUBE_MAP_POSITIVE_Y_ARB, GL_TEXTURE_CUBE_MAP_NEGATIVE_Y_ARB,
                                 GL_TEXTURE_CUBE_MAP_POSITIVE_Z_ARB, GL_TEXTURE_CUBE_MAP_NEGATIVE_Z_ARB};
    constexpr GLint kInternal[] = {GL_RGBA8, GL_RGB8, GL_RGBA, GL_LUMINANCE, 0x83F1, 0x84EE};
    using MapTexture3D = void(APIENTRY*)(GLint, GLvoid**);
    enum Shape : uint32_t { kAnySizes, kSmallBase, kBaseAtOne, kOddFace };
    const uint32_t kind = r.Below(3);
    const GLenum target = kind == 0 ? GL_TEXTURE_2D : kind == 1 ? GL_TEXTURE_CUBE_MAP_ARB : kTexture3D;
    glBindTexture(target, (kind == 0 ? 1 : kind == 1 ? 7 : 10) + r.Below(3));
    const GLint internal = r.Pick(kInternal);
    const uint8_t order = r.U8();
    const bool generateFirst = order & 1;
    const Shape shape = Shape((order >> 1) & 3);
    // A one-texel base, or (one time in two for the small base) four texels.
    const GLsizei smallBase = shape == kSmallBase && (order & 8) ? 4 : 1;
    const uint32_t oddFace = ((order >> 4) & 7) % 6;
    // A texel of level 0 replaced after it and after the last level, as a
    // program updates its texture: the way a 3D image tells the chain above
    // it is stale.
    const bool replaceTexel = order & 0x80;
    // The images are read under the pixel-store defaults (pushed and
    // restored), so the 64 x 64 RGBA levels stay inside the image storage.
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    for (GLenum pname : {GLenum{GL_UNPACK_ROW_LENGTH}, GLenum{GL_UNPACK_SKIP_ROWS}, GLenum{GL_UNPACK_SKIP_PIXELS},
                         GLenum{0x806D}, GLenum{0x806E}})  // skip images, image height
        glPixelStorei(pname, 0);
    if (generateFirst) glTexParameteri(target, kGenerateMipmap, GL_TRUE);
    // Sizes up to 64: 64 x 64 x 4 RGBA bytes lie in the image storage.
    auto side = [&r] { return GLsizei(1) << r.Below(7); };
    // The side of level `level` (face `face` of a cube map) for the shape,
    // or `any`, the size the input gave.
    auto sideOf = [&](GLint level, uint32_t face, GLsizei any) {
        switch (shape) {
            case kSmallBase: return level == 0 ? smallBase : level == 1 ? GLsizei(64) : any;
            case kBaseAtOne: return level == 1 ? GLsizei(1) : level == 2 ? GLsizei(64) : any;
            case kOddFace: return kind == 1 ? (face == oddFace ? GLsizei(1) : GLsizei(64)) : level == 1 ? GLsizei(64) : any;
            default: return any;
        }
    };
    const auto image3D = reinterpret_cast<TexImage3DProc>(wglGetProcAddress("glTexImage3D"));
    const auto subImage3D = reinterpret_cast<TexSubImage3DProc>(wglGetProcAddress("glTexSubImage3D"));
    auto replaceBaseTexel = [&] {
        if (!replaceTexel) return;
        if (kind != 2)
            glTexSubImage2D(kind == 1 ? kFaces[oddFace] : target, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, c.Image());
        else if (subImage3D)
            subImage3D(target, 0, 0, 0, 0, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, c.Image());
        s.calls += 1;
    };
    // The input gives the sizes of its first levels, read as they always
    // were (an input found before the shapes existed reads the same bytes);
    // the levels a shape adds past them take sizes of one texel.
    const GLint given = GLint(1 + r.Below(3));
    const GLint levels = shape == kSmallBase ? std::max(given, 3) : shape == kBaseAtOne ? 4 : given;
    for (GLint level = 0; level < levels; ++level) {
        const bool read = level < given;
        if (kind == 0) {
            const GLsizei w = read ? side() : 1, h = read ? side() : 1;
            const GLsizei n = sideOf(level, 0, w);
            glTexImage2D(target, level, internal, n, shape == kAnySizes ? h : n, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         c.Image());
        } else if (kind == 1) {
            for (uint32_t face = 0; face < std::size(kFaces); ++face) {
                const GLsizei n = sideOf(level, face, read ? side() : 1);
                glTexImage2D(kFaces[face], level, internal, n, n, 0, GL_RGBA, GL_UNSIGNED_BYTE, c.Image());
            }
            s.calls += 5;
        } else if (image3D) {
            // Up to 64 x 16 texels a slice and 1024 a level: the whole image
            // stays within the storage.
            const GLsizei w = read ? side() : 1, h = read ? std::min<GLsizei>(side(), 16) : 1;
            const GLsizei depth = read ? GLsizei(1) + GLsizei(r.Below(uint32_t(std::max<GLsizei>(1, 16 / h)))) : 1;
            const GLsizei n = sideOf(level, 0, w);
            if (shape == kAnySizes) image3D(target, level, internal, w, h, depth, 0, GL_RGBA, GL_UNSIGNED_BYTE, c.Image());
            else image3D(target, level, internal, n, std::min<GLsizei>(n, 16), 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, c.Image());
        }
        // Once after the base too: the first change of a base lays out the
        // chain it implies, the later ones only make it stale.
        if (level == 0) replaceBaseTexel();
        s.calls += 1;
    }
    replaceBaseTexel();
    glPopClientAttrib();
    if (!generateFirst) glTexParameteri(target, kGenerateMipmap, GL_TRUE);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, r.U8() & 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
    const bool baseGiven = r.U8() & 1;
    const GLint base = baseGiven ? GLint(r.Below(2)) : 0;
    if (baseGiven || shape == kBaseAtOne) glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, shape == kBaseAtOne ? 1 : base);
    const auto map = reinterpret_cast<MapTexture3D>(wglGetProcAddress("glMapTexture3DKVL"));
    if (kind == 2 && map && r.U8() & 1) {
        GLvoid* texels = nullptr;
        map(GLint(r.Below(3)), &texels);
    } else {
        SampleTexture(target);
    }
    if (r.U8() & 1)
        glGetTexImage(kind == 1 ? kFaces[r.Below(6)] : target, GLint(r.Below(3)), GL_RGBA, GL_UNSIGNED_BYTE,
                      c.Image());
    s.calls += 17;
}

// Copies of the window into textures as programs render to them: a
// texture of the window's 32-bit layout, made resident by a draw that
// samples it, then glCopyTexSubImage2D or glCopyTexImage2D of a level it
// holds from anywhere around the window, and the level read back. With
// S3TC storage on, one in eight of these steps copies into block levels or
// builds generated levels instead: the byte that says whether the texture
// is drawn first had its other bits unused, and an input that found a fault
// before these steps existed keeps its calls.
void SceneCopyTexture(Caller& c) {
    Scene& s = *g_scene;
    Reader& r = c.reader();
    constexpr GLsizei kSizes[] = {4, 8, 16, 32, 64};
    glBindTexture(GL_TEXTURE_2D, 1 + r.Below(3));
    const GLsizei size = kSizes[r.Below(std::size(kSizes))];
    const GLint level = GLint(r.Below(2));
    const GLsizei levelSize = std::max<GLsizei>(size >> level, 1);
    const uint8_t how = r.U8();
    if (s.s3tc && (how & 0xE0) == 0xE0) {
        hlxfuzz::Trace((how & 2) ? "scene: generated levels over levels of any size" : "scene: copies into block levels");
        (how & 2) ? SceneGeneratedLevels(c) : SceneCopyBlockLevel(c);
        return;
    }
    if (how & 1) {
        for (GLint l = 0; l <= level; ++l)
            glTexImage2D(GL_TEXTURE_2D, l, GL_RGBA8, std::max<GLsizei>(size >> l, 1), std::max<GLsizei>(size >> l, 1), 0,
                         GL_BGRA_EXT, GL_UNSIGNED_BYTE, c.Image());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, level ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, level);
        glEnable(GL_TEXTURE_2D);
        glBegin(GL_TRIANGLES);
        glTexCoord2f(0, 0);
        glVertex2f(-1, -1);
        glTexCoord2f(1, 0);
        glVertex2f(1, -1);
        glTexCoord2f(0, 1);
        glVertex2f(-1, 1);
        glEnd();
        s.calls += 12;
    }
    const GLint x = GLint(r.Below(uint32_t(s.width) + 16)) - 8, y = GLint(r.Below(uint32_t(s.height) + 16)) - 8;
    const GLint xoffset = GLint(r.Below(uint32_t(levelSize))), yoffset = GLint(r.Below(uint32_t(levelSize)));
    const GLsizei w = 1 + GLsizei(r.Below(uint32_t(levelSize - xoffset)));
    const GLsizei h = 1 + GLsizei(r.Below(uint32_t(levelSize - yoffset)));
    switch (r.U8() % 3) {
        case 0: glCopyTexSubImage2D(GL_TEXTURE_2D, level, xoffset, yoffset, x, y, w, h); break;
        case 1: glCopyTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, x, y, levelSize, levelSize, 0); break;
        default: glGetTexImage(GL_TEXTURE_2D, level, GL_BGRA_EXT, GL_UNSIGNED_BYTE, c.Image()); break;
    }
    s.calls += 2;
}

// Point and polygon-offset state as programs set it, with the values a
// careless one passes: sizes far beyond the window, attenuation that
// makes the size's denominator negative or zero, offsets that push depths
// past the range, and the faces drawn as points or outlines.
void ScenePoints(Caller& c) {
    Scene& s = *g_scene;
    Reader& r = c.reader();
    using PointParameterfv = void(APIENTRY*)(GLenum, const GLfloat*);
    constexpr GLenum kPointNames[] = {GL_POINT_SIZE_MIN, GL_POINT_SIZE_MAX, GL_POINT_FADE_THRESHOLD_SIZE,
                                      GL_POINT_DISTANCE_ATTENUATION};
    constexpr GLenum kOffsets[] = {GL_POLYGON_OFFSET_POINT, GL_POLYGON_OFFSET_LINE, GL_POLYGON_OFFSET_FILL};
    const bool on = r.U8() & 1;
    switch (r.U8() % 4) {
        case 0: {
            on ? glEnable(GL_POINT_SMOOTH) : glDisable(GL_POINT_SMOOTH);
            glPointSize(s.value(r) * 16.0f);
            // Sprites, with or without the coordinates replaced.
            const uint8_t sprite = r.U8();
            (sprite & 1) ? glEnable(GL_POINT_SPRITE_ARB) : glDisable(GL_POINT_SPRITE_ARB);
            glTexEnvi(GL_POINT_SPRITE_ARB, GL_COORD_REPLACE_ARB, (sprite & 2) ? GL_TRUE : GL_FALSE);
            s.calls += 3;
            break;
        }
        case 1: {
            const char* name = r.U8() & 1 ? "glPointParameterfvEXT" : "glPointParameterfvARB";
            const auto parameter = reinterpret_cast<PointParameterfv>(wglGetProcAddress(name));
            // Three values: the widest name's.
            const GLfloat v[3] = {c.Float(), c.Float(), c.Float()};
            if (parameter) parameter(kPointNames[r.Below(std::size(kPointNames))], v);
            break;
        }
        case 2: {
            const GLenum cap = kOffsets[r.Below(std::size(kOffsets))];
            on ? glEnable(cap) : glDisable(cap);
            glPolygonOffset(c.Float(), c.Float());
            s.calls += 1;
            break;
        }
        default:
            glPolygonMode(r.U8() & 1 ? GL_FRONT : GL_BACK, GL_POINT + r.Below(3));
            glEdgeFlag(on);
            s.calls += 1;
            break;
    }
}

// The driver's object extensions through wglGetProcAddress: object buffers
// (created from the image storage, updated and mapped within and beyond
// their pages), timestamps with handles given out or made up, occlusion
// queries, and the 3D-texture mapping. Every pointer passed covers what the
// entry may touch: updates read at most the image storage, and a mapped
// buffer is written only inside the size the driver reports.
void SceneObjects(Caller& c) {
    Scene& s = *g_scene;
    Reader& r = c.reader();
    auto proc = [](const char* name) { return reinterpret_cast<void*>(wglGetProcAddress(name)); };
    using NewBuffer = GLuint(APIENTRY*)(GLsizei, const void*, GLenum);
    using Update = void(APIENTRY*)(GLuint, GLuint, GLsizei, const void*, GLenum);
    using GetIv = void(APIENTRY*)(GLuint, GLenum, GLint*);
    using OneName = void(APIENTRY*)(GLuint);
    using IsName = GLboolean(APIENTRY*)(GLuint);
    using Map = void*(APIENTRY*)(GLuint);
    using MapTexture = void(APIENTRY*)(GLint, void**);
    using NewStamp = void(APIENTRY*)(GLuint*);
    using Names = void(APIENTRY*)(GLsizei, GLuint*);
    using End = void(APIENTRY*)();
    // A name the program was given, or any other.
    auto name = [&](GLuint given) { return r.U8() % 4 ? given : GLuint(r.U8() % 4 ? r.Below(16) : r.U32()); };
    constexpr GLenum kUsages[] = {0x8760, 0x8761, 0x8762, 0};
    constexpr GLenum kModes[] = {0x8762, 0x8763, 0x8760};
    constexpr GLenum kBufferNames[] = {0x8764, 0x8765, 0x8766};
    constexpr GLenum kQueryNames[] = {GL_PIXEL_COUNT_NV, GL_PIXEL_COUNT_AVAILABLE_NV, GL_PIXEL_COUNTER_BITS_NV};
    switch (r.U8() % 7) {
        case 0: {
            const auto create = reinterpret_cast<NewBuffer>(proc("glNewObjectBufferKVL"));
            const GLsizei size = r.U8() % 8 ? GLsizei(r.Below(kImageBytes + 1)) : GLsizei(r.U32());
            const bool data = r.U8() & 1 && size >= 0 && size_t(size) <= kImageBytes;
            if (create) s.lastBuffer = create(size, data ? c.Image() : nullptr, kUsages[r.Below(std::size(kUsages))]);
            break;
        }
        case 1: {
            const auto update = reinterpret_cast<Update>(proc("glUpdateObjectBufferKVL"));
            const GLuint offset = r.U8() % 4 ? r.Below(8192) : r.U32();
            // The bytes read come from the image storage, which bounds the size a program passes.
            const GLsizei size = r.U8() % 8 ? GLsizei(r.Below(kImageBytes + 1)) : -GLsizei(r.Below(8));
            if (update) update(name(s.lastBuffer), offset, size, c.Image(), kModes[r.Below(std::size(kModes))]);
            break;
        }
        case 2: {
            const auto get = reinterpret_cast<GetIv>(proc(r.U8() & 1 ? "glGetObjectBufferivKVL" : "glGetObjectBufferfvKVL"));
            GLint value[4] = {};
            if (get) get(name(s.lastBuffer), kBufferNames[r.Below(std::size(kBufferNames))], value);
            const auto is = reinterpret_cast<IsName>(proc("glIsObjectBufferKVL"));
            if (is) is(name(s.lastBuffer));
            break;
        }
        case 3: {
            const auto map = reinterpret_cast<Map>(proc("glMapObjectBufferKVL"));
            const auto getiv = reinterpret_cast<GetIv>(proc("glGetObjectBufferivKVL"));
            const GLuint buffer = name(s.lastBuffer);
            auto* bytes = map ? static_cast<uint8_t*>(map(buffer)) : nullptr;
            GLint size = 0;
            if (bytes && getiv) getiv(buffer, 0x8764, &size);
            if (bytes && size > 0) std::memset(bytes + r.Below(uint32_t(size)), r.U8(), 1);
            const auto unmap = reinterpret_cast<OneName>(proc("glUnmapObjectBufferKVL"));
            const auto remove = reinterpret_cast<OneName>(
                proc(r.U8() & 1 ? "glDeleteObjectBufferKVL" : "glFreeObjectBufferKVL"));
            if (unmap && r.U8() & 1) unmap(name(buffer));
            if (remove && r.U8() & 1) remove(name(buffer));
            break;
        }
        case 4: {
            const auto create = reinterpret_cast<NewStamp>(proc("glNewTimestampKVL"));
            const char* const kStampEntries[] = {"glSendTimestampKVL", "glWaitTimestampKVL", "glDeleteTimestampKVL"};
            if (create && r.U8() & 1) create(&s.lastStamp);
            const auto entry = reinterpret_cast<OneName>(proc(kStampEntries[r.Below(3)]));
            if (entry) entry(name(s.lastStamp));
            break;
        }
        case 5: {
            const auto gen = reinterpret_cast<Names>(proc("glGenOcclusionQueriesNV"));
            const auto del = reinterpret_cast<Names>(proc("glDeleteOcclusionQueriesNV"));
            const auto is = reinterpret_cast<IsName>(proc("glIsOcclusionQueryNV"));
            const auto begin = reinterpret_cast<OneName>(proc("glBeginOcclusionQueryNV"));
            const auto end = reinterpret_cast<End>(proc("glEndOcclusionQueryNV"));
            const auto get = reinterpret_cast<GetIv>(
                proc(r.U8() & 1 ? "glGetOcclusionQueryivNV" : "glGetOcclusionQueryuivNV"));
            GLuint ids[4] = {};
            GLint value[4] = {};
            const GLsizei n = GLsizei(r.Below(5)) - 1;
            switch (r.U8() % 6) {
                case 0: if (gen) gen(n, ids); s.lastQuery = ids[0]; break;
                case 1: ids[0] = name(s.lastQuery); if (del) del(n, ids); break;
                case 2: if (begin) begin(name(s.lastQuery)); break;
                case 3: if (end) end(); break;
                case 4: if (get) get(name(s.lastQuery), kQueryNames[r.Below(std::size(kQueryNames))], value); break;
                default: if (is) is(name(s.lastQuery)); break;
            }
            break;
        }
        default: {
            const auto map = reinterpret_cast<MapTexture>(proc("glMapTexture3DKVL"));
            const auto unmap = reinterpret_cast<End>(proc("glUnmapTexture3DKVL"));
            void* texels = nullptr;
            const GLint level = r.U8() % 4 ? GLint(r.Below(14)) - 1 : GLint(r.U32());
            if (map) map(level, &texels);
            if (unmap) unmap();
            break;
        }
    }
    s.calls += 2;
}

// Vertex blending through wglGetProcAddress: weights of every type and size
// (within the limit or not), the blend count, the streams and their normals
// on stream 0, 1 or past the count, the blend environment, and with blending
// on or off the state calls that take the blended matrices (light position
// and spot direction, clip and eye planes, the raster position). Every
// pointer covers four elements, the most any of these entries reads.
void SceneBlending(Caller& c) {
    Scene& s = *g_scene;
    Reader& r = c.reader();
    auto proc = [](const char* name) { return reinterpret_cast<void*>(wglGetProcAddress(name)); };
    const char* const kWeights[] = {"glWeightbvARB", "glWeightsvARB",  "glWeightivARB",  "glWeightfvARB",
                                    "glWeightdvARB", "glWeightuivARB", "glWeightubvARB", "glWeightusvARB"};
    const char* const kStreams[] = {
        "glVertexStream2ivKVL", "glVertexStream2fvKVL", "glVertexStream3svKVL", "glVertexStream3ivKVL",
        "glVertexStream3fvKVL", "glVertexStream3dvKVL", "glVertexStream4svKVL", "glVertexStream4ivKVL",
        "glVertexStream4fvKVL", "glVertexStream4dvKVL", "glNormalStream3bvKVL", "glNormalStream3svKVL",
        "glNormalStream3ivKVL", "glNormalStream3fvKVL", "glNormalStream3dvKVL", "glVertexStream2dvKVL",
        "glVertexStream2svKVL"};
    // The stream enums and the one blend-environment name (the driver's own).
    constexpr GLenum kVertexSource = 0x876C, kStream0 = 0x876D;
    constexpr GLenum kUnitModes[] = {GL_MODELVIEW, GL_MODELVIEW1_ARB, GL_MODELVIEW2_ARB, GL_MODELVIEW3_ARB};
    // Doubles are the widest element; any type reads at most four of them.
    double values[4];
    for (double& v : values) v = r.U8() % 8 ? double(int(r.U8()) - 128) / 64.0 : double(int32_t(r.U32()));
    const GLenum stream = kStream0 + (r.U8() % 4 ? r.Below(3) : r.U32());
    switch (r.U8() % 8) {
        case 0: {
            using Weight = void(APIENTRY*)(GLint, const void*);
            constexpr uint64_t kWidths[] = {1, 2, 4, 4, 8, 4, 1, 2};
            const uint32_t which = r.Below(std::size(kWeights));
            const auto weight = reinterpret_cast<Weight>(proc(kWeights[which]));
            const GLint size = r.U8() % 8 ? GLint(r.Below(6)) - 1 : GLint(r.U32());
            // At once no more than the vertex units are read; a list keeps
            // (and reads) as many as a record holds. Past that, none.
            const uint64_t bytes = size > 0 ? uint64_t(size) * kWidths[which] : 0;
            if (weight && bytes <= sizeof values) weight(size, values);
            else if (weight) weight(size, ClientMemory::Get().Cover(bytes <= 32756 ? bytes : 0));
            break;
        }
        case 1: {
            using Count = void(APIENTRY*)(GLint);
            const auto count = reinterpret_cast<Count>(proc("glVertexBlendARB"));
            if (count) count(r.U8() % 8 ? GLint(r.Below(6)) - 1 : GLint(r.U32()));
            break;
        }
        case 2: {
            using Stream = void(APIENTRY*)(GLenum, const void*);
            const auto entry = reinterpret_cast<Stream>(proc(kStreams[r.Below(std::size(kStreams))]));
            if (entry) entry(stream, values);
            break;
        }
        case 3: {
            using Stream3f = void(APIENTRY*)(GLenum, GLfloat, GLfloat, GLfloat);
            using Stream4d = void(APIENTRY*)(GLenum, GLdouble, GLdouble, GLdouble, GLdouble);
            const auto s3f = reinterpret_cast<Stream3f>(proc("glVertexStream3fKVL"));
            const auto s4d = reinterpret_cast<Stream4d>(proc("glVertexStream4dKVL"));
            if (r.U8() & 1) {
                if (s3f) s3f(stream, float(values[0]), float(values[1]), float(values[2]));
            } else if (s4d) {
                s4d(stream, values[0], values[1], values[2], values[3]);
            }
            break;
        }
        case 4: {
            using EnvI = void(APIENTRY*)(GLenum, GLint);
            using EnvF = void(APIENTRY*)(GLenum, GLfloat);
            const GLenum pname = r.U8() % 4 ? kVertexSource : r.U32();
            glMatrixMode(kUnitModes[r.Below(std::size(kUnitModes))]);
            if (r.U8() & 1) {
                const auto env = reinterpret_cast<EnvI>(proc("glVertexBlendEnviKVL"));
                if (env) env(pname, GLint(stream));
            } else {
                const auto env = reinterpret_cast<EnvF>(proc("glVertexBlendEnvfKVL"));
                if (env) env(pname, r.U8() % 4 ? float(stream) : float(values[0]) * 1e30f);
            }
            glMatrixMode(GL_MODELVIEW);
            break;
        }
        case 5: {
            // A unit's own matrix, possibly singular, for the blended inverse.
            glMatrixMode(kUnitModes[r.Below(std::size(kUnitModes))]);
            GLfloat m[16];
            for (int k = 0; k < 16; ++k) m[k] = float(values[k % 4]) * float(r.U8() % 3);
            glLoadMatrixf(m);
            glMatrixMode(GL_MODELVIEW);
            break;
        }
        default: {
            (r.U8() & 1) ? glEnable(GL_VERTEX_BLEND_ARB) : glDisable(GL_VERTEX_BLEND_ARB);
            if (r.U8() & 1) glEnable(GL_WEIGHT_SUM_UNITY_ARB);
            const GLfloat v[4] = {float(values[0]), float(values[1]), float(values[2]), float(values[3])};
            const GLdouble plane[4] = {values[0], values[1], values[2], values[3]};
            switch (r.U8() % 5) {
                case 0: glLightfv(GL_LIGHT0, GL_POSITION, v); break;
                case 1: glLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, v); break;
                case 2: glClipPlane(GL_CLIP_PLANE0, plane); break;
                case 3: glTexGenfv(GL_S, GL_EYE_PLANE, v); break;
                default: glRasterPos4fv(v); break;
            }
            break;
        }
    }
    s.calls += 2;
}

// The 3D-host plug-in's private draws through wglGetProcAddress. Every
// index stays at or below kLastElement and both draws read 12-byte triples,
// so each triple lies inside whatever array storage or scene array the
// vertex, normal and unit-0 pointers name; a list of an array that is off,
// or a null list, stands in for what a program need not pass.
void ScenePrivateDraws(Caller& c) {
    ArraysForDraw(c);
    Scene& s = *g_scene;
    Reader& r = c.reader();
    using DrawElementsHlx = void(APIENTRY*)(GLenum, GLsizei, const GLint*, const GLint*, const GLint*);
    using DrawWireTrianglesHlx = void(APIENTRY*)(GLsizei, const WireFace*, GLsizei, const GLfloat*);
    GLint lists[3][kLastElement + 1];
    for (auto& list : lists) {
        const uint32_t step = r.U8();
        for (uint32_t i = 0; i <= uint32_t(kLastElement); ++i)
            list[i] = GLint((i * step + step / 2) % (kLastElement + 1));
    }
    const GLsizei count = r.U8() % 8 ? GLsizei(r.Below(kLastElement + 2)) : -GLsizei(r.Below(4));
    if (r.U8() & 1) {
        const auto draw = reinterpret_cast<DrawElementsHlx>(wglGetProcAddress("glDrawElementsHLX"));
        const GLenum mode = r.U8() % 8 ? GL_POINTS + r.Below(10) : c.Enum();
        auto list = [&](int k) { return r.U8() % 4 ? lists[k] : nullptr; };
        if (draw) draw(mode, count, list(0), list(1), list(2));
    } else {
        const auto draw = reinterpret_cast<DrawWireTrianglesHlx>(wglGetProcAddress("glDrawWireTrianglesHLX"));
        WireFace faces[kLastElement + 1];
        for (uint32_t f = 0; f <= uint32_t(kLastElement); ++f)
            faces[f] = {lists[0][f], lists[1][f], lists[2][f], r.U8()};
        const bool own = r.U8() % 8 != 0;
        if (draw) draw(count, own ? faces : nullptr, GLsizei(kSceneVertices), own ? s.vertices.data() : nullptr);
    }
}

// PN triangles through wglGetProcAddress: the level and both modes, in
// either entry form, with values in and out of range (NaN and the
// infinities among them) and names around the extension's, sometimes
// inside glBegin/glEnd; the capability switched; triangles, strips and
// fans drawn with normals while it may be on. No pointer is passed.
void ScenePnTriangles(Caller& c) {
    Scene& s = *g_scene;
    Reader& r = c.reader();
    using PnI = void(APIENTRY*)(GLenum, GLint);
    using PnF = void(APIENTRY*)(GLenum, GLfloat);
    const auto pni = reinterpret_cast<PnI>(wglGetProcAddress("glPNTrianglesiKVL"));
    const auto pnf = reinterpret_cast<PnF>(wglGetProcAddress("glPNTrianglesfKVL"));
    constexpr GLenum kPnTriangles = 0x87F0, kFirstName = 0x87F1;
    const GLenum pname = r.U8() % 8 ? kFirstName + r.Below(8) : c.Enum();
    GLfloat value = 0.0f;
    switch (r.U8() % 4) {
        case 0: value = float(kFirstName + 4 + r.Below(4)) + float(r.U8()) / 256.0f; break;
        case 1: value = float(r.Below(33)) / 4.0f - 0.5f; break;
        case 2: value = r.Pick(kFloatValues); break;
        default: value = c.Float(); break;
    }
    const bool inside = r.U8() % 8 == 0;
    if (inside) glBegin(GL_TRIANGLES);
    if (r.U8() & 1) {
        if (pni) pni(pname, r.U8() % 4 ? GLint(kFirstName + 4 + r.Below(4)) : c.Int());
    } else if (pnf) {
        pnf(pname, value);
    }
    if (inside) glEnd();
    if (r.U8() & 1) (r.U8() & 1) ? glEnable(kPnTriangles) : glDisable(kPnTriangles);
    const GLenum mode = GL_TRIANGLES + r.Below(3);
    // Each triangle becomes up to (level + 1)^2 filled ones on the host,
    // each of them up to the window's size: a few triangles in a few scenes
    // keep an input's run time bounded under the sanitizers while every form
    // of the primitive is still reached.
    constexpr uint32_t kPnDrawsPerInput = 2;
    uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(SceneCount(r, 0)), 3);
    if (s.pnDraws >= kPnDrawsPerInput) n = 0;
    else ++s.pnDraws;
    glBegin(mode);
    for (uint32_t i = 0; i < n; ++i) {
        const GLfloat* v = &s.vertices[4 * i];
        glNormal3f(v[1], v[2], v[0]);
        glVertex4fv(v);
    }
    glEnd();
    // Every later triangle of the input would be tessellated too: the
    // capability ends with the scene.
    glDisable(kPnTriangles);
    s.calls += n * 2 + 6;
}

// The ARB program calls through wglGetProcAddress: names generated, bound
// to either target, to none or to the other's, deleted while bound or
// enabled; texts of any length and format (the text buffer covers the
// length, none is passed past the image storage); parameters at any index;
// the queries with any pname, the string read into a buffer of the length
// the driver reports.
void ScenePrograms(Caller& c) {
    Reader& r = c.reader();
    auto proc = [](const char* name) { return reinterpret_cast<void*>(wglGetProcAddress(name)); };
    using Names = void(APIENTRY*)(GLsizei, GLuint*);
    using Bind = void(APIENTRY*)(GLenum, GLuint);
    using String = void(APIENTRY*)(GLenum, GLenum, GLsizei, const void*);
    using Param4f = void(APIENTRY*)(GLenum, GLuint, GLfloat, GLfloat, GLfloat, GLfloat);
    using Param4d = void(APIENTRY*)(GLenum, GLuint, GLdouble, GLdouble, GLdouble, GLdouble);
    using Paramfv = void(APIENTRY*)(GLenum, GLuint, GLfloat*);
    using Paramdv = void(APIENTRY*)(GLenum, GLuint, GLdouble*);
    using GetIv = void(APIENTRY*)(GLenum, GLenum, GLint*);
    using GetString = void(APIENTRY*)(GLenum, GLenum, void*);
    using IsName = GLboolean(APIENTRY*)(GLuint);
    constexpr GLenum kTargets[] = {GL_VERTEX_PROGRAM_ARB, GL_FRAGMENT_PROGRAM_ARB, GL_VERTEX_PROGRAM_ARB,
                                   GL_FRAGMENT_PROGRAM_ARB, GL_TEXTURE_2D, 0};
    const GLenum target = r.U8() % 8 ? kTargets[r.Below(std::size(kTargets))] : r.U32();
    const GLuint name = r.U8() % 8 ? r.Below(12) : r.U32();
    const GLuint index = r.U8() % 4 ? r.Below(10) : r.U32();
    GLuint names[4] = {name, name + 1, 0, r.Below(12)};
    GLdouble doubles[4] = {};
    GLfloat floats[4] = {};
    const GLsizei n = GLsizei(r.Below(6)) - 1;
    switch (r.U8() % 12) {
        case 0: if (auto gen = reinterpret_cast<Names>(proc("glGenProgramsARB"))) gen(n, names); break;
        case 1: if (auto bind = reinterpret_cast<Bind>(proc("glBindProgramARB"))) bind(target, name); break;
        case 2:
            if (auto del = reinterpret_cast<Names>(proc("glDeleteProgramsARB"))) del(n, names);
            break;
        case 3: {
            const GLenum format = r.U8() % 4 ? GL_PROGRAM_FORMAT_ASCII_ARB : r.U32();
            const GLsizei length = r.U8() % 8 ? GLsizei(r.Below(96)) - 1 : GLsizei(r.U32());
            const bool covered = length >= 0 && size_t(length) <= kImageBytes && r.U8() % 8;
            if (auto load = reinterpret_cast<String>(proc("glProgramStringARB")))
                load(target, format, length, covered ? c.Image() : nullptr);
            break;
        }
        case 4: {
            const char* kNames[] = {"glProgramEnvParameter4fARB", "glProgramLocalParameter4fARB"};
            if (auto set = reinterpret_cast<Param4f>(proc(kNames[r.U8() & 1])))
                set(target, index, c.Float(), c.Float(), c.Float(), c.Float());
            break;
        }
        case 5: {
            const char* kNames[] = {"glProgramEnvParameter4dARB", "glProgramLocalParameter4dARB"};
            if (auto set = reinterpret_cast<Param4d>(proc(kNames[r.U8() & 1])))
                set(target, index, c.Float(), c.Float(), r.U8() & 1 ? 1e300 : -1e-300, c.Float());
            break;
        }
        case 6: {
            const char* kNames[] = {"glProgramEnvParameter4fvARB", "glProgramLocalParameter4fvARB",
                                    "glGetProgramEnvParameterfvARB", "glGetProgramLocalParameterfvARB"};
            for (GLfloat& f : floats) f = c.Float();
            if (auto call = reinterpret_cast<Paramfv>(proc(kNames[r.Below(4)]))) call(target, index, floats);
            break;
        }
        case 7: {
            const char* kNames[] = {"glProgramEnvParameter4dvARB", "glProgramLocalParameter4dvARB",
                                    "glGetProgramEnvParameterdvARB", "glGetProgramLocalParameterdvARB"};
            for (GLdouble& d : doubles) d = c.Float();
            if (auto call = reinterpret_cast<Paramdv>(proc(kNames[r.Below(4)]))) call(target, index, doubles);
            break;
        }
        case 8: {
            GLint value[4] = {};
            const GLenum pname = r.U8() % 8 ? 0x8800 + r.Below(0xC0) : r.U32();
            if (auto get = reinterpret_cast<GetIv>(proc("glGetProgramivARB"))) get(target, pname, value);
            break;
        }
        case 9: {
            const auto getiv = reinterpret_cast<GetIv>(proc("glGetProgramivARB"));
            const auto get = reinterpret_cast<GetString>(proc("glGetProgramStringARB"));
            GLint length = 0;
            if (getiv) getiv(target, GL_PROGRAM_LENGTH_ARB, &length);
            std::vector<uint8_t> text(size_t(std::max(length, 0)) + 1);
            if (get) get(target, r.U8() % 4 ? GL_PROGRAM_STRING_ARB : r.U32(), text.data());
            break;
        }
        case 10: if (auto is = reinterpret_cast<IsName>(proc("glIsProgramARB"))) is(name); break;
        default: {
            const GLenum cap = r.U8() & 1 ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB;
            if (r.U8() & 1) glEnable(cap);
            else glDisable(cap);
            break;
        }
    }
    g_scene->calls += 1;
}

// The arrays and capabilities the application's entries set, for the
// dictionary: any export's enum may be one of them.
constexpr GLenum kSceneEnums[] = {
    GL_VERTEX_ARRAY, GL_COLOR_ARRAY,  GL_NORMAL_ARRAY,  GL_INDEX_ARRAY,   GL_TEXTURE_COORD_ARRAY,
    GL_EDGE_FLAG_ARRAY, GL_DEPTH_TEST, GL_SCISSOR_TEST, GL_STENCIL_TEST, GL_BLEND,
    GL_CULL_FACE,    GL_ALPHA_TEST,   GL_LIGHTING,      GL_LIGHT0,        GL_TEXTURE_2D,
    GL_DITHER,       GL_POLYGON_OFFSET_FILL, GL_LINE_STIPPLE, GL_FRONT_AND_BACK, GL_UNSIGNED_SHORT,
    // The object extensions' usages, update modes and queries.
    0x8760, 0x8761, 0x8762, 0x8763, 0x8764, 0x8765,
    GL_PIXEL_COUNTER_BITS_NV, GL_CURRENT_OCCLUSION_QUERY_ID_NV, GL_PIXEL_COUNT_NV, GL_PIXEL_COUNT_AVAILABLE_NV,
    GL_OCCLUSION_TEST_HP, GL_OCCLUSION_TEST_RESULT_HP,
    // Vertex blending's capabilities, the blend-environment name and the first streams.
    GL_VERTEX_BLEND_ARB, GL_WEIGHT_SUM_UNITY_ARB, 0x876C, 0x876D, 0x876E,
    // The program targets, the text format and the program string.
    GL_VERTEX_PROGRAM_ARB, GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GL_PROGRAM_STRING_ARB,
};

// The map targets, list modes and the 3D target, and sizes at the 32- and
// 64-bit limits of what a compile works out (a product of two of them, times
// a pixel's or a point's bytes), for the dictionary.
constexpr uint32_t kLimitWords[] = {
    GL_MAP1_VERTEX_4, GL_MAP2_COLOR_4, GL_MAP2_VERTEX_3, GL_MAP2_VERTEX_4, GL_COMPILE, GL_COMPILE_AND_EXECUTE,
    0x806F /* GL_TEXTURE_3D */, GL_PIXEL_MAP_I_TO_I, GL_PIXEL_MAP_R_TO_R, GL_4_BYTES,
    0x7FFFFFFF, 0x40000000, 0x20000000, 0x10000, 0x10001, 0x8000, 631832658, 1824726041,
    2147352580, 536903681, 1380655685, 8681, 384773, 67992, 37171, 107367629,
};

// The block formats a copy or an image may ask for, automatic mipmaps and
// the targets whose levels are specified one by one, for the dictionary.
constexpr uint32_t kTextureWords[] = {
    0x83F0, 0x83F1, 0x83F2, 0x83F3, 0x83A0, 0x83A1, 0x83A2, 0x83A3, 0x84E9, 0x84EA, 0x84EB, 0x84EC, 0x84ED, 0x84EE,
    0x8191 /* GL_GENERATE_MIPMAP */, GL_TEXTURE_1D, GL_TEXTURE_CUBE_MAP_ARB, GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB,
};

struct AppEntry {
    const char* name;
    void (*call)(Caller&);
};
constexpr AppEntry kAppEntries[] = {
    {"scene: arrays", &SceneArrays},
    {"scene: glDrawArrays", &SceneDrawArrays}, {"scene: glDrawElements", &SceneDrawElements},
    {"scene: glBegin/glEnd", &SceneBeginEnd},  {"scene: glViewport", &SceneViewport},
    {"scene: glScissor", &SceneScissor},       {"scene: glClear", &SceneClear},
    {"scene: matrices", &SceneMatrices},       {"scene: state", &SceneState},
    {"scene: SwapBuffers or glFinish", &SceneSwap},        {"scene: window resized", &SceneResize},
    {"scene: texture image", &SceneTexture},   {"scene: points and polygon offset", &ScenePoints},
    {"scene: object buffers, timestamps and occlusion queries", &SceneObjects},
    {"scene: vertex blending and streams", &SceneBlending},
    {"scene: glDrawElementsHLX and glDrawWireTrianglesHLX", &ScenePrivateDraws},
    {"scene: PN triangles", &ScenePnTriangles},
    {"scene: swap interval", &SceneSwapInterval},
    {"scene: pbuffers and render-to-texture", &ScenePbuffer},
    {"scene: layer planes", &SceneLayerPlane},
    {"scene: copies into textures", &SceneCopyTexture},
    {"scene: ARB programs", &ScenePrograms},
};

// Every array gets a pointer into the array storage, so draws may reach any
// element up to kLastElement.
void PresetArrays(const uint8_t* arrays) {
    glVertexPointer(4, GL_FLOAT, 0, arrays);
    glNormalPointer(GL_FLOAT, 0, arrays);
    glColorPointer(4, GL_FLOAT, 0, arrays);
    glIndexPointer(GL_FLOAT, 0, arrays);
    glTexCoordPointer(4, GL_FLOAT, 0, arrays);
    glEdgeFlagPointer(0, arrays);
}

// Array and image contents: every value a vertex may hold, NaN and the
// infinities among them.
void FillValues(std::vector<uint8_t>& bytes) {
    constexpr size_t n = sizeof kFloatValues / sizeof kFloatValues[0];
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) std::memcpy(&bytes[i], &kFloatValues[(i / 4) % n], 4);
}

}  // namespace

std::vector<uint32_t> hlxfuzz::DictionaryWords() {
    std::vector<uint32_t> words;
    for (const EnumBlock& b : kEnumBlocks)
        for (uint32_t i = 0; i < b.count && i < 16; ++i) words.push_back(b.first + i);
    words.insert(words.end(), std::begin(kMasks), std::end(kMasks));
    words.insert(words.end(), std::begin(kErrors), std::end(kErrors));
    words.insert(words.end(), std::begin(kSceneEnums), std::end(kSceneEnums));
    words.insert(words.end(), std::begin(kLimitWords), std::end(kLimitWords));
    words.insert(words.end(), std::begin(kTextureWords), std::end(kTextureWords));
    return words;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Application& app = App();
    hlxfuzz::StartInput();
    if (!app.dc) hlxfuzz::Fail("the application could not start: %s", app.why.c_str());
    static const std::vector<size_t> hot = HotEntries();
    static std::vector<uint8_t> pristineImages = [] {
        std::vector<uint8_t> b(kImageBytes);
        FillValues(b);
        return b;
    }();
    std::vector<uint8_t> images = pristineImages;
    std::vector<uint8_t> arrays(kArrayBytes);
    FillValues(arrays);
    std::vector<float> feedback(kLargestFeedback);

    Reader r(data, size);
    const uint8_t first = r.U8();
    const bool preset = first & 1;
    const Setting setting = SettingOf(first, r, app);
    platform::ScopedProcess as(app.pid);
    OwnWindow own;
    if (setting.ownWindow && !own.open(setting))
        hlxfuzz::Fail("no %d x %d window at (%d, %d) in format %d", setting.place.width, setting.place.height,
                      setting.place.x, setting.place.y, setting.format);
    const HDC dc = setting.ownWindow ? own.dc : app.dc;
    // The option is read as the context is made; every other context has
    // the default.
    if (setting.fastPathsOff) platform::RegistrySetDword(app.privateRoot, app.privateKey, kFastPathsOff, 1);
    if (setting.textureCompression)
        platform::RegistrySetDword(app.privateRoot, app.privateKey, kTextureCompression, 1);
    if (setting.alwaysCompress)
        for (const char* name : kAutoCompression)
            platform::RegistrySetDword(app.privateRoot, app.privateKey, name, 0xFFFFFFFFu);
    HGLRC context = wglCreateContext(dc);
    if (setting.fastPathsOff) platform::RegistryDeleteValue(app.privateRoot, app.privateKey, kFastPathsOff);
    if (setting.textureCompression) platform::RegistryDeleteValue(app.privateRoot, app.privateKey, kTextureCompression);
    if (setting.alwaysCompress)
        for (const char* name : kAutoCompression) platform::RegistryDeleteValue(app.privateRoot, app.privateKey, name);
    if (!context) hlxfuzz::Fail("no new context on the display driver (last error %u)", GetLastError());
    if (!wglMakeCurrent(dc, context)) hlxfuzz::Fail("a new context could not be made current");
    const GLubyte* renderer = glGetString(GL_RENDERER);
    hlxfuzz::Trace("%s: %s, %s road%s, format %d of %zu, %d x %d window at (%d, %d)%s%s",
                   renderer ? reinterpret_cast<const char*>(renderer) : "no renderer",
                   setting.ownWindow ? "own window" : "shared hidden window",
                   setting.fastPathsOff ? "host (fast paths off)" : "default",
                   setting.alwaysCompress ? ", S3TC, always compressing" : setting.textureCompression ? ", S3TC" : "",
                   setting.ownWindow ? setting.format : 0,
                   app.windowFormats.size(),
                   setting.place.width, setting.place.height, setting.place.x, setting.place.y,
                   setting.place.shown ? "" : ", hidden", setting.place.covered ? ", partly covered" : "");
    g_limits = TextureLimits{};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &g_limits.size);
    glGetIntegerv(0x8073 /* GL_MAX_3D_TEXTURE_SIZE */, &g_limits.size3D);
    if (preset) PresetArrays(arrays.data());
    Caller caller(r, images, arrays, feedback, preset);
    Scene scene;
    scene.own = setting.ownWindow ? &own : nullptr;
    scene.width = setting.place.width;
    scene.height = setting.place.height;
    scene.presetArrays = preset;
    scene.s3tc = setting.textureCompression;
    scene.vertices.resize(4 * kSceneVertices);
    scene.colours.resize(4 * kSceneVertices);
    for (uint32_t i = 0; i < 4 * kSceneVertices; ++i) {
        scene.vertices[i] = i % 4 == 3 ? 1.0f : kSceneValues[(i * 5 + i / 7) % std::size(kSceneValues)];
        scene.colours[i] = static_cast<GLfloat>((i * 37) % 11) / 10.0f;
    }
    g_scene = &scene;
    const std::vector<Entry>& entries = Entries();
    uint32_t calls = 0;
    for (; calls < kCallsPerInput && !r.done(); ++calls) {
        // The first setting: one call in four of the hard parts, the rest
        // any export. An application of its own: one in four of the hard
        // parts, one in four what a program does, the rest any export.
        const uint8_t pick = r.U8();
        if (setting.ownWindow && pick % 4 == 1) {
            const AppEntry& a = kAppEntries[r.Below(std::size(kAppEntries))];
            hlxfuzz::Trace("%s", a.name);
            a.call(caller);
            continue;
        }
        const Entry& e = entries[pick % 4 == 0 ? hot[r.Below(static_cast<uint32_t>(hot.size()))]
                                               : r.Below(static_cast<uint32_t>(entries.size()))];
        scene.arraysSet = false;
        caller.kinds = &e.kinds;
        hlxfuzz::Trace("gl%s", e.name);
        e.call(caller);
    }
    glEnd();
    // Every error recorded is reported once, then the flag is clear.
    constexpr int kErrorKinds = 16;
    int reads = 0;
    for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError()) {
        CheckError(e);
        if (++reads > kErrorKinds) hlxfuzz::Fail("glGetError never came back to GL_NO_ERROR");
    }
    hlxfuzz::CountCalls(calls + scene.calls + 2 + static_cast<uint32_t>(reads));
    g_scene = nullptr;
    wglMakeCurrent(0, 0);
    wglDeleteContext(context);
    own.close();
    return 0;
}
