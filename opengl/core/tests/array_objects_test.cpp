// Arrays read from object buffers: the checks of glArrayObjectKVL and what a
// refused call leaves, the answers of the array-object queries and
// glGetPointerv, and the references descriptors hold: dropped on
// re-pointing, carried by a client-attribute save, released at teardown.
#include <gtest/gtest.h>

#include <cstring>

#include "include/gl_kvl.h"
#include "opengl/core/attrib_stack.h"
#include "opengl/core/names.h"
#include "opengl/core/object_buffer.h"
#include "opengl/core/tests/gl_entry_fixture.h"
#include "opengl/core/vertex_arrays.h"
#include "opengl/shell/proc_address.h"
#include "platform/opengl32/gl_exports.h"

namespace {

using hlxtest::GlEntryTest;

// kGpu takes part only in address arithmetic here: with a buffer based at 0x10000, an array at
// offset 16 must report 0x10010.
constexpr GLuint kName = 3;
constexpr uint32_t kSize = 4096;
constexpr uint32_t kGpu = 0x10000;

// Counts references on one hand-made buffer. After StartWithBuffer the count is 1, held by the
// name space; an array descriptor pointed at the buffer adds one, and so does a saved copy of that
// descriptor. The expected counts in the tests are built up from that base.
class ArrayObjects : public GlEntryTest {
protected:
    // Fills in the record and its data directly and enters it under kName, so the tests depend on
    // no buffer-creating GL call. It returns false when the context, the name space or an
    // allocation is not to be had, so a test must assert on it before it reads buffer_ or data_.
    bool StartWithBuffer() {
        if (!Start()) return false;
        if (!c()->bufferNameSpace) c()->bufferNameSpace = gcNewNameSpace(c(), kNameTypeObjectBuffer);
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
    // The name space and the data are given back through the context, so both must go before the
    // base TearDown. The name space pointer is cleared so that nothing later meets the freed one.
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
    // Stride 0 means tightly packed, so three floats give the effective stride of 3 x 4 = 12 bytes
    // checked below.
    arrayObject(GL_VERTEX_ARRAY, 3, GL_FLOAT, 0, kName, 16);
    ASSERT_EQ(glGetError(), 0u);
    const VertexArrayDesc& d = c()->arrays.arrayDescs[kArrayVertex0];
    EXPECT_EQ(d.pointer, Data(16));
    EXPECT_EQ(d.gpuAddress, kGpu + 16);
    EXPECT_EQ(d.buffer, buffer_);
    EXPECT_EQ(d.effectiveStride, 12);
    EXPECT_TRUE(c()->arrays.bufferFetchArrays & kArrayBitVertex);
    EXPECT_TRUE(c()->arrays.fastFormatArrays & kArrayBitVertex);
    EXPECT_EQ(Refs(), 2) << "the name space's and the descriptor's";

    // Starting p at its own address makes it non-null, so the check passes only if the query
    // really writes a null.
    GLvoid* p = &p;
    glGetPointerv(GL_VERTEX_ARRAY_POINTER, &p);
    EXPECT_EQ(p, nullptr) << "no client pointer for an array object";
    GLint name = 0, offset = 0;
    gcGetArrayObjectivKVL(GL_VERTEX_ARRAY, GL_ARRAY_OBJECT_BUFFER_KVL, &name);
    gcGetArrayObjectivKVL(GL_VERTEX_ARRAY, GL_ARRAY_OBJECT_OFFSET_KVL, &offset);
    EXPECT_EQ(name, static_cast<GLint>(kName));
    EXPECT_EQ(offset, 16);
    GLfloat f = 0;
    gcGetArrayObjectfvKVL(GL_COLOR_ARRAY, GL_ARRAY_OBJECT_BUFFER_KVL, &f);  // colour has no buffer
    EXPECT_EQ(f, 0.0f);

    gcArrayObjectKVL(GL_COLOR_ARRAY, 4, GL_UNSIGNED_BYTE, 0, kName, kSize);  // offset at the end is accepted
    EXPECT_EQ(glGetError(), 0u);
    EXPECT_TRUE(c()->arrays.bufferFetchArrays & kArrayBitColor);
    // The name space, the vertex descriptor and now the colour descriptor hold one reference each.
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
    // The offset row asks for 4097, one byte past the 4096 that is accepted as an offset at the
    // end.
    const Row rows[] = {
        {"negative stride", GL_VERTEX_ARRAY, 3, GL_FLOAT, -1, kName, 0, GL_INVALID_VALUE},
        {"name 0", GL_VERTEX_ARRAY, 3, GL_FLOAT, 0, 0, 0, GL_INVALID_VALUE},
        {"unknown name", GL_VERTEX_ARRAY, 3, GL_FLOAT, 0, 77, 0, GL_INVALID_VALUE},
        {"offset past the end", GL_VERTEX_ARRAY, 3, GL_FLOAT, 0, kName, kSize + 1, GL_INVALID_VALUE},
        {"type out of range", GL_VERTEX_ARRAY, 3, 0x1234, 0, kName, 0, GL_INVALID_ENUM},
        {"vertex size 1", GL_VERTEX_ARRAY, 1, GL_FLOAT, 0, kName, 0, GL_INVALID_VALUE},
        {"vertex bytes", GL_VERTEX_ARRAY, 3, GL_BYTE, 0, kName, 0, GL_INVALID_ENUM},
        {"normal size 2", GL_NORMAL_ARRAY, 2, GL_FLOAT, 0, kName, 0, GL_INVALID_VALUE},
        {"edge flag float", GL_EDGE_FLAG_ARRAY, 1, GL_FLOAT, 0, kName, 0, GL_INVALID_ENUM},
        {"element signed", GL_ELEMENT_ARRAY_KVL, 1, GL_SHORT, 0, kName, 0, GL_INVALID_ENUM},
        {"weights past the units", GL_WEIGHT_ARRAY_ARB, 5, GL_FLOAT, 0, kName, 0, GL_INVALID_VALUE},
        {"index unsigned short", GL_INDEX_ARRAY, 1, GL_UNSIGNED_SHORT, 0, kName, 0, GL_INVALID_ENUM},
        {"unknown array", 0x1234, 3, GL_FLOAT, 0, kName, 0, GL_INVALID_ENUM},
    };
    ASSERT_TRUE(StartWithBuffer());
    for (const Row& r : rows) {
        SCOPED_TRACE(r.call);
        ClientArrayState before;
        // The whole client array state is kept as bytes, so a refused call that touches any
        // descriptor or enable mask shows up, not only one that changes the array it named.
        std::memcpy(&before, &c()->arrays, sizeof before);
        gcArrayObjectKVL(r.array, r.size, r.type, r.stride, r.name, r.offset);
        gcArrayObjectKVL(GL_VERTEX_ARRAY, 3, GL_FLOAT, -1, kName, 0);  // a second error is not kept
        // Reading the error also clears it, so the next row starts clean. The second call raises
        // GL_INVALID_VALUE, so it is the rows expecting GL_INVALID_ENUM that would reveal a later
        // error replacing the first.
        EXPECT_EQ(glGetError(), r.error);
        EXPECT_EQ(std::memcmp(&before, &c()->arrays, sizeof before), 0);
        EXPECT_EQ(Refs(), 1);
    }
    Begin();
    // These arguments are valid outside glBegin/glEnd, so only the open primitive can cause the
    // refusal.
    gcArrayObjectKVL(GL_VERTEX_ARRAY, 3, GL_FLOAT, 0, kName, 0);
    End();
    EXPECT_EQ(glGetError(), GL_INVALID_OPERATION);
    EXPECT_EQ(Refs(), 1);
}

TEST_F(ArrayObjects, RepointingDropsTheReference) {
    ASSERT_TRUE(StartWithBuffer());
    static const float client[4] = {};
    gcArrayObjectKVL(GL_VERTEX_ARRAY, 3, GL_FLOAT, 0, kName, 0);
    gcArrayObjectKVL(GL_VERTEX_ARRAY, 3, GL_FLOAT, 0, kName, 8);  // the same buffer again: still one reference
    gcArrayObjectKVL(GL_INDEX_ARRAY, 1, GL_FLOAT, 0, kName, 0);
    EXPECT_EQ(Refs(), 3);
    // Deleting the name leaves the buffer to the arrays that still read it.
    gcNamesDeleteRange(c(), c()->bufferNameSpace, kName, 1);
    EXPECT_EQ(Refs(), 2);
    EXPECT_EQ(c()->arrays.arrayDescs[kArrayVertex0].pointer, Data(8));
    // A client pointer replaces the buffer on the index array, which leaves the vertex array as
    // the last holder.
    glIndexPointer(GL_FLOAT, 0, client);
    EXPECT_EQ(Refs(), 1);
    // Without this extra reference the next call would drop the count to zero, and Refs() would
    // then read a record that may already be released.
    gcObjectBufferRef(buffer_);  // keep the record readable past the last array
    glVertexPointer(3, GL_FLOAT, 0, client);
    EXPECT_EQ(Refs(), 1);
    EXPECT_EQ(c()->arrays.arrayDescs[kArrayVertex0].buffer, nullptr);
    // This gives up the last reference, so buffer_ must not be read after it.
    gcObjectBufferUnref(c(), buffer_);
}

TEST_F(ArrayObjects, ClientAttributeSaveHoldsItsOwnReference) {
    ASSERT_TRUE(StartWithBuffer());
    static const float client[4] = {};
    gcArrayObjectKVL(GL_VERTEX_ARRAY, 3, GL_FLOAT, 0, kName, 32);
    glPushClientAttrib(0x2);
    // The name space, the live vertex descriptor and the saved copy.
    EXPECT_EQ(Refs(), 3);
    glVertexPointer(3, GL_FLOAT, 0, client);
    EXPECT_EQ(Refs(), 2);
    glPopClientAttrib();
    EXPECT_EQ(Refs(), 2) << "the saved reference moved back to the live descriptor";
    EXPECT_EQ(c()->arrays.arrayDescs[kArrayVertex0].pointer, Data(32));
    EXPECT_EQ(c()->arrays.arrayDescs[kArrayVertex0].buffer, buffer_);
    ASSERT_EQ(glGetError(), 0u);
}

TEST_F(ArrayObjects, TeardownReleasesLiveAndSavedReferences) {
    ASSERT_TRUE(StartWithBuffer());
    gcArrayObjectKVL(GL_VERTEX_ARRAY, 3, GL_FLOAT, 0, kName, 0);
    glPushClientAttrib(0x2);
    gcArrayObjectKVL(GL_COLOR_ARRAY, 4, GL_FLOAT, 0, kName, 0);
    gcObjectBufferRef(buffer_);  // the test's own, to watch the count
    // The name space, live vertex, saved vertex, live colour and the test's own reference make
    // five.
    EXPECT_EQ(Refs(), 5);
    // The name space goes first, taking its reference and leaving four, so that the drop to one
    // below comes from the context teardown alone.
    gcFreeNameSpace(c(), c()->bufferNameSpace);
    c()->bufferNameSpace = nullptr;
    c()->ws.free(data_);
    data_ = nullptr;
    // The release function is copied out now because the context that holds it is gone by the time
    // the record has to be freed.
    void (*release)(void*) = c()->ws.free;
    c()->procs.loseCurrentProc(c(), false);
    current_ = false;
    ASSERT_TRUE(icdDestroyBackendContext(&record_));
    EXPECT_EQ(Refs(), 1) << "live colour and vertex, and the saved vertex, all released";
    // No context is left to pass to gcObjectBufferUnref, so the record is freed directly with the
    // saved function.
    release(buffer_);
}
