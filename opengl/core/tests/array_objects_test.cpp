// Arrays read from object buffers: the checks of glArrayObjectKVL and what a
// refused call leaves, the answers of the array-object queries and
// glGetPointerv, and the references descriptors hold: dropped on
// re-pointing, carried by a client-attribute save, released at teardown.
#include <gtest/gtest.h>

#include <cstring>

#include "opengl/core/attrib_stack.h"
#include "opengl/core/names.h"
#include "opengl/core/object_buffer.h"
#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/core/vertex_arrays.h"
#include "opengl/shell/proc_address.h"
#include "platform/opengl32/gl_exports.h"

namespace {

using hlxtest::GlEntryTest;

constexpr GLuint kName = 3;
constexpr uint32_t kSize = 4096;
constexpr uint32_t kGpu = 0x10000;
constexpr GLenum kFloat = 0x1406, kUnsignedByte = 0x1401;

class ArrayObjects : public GlEntryTest {
protected:
    bool StartWithBuffer() {
        if (!Start()) return false;
        c()->bufferNameSpace = gcNewNameSpace(c(), kNameTypeObjectBuffer);
        auto* b = static_cast<ObjectBuffer*>(c()->ws.allocZeroed(sizeof(ObjectBuffer)));
        data_ = c()->ws.allocZeroed(kSize);
        if (!c()->bufferNameSpace || !b || !data_) return false;
        b->context = c();
        b->name = kName;
        b->block.size = kSize;
        b->block.cpuAddress = data_;
        b->block.gpuAddress = kGpu;
        buffer_ = b;
        return gcNamesInsert(c(), c()->bufferNameSpace, kName, &b->head);
    }
    void TearDown() override {
        if (context() && c()->bufferNameSpace) gcFreeNameSpace(c(), c()->bufferNameSpace);
        if (context()) c()->bufferNameSpace = nullptr;
        if (context()) c()->ws.free(data_);
        GlEntryTest::TearDown();
    }
    int32_t Refs() const { return buffer_->head.refCount; }
    const uint8_t* Data(uint32_t offset) const { return static_cast<const uint8_t*>(data_) + offset; }

    ObjectBuffer* buffer_ = nullptr;
    void* data_ = nullptr;
};

}  // namespace

TEST_F(ArrayObjects, BindsTheDescriptorToBufferData) {
    ASSERT_TRUE(StartWithBuffer());
    // The pointer DrvGetProcAddress hands wglGetProcAddress: the stub into slot 570.
    auto arrayObject = reinterpret_cast<void (*)(GLenum, GLint, GLenum, GLsizei, GLuint, GLuint)>(
        icdLookupProc("glArrayObjectKVL"));
    ASSERT_NE(arrayObject, nullptr);
    arrayObject(0x8074, 3, kFloat, 0, kName, 16);  // GL_VERTEX_ARRAY
    ASSERT_EQ(glGetError(), 0u);
    const VertexArrayDesc& d = c()->arrays.arrayDescs[kArrayVertex0];
    EXPECT_EQ(d.pointer, Data(16));
    EXPECT_EQ(d.gpuAddress, kGpu + 16);
    EXPECT_EQ(d.buffer, buffer_);
    EXPECT_EQ(d.effectiveStride, 12);
    EXPECT_TRUE(c()->arrays.bufferFetchArrays & kArrayBitVertex);
    EXPECT_TRUE(c()->arrays.fastFormatArrays & kArrayBitVertex);
    EXPECT_EQ(Refs(), 2) << "the name space's and the descriptor's";

    GLvoid* p = &p;
    glGetPointerv(0x808E, &p);
    EXPECT_EQ(p, nullptr) << "no client pointer for an array object";
    GLint name = 0, offset = 0;
    gcGetArrayObjectivKVL(0x8074, 0x8766, &name);
    gcGetArrayObjectivKVL(0x8074, 0x8767, &offset);
    EXPECT_EQ(name, static_cast<GLint>(kName));
    EXPECT_EQ(offset, 16);
    GLfloat f = 0;
    gcGetArrayObjectfvKVL(0x8076, 0x8766, &f);  // colour has no buffer
    EXPECT_EQ(f, 0.0f);

    gcArrayObjectKVL(0x8076, 4, kUnsignedByte, 0, kName, kSize);  // offset at the end is accepted
    EXPECT_EQ(glGetError(), 0u);
    EXPECT_TRUE(c()->arrays.bufferFetchArrays & kArrayBitColor);
    EXPECT_EQ(Refs(), 3);
}

