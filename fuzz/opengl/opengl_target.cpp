// The OpenGL driver's door: the system OpenGL library's 336 gl* exports with
// a context current on the display driver itself (the miniport and the board
// behind it). Arguments are valid and invalid enums, NaN and infinities,
// negative and extreme counts, sizes and coordinates, odd strides, arrays
// enabled with or without a pointer, and glBegin/glEnd in any order.
//
// The harness is a well-behaved application in one way only: every pointer
// it passes covers what GL may read or write through it for the arguments
// given (counts, strides and pixel sizes are kept where an application's
// buffer could follow them), so whatever the sanitizers report is the
// driver's. When an input ends, glGetError must have answered only GL error
// codes and must come back to GL_NO_ERROR; each input runs on a new context.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "fuzz/common/fuzz_support.h"
#include "fuzz/common/machine_rig.h"
#include "opengl/tests/pixel_format_pick.h"
#include "platform/core/current.h"
#include "platform/core/win32.h"
#include "platform/opengl32/gl_exports.h"
#include "platform/opengl32/opengl32.h"

// After the platform's headers: GL's header defines APIENTRY only when the
// platform has not.
#include <GL/gl.h>

namespace {

using hlxfuzz::Reader;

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
// Image widths and heights an application backs with memory; beyond them
// only sizes GL must refuse (above any texture limit) or negative ones.
constexpr int32_t kLargestImage = 64;
constexpr int32_t kRefusedImage = 1 << 16;
// Pixel-store values an application can follow with its buffers.
constexpr int32_t kLargestPixelStore = 64;
// Image, map and name buffers: the largest image at 16 bytes a pixel with
// the largest row and skip values, with room to spare.
constexpr size_t kImageBytes = 256 * 1024;
// Counts that go through a buffer (names, lists, map entries, feedback).
constexpr int32_t kLargestCount = 256;
constexpr int32_t kLargestFeedback = 4096;
constexpr int32_t kLargestOrder = 40;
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
    GLsizei ImageSize() {
        GLint n = Int();
        if (n > kLargestImage && n < kRefusedImage) n %= kLargestImage + 1;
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

void CallLists(Caller& c) {
    GLsizei n = c.Count(kLargestCount);
    GLenum type = c.Enum();
    glCallLists(n, type, c.Image());
}
void Bitmap(Caller& c) {
    GLsizei w = c.ImageSize(), h = c.ImageSize();
    GLfloat x = c.Float(), y = c.Float(), dx = c.Float(), dy = c.Float();
    glBitmap(w, h, x, y, dx, dy, c.Image());
}
void TexImage1D(Caller& c) {
    GLenum target = c.Enum();
    GLint level = c.Int(), internal = c.Int();
    GLsizei w = c.ImageSize();
    GLint border = c.Int();
    GLenum format = c.Enum(), type = c.Enum();
    glTexImage1D(target, level, internal, w, border, format, type, c.Image());
}
void TexImage2D(Caller& c) {
    GLenum target = c.Enum();
    GLint level = c.Int(), internal = c.Int();
    GLsizei w = c.ImageSize(), h = c.ImageSize();
    GLint border = c.Int();
    GLenum format = c.Enum(), type = c.Enum();
    glTexImage2D(target, level, internal, w, h, border, format, type, c.Image());
}
void TexSubImage1D(Caller& c) {
    GLenum target = c.Enum();
    GLint level = c.Int(), x = c.Int();
    GLsizei w = c.ImageSize();
    GLenum format = c.Enum(), type = c.Enum();
    glTexSubImage1D(target, level, x, w, format, type, c.Image());
}
void TexSubImage2D(Caller& c) {
    GLenum target = c.Enum();
    GLint level = c.Int(), x = c.Int(), y = c.Int();
    GLsizei w = c.ImageSize(), h = c.ImageSize();
    GLenum format = c.Enum(), type = c.Enum();
    glTexSubImage2D(target, level, x, y, w, h, format, type, c.Image());
}
void DrawPixels(Caller& c) {
    GLsizei w = c.ImageSize(), h = c.ImageSize();
    GLenum format = c.Enum(), type = c.Enum();
    glDrawPixels(w, h, format, type, c.Image());
}
void ReadPixels(Caller& c) {
    GLint x = c.Int(), y = c.Int();
    GLsizei w = c.ImageSize(), h = c.ImageSize();
    GLenum format = c.Enum(), type = c.Enum();
    glReadPixels(x, y, w, h, format, type, c.Image());
}
void CopyPixels(Caller& c) {
    GLint x = c.Int(), y = c.Int();
    GLsizei w = c.ImageSize(), h = c.ImageSize();
    glCopyPixels(x, y, w, h, c.Enum());
}
void CopyTexImage1D(Caller& c) {
    GLenum target = c.Enum();
    GLint level = c.Int();
    GLenum internal = c.Enum();
    GLint x = c.Int(), y = c.Int();
    GLsizei w = c.ImageSize();
    glCopyTexImage1D(target, level, internal, x, y, w, c.Int());
}
void CopyTexImage2D(Caller& c) {
    GLenum target = c.Enum();
    GLint level = c.Int();
    GLenum internal = c.Enum();
    GLint x = c.Int(), y = c.Int();
    GLsizei w = c.ImageSize(), h = c.ImageSize();
    glCopyTexImage2D(target, level, internal, x, y, w, h, c.Int());
}
void CopyTexSubImage1D(Caller& c) {
    GLenum target = c.Enum();
    GLint level = c.Int(), offset = c.Int(), x = c.Int(), y = c.Int();
    glCopyTexSubImage1D(target, level, offset, x, y, c.ImageSize());
}
void CopyTexSubImage2D(Caller& c) {
    GLenum target = c.Enum();
    GLint level = c.Int(), xo = c.Int(), yo = c.Int(), x = c.Int(), y = c.Int();
    GLsizei w = c.ImageSize(), h = c.ImageSize();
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
GLint Order(Caller& c) { return std::min(c.Int(), kLargestOrder); }
GLint MapStride(Caller& c) { return std::min(c.Int(), static_cast<GLint>(kLongestStride / 4)); }
template <typename T>
T Coordinate(Caller& c) {
    if constexpr (std::is_same_v<T, GLdouble>) return c.Double();
    else return c.Float();
}
// Evaluator maps read (order - 1) x stride + k values from the points.
template <typename T, void (*Map)(GLenum, T, T, GLint, GLint, const T*)>
void Map1(Caller& c) {
    GLenum target = c.Enum();
    T u1 = Coordinate<T>(c), u2 = Coordinate<T>(c);
    GLint stride = MapStride(c), order = Order(c);
    Map(target, u1, u2, stride, order, reinterpret_cast<const T*>(c.Image()));
}
template <typename T, void (*Map)(GLenum, T, T, GLint, GLint, T, T, GLint, GLint, const T*)>
void Map2(Caller& c) {
    GLenum target = c.Enum();
    T u1 = Coordinate<T>(c), u2 = Coordinate<T>(c);
    GLint us = MapStride(c), uo = Order(c);
    T v1 = Coordinate<T>(c), v2 = Coordinate<T>(c);
    GLint vs = MapStride(c), vo = Order(c);
    Map(target, u1, u2, us, uo, v1, v2, vs, vo, reinterpret_cast<const T*>(c.Image()));
}
// Map coefficients come back as up to order x order x 4 values.
template <typename T, void (*Get)(GLenum, GLenum, T*)>
void GetMap(Caller& c) {
    GLenum target = c.Enum(), query = c.Enum();
    Get(target, query, reinterpret_cast<T*>(c.Image()));
}
// Pixel maps hold at most kLargestCount entries here.
template <typename T, void (*Set)(GLenum, GLsizei, const T*)>
void PixelMap(Caller& c) {
    GLenum map = c.Enum();
    GLsizei n = c.Count(kLargestCount);
    Set(map, n, reinterpret_cast<const T*>(c.Image()));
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
};

LRESULT CALLBACK NoOpProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

const Application& App() {
    static const Application app = [] {
        Application a;
        if (!hlxfuzz::StartDisplayDriver(true, &a.why)) return a;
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
        }
        return a;
    }();
    return app;
}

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
    const bool preset = r.U8() & 1;
    platform::ScopedProcess as(app.pid);
    HGLRC context = wglCreateContext(app.dc);
    if (!context) hlxfuzz::Fail("no new context on the display driver (last error %u)", GetLastError());
    if (!wglMakeCurrent(app.dc, context)) hlxfuzz::Fail("a new context could not be made current");
    if (preset) PresetArrays(arrays.data());
    Caller caller(r, images, arrays, feedback, preset);
    const std::vector<Entry>& entries = Entries();
    uint32_t calls = 0;
    for (; calls < kCallsPerInput && !r.done(); ++calls) {
        const Entry& e = entries[r.U8() % 4 == 0 ? hot[r.Below(static_cast<uint32_t>(hot.size()))]
                                                 : r.Below(static_cast<uint32_t>(entries.size()))];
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
    hlxfuzz::CountCalls(calls + 2 + static_cast<uint32_t>(reads));
    wglMakeCurrent(0, 0);
    wglDeleteContext(context);
    return 0;
}
