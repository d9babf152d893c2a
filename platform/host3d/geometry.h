// The host's geometry records: points, the 4 x 3 affine matrix it hands its
// graphics windows, and the header of its growable tables.
#pragma once

#include <cstddef>
#include <cstdint>

struct Point3 {
    float x, y, z;
};
static_assert(sizeof(Point3) == 12);

struct IPoint2 {
    int32_t x, y;
};
static_assert(sizeof(IPoint2) == 8);

struct IPoint3 {
    int32_t x, y, z;
};
static_assert(sizeof(IPoint3) == 12);

// Which parts of a Matrix3 are known to be the identity; a matrix built by
// the host keeps them so that its users can skip work.
constexpr uint32_t kMatrixPositionIdentity = 0x1;
constexpr uint32_t kMatrixRotationIdentity = 0x2;
constexpr uint32_t kMatrixScaleIdentity = 0x4;
constexpr uint32_t kMatrixIdentityFlags = 0x7;

// Three axis rows and a translation row applied to row vectors: p' = p x M.
struct Matrix3 {
    float m[4][3];
    uint32_t flags;
};
static_assert(sizeof(Matrix3) == 52);
static_assert(offsetof(Matrix3, flags) == 48);

Matrix3 Matrix3Identity();
// a then b: p x (a x b) = (p x a) x b.
Matrix3 Multiply(const Matrix3& a, const Matrix3& b);
// The affine inverse; a singular matrix answers the identity. The identity
// flags carry over, since the inverse of an identity part is the identity.
Matrix3 Inverse(const Matrix3& a);
// Determinant of the 3 x 3 axis part.
float Determinant3(const Matrix3& a);
Point3 TransformPoint(const Point3& p, const Matrix3& a);

// The header in front of a host table's elements. A table is a pointer to
// this block (elements follow it directly); a null pointer is an empty table.
struct TabHdr {
    int32_t count;
    int32_t allocated;
};
static_assert(sizeof(TabHdr) == 8);

// A zeroed table of `count` elements of `elementBytes` each; null for 0.
TabHdr* TabCreate(int32_t count, size_t elementBytes);
void TabFree(TabHdr* table);
inline int32_t TabCount(const TabHdr* table) { return table ? table->count : 0; }
template <class T>
T* TabItems(TabHdr* table) {
    return table ? reinterpret_cast<T*>(table + 1) : nullptr;
}
template <class T>
const T* TabItems(const TabHdr* table) {
    return table ? reinterpret_cast<const T*>(table + 1) : nullptr;
}

// A set of bits the host indexes by face or edge (selection sets).
class BitArray {
public:
    BitArray() = default;
    explicit BitArray(int32_t size);
    BitArray(const BitArray& other);
    BitArray& operator=(const BitArray& other);
    ~BitArray();
    int32_t GetSize() const { return size_; }
    void SetSize(int32_t size);
    void Set(int32_t index, bool value = true);
    void ClearAll();
    // Bits outside the set read 0.
    int operator[](int32_t index) const;

private:
    uint32_t* words_ = nullptr;
    int32_t size_ = 0;
};