TEST_F(ArrayObjects, RefusedCallsKeepTheDescriptorAndTheReferences) {
    struct Row {
        const char* call;
        GLenum array;
        GLint size;
        GLenum type;
        GLsizei stride;
        GLuint name;
        GLuint offset;
        GLenum error;
    };
    const Row rows[] = {
        {"negative stride", 0x8074, 3, kFloat, -1, kName, 0, 0x501},
        {"name 0", 0x8074, 3, kFloat, 0, 0, 0, 0x501},
        {"unknown name", 0x8074, 3, kFloat, 0, 77, 0, 0x501},
        {"offset past the end", 0x8074, 3, kFloat, 0, kName, kSize + 1, 0x501},
        {"type out of range", 0x8074, 3, 0x1234, 0, kName, 0, 0x500},
        {"vertex size 1", 0x8074, 1, kFloat, 0, kName, 0, 0x501},
        {"vertex bytes", 0x8074, 3, 0x1400, 0, kName, 0, 0x500},
        {"normal size 2", 0x8075, 2, kFloat, 0, kName, 0, 0x501},
        {"edge flag float", 0x8079, 1, kFloat, 0, kName, 0, 0x500},
        {"element signed", 0x8768, 1, 0x1402, 0, kName, 0, 0x500},
        {"weights past the units", 0x86AD, 5, kFloat, 0, kName, 0, 0x501},
        {"index unsigned short", 0x8077, 1, 0x1403, 0, kName, 0, 0x500},
        {"unknown array", 0x1234, 3, kFloat, 0, kName, 0, 0x500},
    };
    ASSERT_TRUE(StartWithBuffer());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.call);
        ClientArrayState before;
        std::memcpy(&before, &c()->arrays, sizeof before);
        gcArrayObjectKVL(r.array, r.size, r.type, r.stride, r.name, r.offset);
        gcArrayObjectKVL(0x8074, 3, kFloat, -1, kName, 0);  // a second error is not kept
        EXPECT_EQ(glGetError(), r.error);
        EXPECT_EQ(std::memcmp(&before, &c()->arrays, sizeof before), 0);
        EXPECT_EQ(Refs(), 1);
    }
    Begin();
    gcArrayObjectKVL(0x8074, 3, kFloat, 0, kName, 0);
    End();
    EXPECT_EQ(glGetError(), 0x502u);
    EXPECT_EQ(Refs(), 1);
}

TEST_F(ArrayObjects, RepointingDropsTheReference) {
    ASSERT_TRUE(StartWithBuffer());
    static const float client[4] = {};
    gcArrayObjectKVL(0x8074, 3, kFloat, 0, kName, 0);
    gcArrayObjectKVL(0x8074, 3, kFloat, 0, kName, 8);  // the same buffer again: still one reference
    gcArrayObjectKVL(0x8077, 1, kFloat, 0, kName, 0);  // GL_INDEX_ARRAY
    EXPECT_EQ(Refs(), 3);
    // Deleting the name leaves the buffer to the arrays that still read it.
    gcNamesDeleteRange(c(), c()->bufferNameSpace, kName, 1);
    EXPECT_EQ(Refs(), 2);
    EXPECT_EQ(c()->arrays.arrayDescs[kArrayVertex0].pointer, Data(8));
    glIndexPointer(kFloat, 0, client);
    EXPECT_EQ(Refs(), 1);
    gcObjectBufferRef(buffer_);  // keep the record readable past the last array
    glVertexPointer(3, kFloat, 0, client);
    EXPECT_EQ(Refs(), 1);
    EXPECT_EQ(c()->arrays.arrayDescs[kArrayVertex0].buffer, nullptr);
    gcObjectBufferUnref(c(), buffer_);
}

TEST_F(ArrayObjects, ClientAttributeSaveHoldsItsOwnReference) {
    ASSERT_TRUE(StartWithBuffer());
    static const float client[4] = {};
    gcArrayObjectKVL(0x8074, 3, kFloat, 0, kName, 32);
    glPushClientAttrib(0x2);
    EXPECT_EQ(Refs(), 3);
    glVertexPointer(3, kFloat, 0, client);
    EXPECT_EQ(Refs(), 2);
    glPopClientAttrib();
    EXPECT_EQ(Refs(), 2) << "the saved reference moved back to the live descriptor";
    EXPECT_EQ(c()->arrays.arrayDescs[kArrayVertex0].pointer, Data(32));
    EXPECT_EQ(c()->arrays.arrayDescs[kArrayVertex0].buffer, buffer_);
    ASSERT_EQ(glGetError(), 0u);
}

TEST_F(ArrayObjects, TeardownReleasesLiveAndSavedReferences) {
    ASSERT_TRUE(StartWithBuffer());
    gcArrayObjectKVL(0x8074, 3, kFloat, 0, kName, 0);
    glPushClientAttrib(0x2);
    gcArrayObjectKVL(0x8076, 4, kFloat, 0, kName, 0);
    gcObjectBufferRef(buffer_);  // the test's own, to watch the count
    EXPECT_EQ(Refs(), 5);
    gcFreeNameSpace(c(), c()->bufferNameSpace);
    c()->bufferNameSpace = nullptr;
    c()->ws.free(data_);
    data_ = nullptr;
    void (*release)(void*) = c()->ws.free;
    c()->procs.loseCurrentProc(c(), false);
    current_ = false;
    ASSERT_TRUE(icdDestroyBackendContext(&record_));
    EXPECT_EQ(Refs(), 1) << "live colour and vertex, and the saved vertex, all released";
    release(buffer_);
}
