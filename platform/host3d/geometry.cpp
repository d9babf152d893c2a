/*
 * Does the arithmetic on row-vector matrices, allocates header-plus-elements tables and keeps bit
 * sets in 32-bit words. Inverse divides by what Determinant3 returns and falls back on
 * Matrix3Identity. A table is one heap block, while a BitArray owns its words, which WordsFor
 * counts for allocating, copying and clearing alike.
 */
#include "platform/host3d/geometry.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

Matrix3 Matrix3Identity() {
    Matrix3 r{};
    r.m[0][0] = r.m[1][1] = r.m[2][2] = 1.0f;
    r.flags = kMatrixIdentityFlags;
    return r;
}

Matrix3 Multiply(const Matrix3& a, const Matrix3& b) {
    Matrix3 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) {
            float s = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
            // Only the translation row has an implied fourth element of 1, so only it picks up b's
            // translation. Moving by (1, 0, 0) and then by (0, 2, 0) gives (1, 2, 0).
            if (i == 3) s += b.m[3][j];
            r.m[i][j] = s;
        }
    // A part stays marked as identity only if it is in both factors: 0x7 & 0x5 leaves 0x5.
    r.flags = a.flags & b.flags;
    return r;
}

float Determinant3(const Matrix3& a) {
    const auto& m = a.m;
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

Matrix3 Inverse(const Matrix3& a) {
    const double det = Determinant3(a);
    if (det == 0.0) return Matrix3Identity();
    const auto& m = a.m;
    double inv[3][3];
    // Each entry is the cofactor of the transposed position over the determinant. For a uniform
    // scale of 2 that is 4 / 8 = 0.5.
    inv[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    inv[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    inv[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    inv[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    inv[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    inv[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    inv[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    inv[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    inv[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    Matrix3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = static_cast<float>(inv[i][j]);
    // The translation row of the inverse undoes the translation: -t x inv.
    for (int j = 0; j < 3; ++j)
        r.m[3][j] = static_cast<float>(-(m[3][0] * inv[0][j] + m[3][1] * inv[1][j] + m[3][2] * inv[2][j]));
    r.flags = a.flags;
    return r;
}

Point3 TransformPoint(const Point3& p, const Matrix3& a) {
    const auto& m = a.m;
    return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
            p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
            p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]};
}

TabHdr* TabCreate(int32_t count, size_t elementBytes) {
    if (count <= 0) return nullptr;
    // Header and elements share one zeroed block, so TabFree needs a single free. Three 12-byte
    // elements take 8 + 36 = 44 bytes.
    auto* t = static_cast<TabHdr*>(std::calloc(1, sizeof(TabHdr) + static_cast<size_t>(count) * elementBytes));
    if (!t) return nullptr;
    t->count = count;
    t->allocated = count;
    return t;
}

void TabFree(TabHdr* table) { std::free(table); }

namespace {
// Rounds up to whole words: 32 bits need one, 33 need two.
int32_t WordsFor(int32_t bits) { return bits > 0 ? (bits + 31) / 32 : 0; }
}  // namespace

BitArray::BitArray(int32_t size) { SetSize(size); }

// The member initialisers leave words_ null first, so the delete[] reached through assignment has
// nothing to free.
BitArray::BitArray(const BitArray& other) { *this = other; }

BitArray& BitArray::operator=(const BitArray& other) {
    if (this == &other) return *this;
    SetSize(other.size_);
    if (size_) std::memcpy(words_, other.words_, static_cast<size_t>(WordsFor(size_)) * 4);
    return *this;
}

BitArray::~BitArray() { delete[] words_; }

// Drops the old bits even when the size is unchanged; the new words start at zero.
void BitArray::SetSize(int32_t size) {
    delete[] words_;
    words_ = nullptr;
    size_ = size > 0 ? size : 0;
    if (size_) words_ = new uint32_t[static_cast<size_t>(WordsFor(size_))]();
}

void BitArray::Set(int32_t index, bool value) {
    if (index < 0 || index >= size_) return;
    // Index 37 is bit 5 of word 1.
    const uint32_t bit = 1u << (index & 31);
    if (value)
        words_[index >> 5] |= bit;
    else
        words_[index >> 5] &= ~bit;
}

void BitArray::ClearAll() {
    if (size_) std::memset(words_, 0, static_cast<size_t>(WordsFor(size_)) * 4);
}

int BitArray::operator[](int32_t index) const {
    if (index < 0 || index >= size_) return 0;
    return (words_[index >> 5] >> (index & 31)) & 1;
}
