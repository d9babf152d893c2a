// The C signature of every slot and what the tables hold for it: the 32-bit
// argument words each command takes on the platform's calling convention
// (the no-context routines remove exactly these), and the entries the
// process-wide tables start with.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>

#include "opengl/core/errors.h"
#include "opengl/core/tests/core_fixture.h"
#include "opengl/dispatch/cell.h"
#include "opengl/dispatch/entry_stubs.h"
#include "opengl/dispatch/tables.h"
#include "opengl/shell/glcontext.h"
#include "platform/opengl32/gl_thread.h"

namespace {

// A double takes two words, every other argument one.
template <typename R, typename... A>
constexpr uint32_t ArgumentWords(R (*)(A...)) {
    // The leading 0u gives a command without parameters the count 0. Pointers count as one word
    // whatever their size in the build running the test, so the result describes the 32-bit
    // convention. Two doubles and an int, for example, make 2 + 2 + 1 = 5.
    return (0u + ... + (std::is_same_v<std::remove_cv_t<A>, double> ? 2u : 1u));
}

// The macro drops k, so a count lands at its slot only because the two lists expand in slot order,
// the OpenGL 1.1 functions before the extensions. The null pointers carry nothing but the
// signature and are never called.
constexpr uint32_t kSlotWords[kDispatchCellCount] = {
#define HLX_WORDS(k, ret, name, params, args) ArgumentWords(static_cast<ret(*) params>(nullptr)),
    HLX_GL11_FUNCTIONS(HLX_WORDS) HLX_GL_EXTENSION_FUNCTIONS(HLX_WORDS)
#undef HLX_WORDS
};

// The slots of each word count, as the dispatch table lists them (a long
// list is one string in parentheses). The twelve window-system slots that
// work without a context (431, 432, 467-476) are in no list.
const char* const kSlotsByWords[15] = {
    "1, 43, 197, 200, 216-218, 261, 290, 297-298, 334, 346, 389, 434, 501-502, 646-647, 670, 674",
    ("2, 5-7, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38, 40-42, 45-51, 53, 55, 57, 59, 61, 63, "
     "65, 67, 69, 71, 73, 75, 77, 79, 81, 83, 85, 95-101, 103, 105, 107, 109, 111, 113, 115, 117, 119, 121, 123, "
     "125, 127, 129, 131, 133, 135, 137, 139, 141, 143, 145, 147, 149, 152, 157, 168, 173, 175, 177, 196, 198-199, "
     "201-203, 205, 207, 209, 211-212, 214-215, 219, 229-231, 233, 235, 237, 242, 245, 254, 274-275, 286-287, "
     "291-295, 306, 309, 313, 315-316, 330, 335-336, 348, 350-351, 353-354, 387-388, 390-391, 394, 433, 436, 438, "
     "440, 442, 444, 446, 448, 450, 452-455, 486, 503-505, 525-526, 531, 546, 552-555, 560-563, 565, 569, "
     "579-580, 618-619, 642-645, 658, 668-669, 675-679"),
    ("0, 4, 44, 64, 66, 68, 87, 89, 91, 93-94, 104, 106, 108, 128, 130, 132, 150-151, 153-156, 158, 163-167, 174, "
     "195, 208, 213, 228, 234, 239-241, 246-250, 258-260, 262-263, 271-273, 307, 312, 319, 327-329, 340, 345, 349, "
     "356-362, 364, 366, 368, 370, 372, 374, 376, 378, 380, 382, 384, 386, 395-396, 398, 400, 402, 404, 406, 408, "
     "410, 412, 414, 416, 418, 420, 422, 424, 426, 428, 430, 477-484, 491-500, 516-523, 527-528, 530, 532, "
     "543-545, 549-551, 576-577, 581-582, 594-616, 621-623, 656, 659-661, 663, 666-667, 673"),
    ("3, 9, 13, 15, 17, 19, 21, 23, 52, 56, 58, 60, 72, 74, 76, 112, 114, 116, 136, 138, 140, 159-162, 169-172, "
     "178-181, 184-187, 189-194, 225, 236, 243-244, 251-253, 264-270, 276-280, 282-283, 302, 304, 310, 314, "
     "317-318, 322, 331, 338-339, 352, 355, 365, 367, 369, 397, 399, 401, 435, 439, 441, 443, 445, 447, 449, 466, "
     "506, 511-512, 514-515, 529, 533-542, 556-558, 564, 567-568, 571-572, 574-575, 583-585, 626-627, 630-641, "
     "648-649, 671-672"),
    ("25, 29, 31, 33, 35, 37, 39, 62, 80, 82, 84, 88, 90, 92, 102, 120, 122, 124, 126, 144, 146, 148, 176, 188, "
     "204, 206, 210, 232, 284-285, 288, 300, 305, 308, 311, 320-321, 341-342, 347, 373, 375, 377, 405, 407, 409, "
     "421, 423, 425, 427, 451, 485, 487, 490, 507, 513, 524, 547-548, 578, 587-588, 620, 657, 662, 664-665"),
    ("224, 238, 255, 257, 281, 337, 343-344, 363, 381, 383, 385, 392, 403, 413, 415, 417, 488-489, 508, 566, 573, "
     "586, 590-591, 593"),
    "11, 54, 70, 110, 134, 221, 227, 301, 303, 325, 437, 456, 509-510, 559, 570, 617, 624, 628, 653",
    "8, 256, 323, 332, 371, 393, 411, 429, 462, 465, 589, 650",
    "27, 78, 86, 118, 142, 182, 220, 299, 324, 326, 461",
    "183, 333, 379, 419, 459-460, 464, 592, 654",
    "223, 226, 457, 625, 629, 651",
    "458, 463",
    "289, 296, 655",
    "652",
    "222",
};

// Expands "a, b-c, ..." into the slots it names.
template <typename F>
void ForEachSlot(const char* list, F f) {
    // For "5-7, 10" the first pass reads 5, sees the dash, reads 7 and calls f with 5, 6 and 7;
    // the separators are skipped and the next pass calls f with 10. The list may hold only
    // numbers, dashes, commas and spaces, since strtoul does not move past other text and the loop
    // would not end.
    const char* p = list;
    while (*p) {
        char* end = nullptr;
        const unsigned long first = std::strtoul(p, &end, 10);
        unsigned long last = first;
        if (*end == '-') last = std::strtoul(end + 1, &end, 10);
        for (unsigned long k = first; k <= last; ++k) f(static_cast<uint32_t>(k));
        p = end;
        while (*p == ',' || *p == ' ') ++p;
    }
}

bool WorksWithoutContext(uint32_t slot) { return slot == 431 || slot == 432 || (slot >= 467 && slot <= 476); }
// The swap-interval pair answers without a context too (FALSE and 0 or 1).
bool AnswersWithoutContext(uint32_t slot) {
    // This adds 433, 434 and 543 to 545 to the twelve window-system slots, seventeen in all; 472
    // to 476 already lie within 467 to 476.
    return WorksWithoutContext(slot) || slot == 433 || slot == 434 || (slot >= 472 && slot <= 476) ||
           (slot >= 543 && slot <= 545);
}

}  // namespace

// Compares the word counts derived from the C signatures with the hand-written lists in both
// directions: a slot may be listed once at most, and each slot outside the window-system twelve
// must be listed.
TEST(SlotSignatures, ArgumentWordsMatchTheSlotLists) {
    uint32_t listed[kDispatchCellCount] = {};
    uint32_t perCount[15] = {};
    for (uint32_t n = 0; n < 15; ++n) {
        ForEachSlot(kSlotsByWords[n], [&](uint32_t slot) {
            // A failed ASSERT leaves only the lambda, which is enough to keep a slot beyond the
            // table from indexing the array below.
            ASSERT_LT(slot, kDispatchCellCount);
            EXPECT_EQ(listed[slot], 0u) << "slot " << slot << " listed twice";
            // Stored one higher than the word count, so that 0 can mean "not listed". Slot 222,
            // with 14 words, is kept as 15.
            listed[slot] = n + 1;
            ++perCount[n];
        });
    }
    // Totals of the three longest lists, which catch a mistyped range even where the per-slot
    // checks would report it as many separate failures.
    EXPECT_EQ(perCount[0], 21u);
    EXPECT_EQ(perCount[1], 180u);
    EXPECT_EQ(perCount[2], 172u);
    for (uint32_t k = 0; k < kDispatchCellCount; ++k) {
        SCOPED_TRACE(testing::Message() << "slot " << k);
        if (WorksWithoutContext(k)) {
            EXPECT_EQ(listed[k], 0u);
            continue;
        }
        // Fatal, because subtracting 1 from an unlisted slot's 0 would wrap to the largest
        // unsigned value and add a misleading mismatch.
        ASSERT_NE(listed[k], 0u);
        EXPECT_EQ(kSlotWords[k], listed[k] - 1);
    }
    // Literal counts that do not pass through the list parser, from no words at all up to the
    // largest count, 14.
    EXPECT_EQ(kSlotWords[27], 8u);
    EXPECT_EQ(kSlotWords[222], 14u);
    EXPECT_EQ(kSlotWords[62], 4u);
    EXPECT_EQ(kSlotWords[43], 0u);
    EXPECT_EQ(kSlotWords[489], 5u);
    EXPECT_EQ(kSlotWords[652], 13u);
}

TEST(SlotSignatures, EveryProcessWideTableCountsTheOpenGl11Slots) {
    for (const DispatchTable* t :
         {&dispNoContextTable, &dispGenericTable, &dispCompileTable, &dispCacheCheckTable, &dispCacheRecordTable}) {
        // The count stays at the 336 OpenGL 1.1 slots although the cell array also holds the
        // extension slots, so it must not be used as the bound for walking all cells.
        EXPECT_EQ(t->count, 336u);
        EXPECT_EQ(t->lockFlag, 0u);
        EXPECT_EQ(t->colorVariant, 0u);
    }
    // Slot 679 is the one cell the two cache tables leave null; the loop below requires the 679
    // cells before it to be filled.
    EXPECT_EQ(dispCacheCheckTable.cells[679], nullptr);
    EXPECT_EQ(dispCacheRecordTable.cells[679], nullptr);
    for (uint32_t k = 0; k < 679; ++k) {
        ASSERT_NE(dispCacheCheckTable.cells[k], nullptr) << k;
        ASSERT_NE(dispCacheRecordTable.cells[k], nullptr) << k;
    }
}

TEST(SlotSignatures, NoContextCellsAreTheirSlotsReturnZeroRoutines) {
    for (uint32_t k = 0; k < kDispatchCellCount; ++k) {
        if (AnswersWithoutContext(k)) continue;
        EXPECT_EQ(dispNoContextTable.cells[k], dispZeroEntry(k)) << k;
        // Compares each pair once by starting after k. The routines must be distinct even for
        // slots with equal word counts, so sharing one per count would fail here. The check is
        // fatal to stop at the first shared pair instead of reporting thousands.
        for (uint32_t j = k + 1; j < kDispatchCellCount; ++j) {
            if (AnswersWithoutContext(j)) continue;
            ASSERT_NE(dispZeroEntry(k), dispZeroEntry(j)) << k << " " << j;
        }
    }
    // Typed results: a pointer, a handle, a truth value, all zero.
    EXPECT_EQ(reinterpret_cast<GlExtProc_MapObjectBufferKVL>(dispNoContextTable.cells[579])(7), nullptr);
    // The cast has to name the slot's own signature, because the routine removes exactly that
    // slot's argument words from the stack on the 32-bit convention.
    EXPECT_EQ(reinterpret_cast<GlExtProc_NewObjectBufferKVL>(dispNoContextTable.cells[564])(16, nullptr, 0), 0u);
    EXPECT_EQ(reinterpret_cast<GlExtProc_IsProgramARB>(dispNoContextTable.cells[642])(1), GL_FALSE);
    // Slot 433 is left out of the loop above as it may have a routine of its own, but its answer
    // must still be zero.
    EXPECT_EQ(reinterpret_cast<GlExtProc_wglSwapIntervalEXT>(dispNoContextTable.cells[433])(1), 0);
    EXPECT_EQ(dispNoContextTable.cells[679], dispZeroEntry(679));
}

// The compile template acts at once for its 189 slots and takes
// the recorded form wherever one exists.
TEST(SlotSignatures, CompileTemplateSharesTheActAtOnceCells) {
    uint32_t shared = 0;
    for (uint32_t k = 0; k < kDispatchCellCount; ++k) {
        if (!dispActsAtOnceWhileCompiling(k)) continue;
        ++shared;
        EXPECT_EQ(dispCompileTable.cells[k], dispGenericTable.cells[k]) << k;
    }
    // Without this total the loop would also pass if the predicate said no to every slot.
    EXPECT_EQ(shared, 189u);
    // The counterpart of the loop above: these drawing commands need a recorded form, so the
    // compile table must differ from the generic one here.
    for (uint32_t k : {uint32_t{kSlot_Begin}, uint32_t{kSlot_End}, uint32_t{kSlot_DrawArrays},
                       uint32_t{kSlot_DrawElements}, uint32_t{kSlot_ArrayElementEXT}, uint32_t{kSlot_DrawRangeElements}}) {
        EXPECT_FALSE(dispActsAtOnceWhileCompiling(k)) << k;
        EXPECT_NE(dispCompileTable.cells[k], dispGenericTable.cells[k]) << k;
    }
}

TEST(SlotSignatures, GenericTemplateBaseCells) {
    // Both tables hold the generic Begin in this slot. In the compile table it therefore differs
    // from the Begin cell, which holds the recorded form, so a call through it runs Begin without
    // recording it.
    for (const DispatchTable* t : {&dispGenericTable, &dispCompileTable})
        EXPECT_EQ(t->cells[kSlot_InternalBegin], dispGenericTable.cells[kSlot_Begin]);
    for (uint32_t k : {52u, 53u, 54u, 56u, 59u, 397u, 398u, 399u, 401u, 404u})
        EXPECT_NE(dispGenericTable.cells[k], dispZeroEntry(k)) << k;
}

// glGetError, glIsList, glGenLists, glRenderMode and glGetString through the
// exported stubs, on a thread whose context was released and on one that
// never received a record.
namespace {
struct NoContextAnswers {
    GLenum error;
    GLboolean isList;
    GLuint lists;
    GLint renderMode;
    const GLubyte* string;
};
NoContextAnswers AskWithoutContext() {
    // Elements of a braced list are evaluated left to right, so glGetError runs before the other
    // four commands and cannot show an error they raise. That is why the caller looks at
    // pendingError afterwards. The stubs use whatever context the calling thread holds, so it must
    // be set up first.
    return {reinterpret_cast<Gl11Proc_GetError>(dispEntryStub(kSlot_GetError))(),
            reinterpret_cast<Gl11Proc_IsList>(dispEntryStub(kSlot_IsList))(1),
            reinterpret_cast<Gl11Proc_GenLists>(dispEntryStub(kSlot_GenLists))(4),
            reinterpret_cast<Gl11Proc_RenderMode>(dispEntryStub(kSlot_RenderMode))(GL_SELECT),
            reinterpret_cast<Gl11Proc_GetString>(dispEntryStub(kSlot_GetString))(GL_VENDOR)};
}
void ExpectZero(const NoContextAnswers& a) {
    EXPECT_EQ(a.error, 0u);
    EXPECT_EQ(a.isList, GL_FALSE);
    EXPECT_EQ(a.lists, 0u);
    EXPECT_EQ(a.renderMode, 0);
    EXPECT_EQ(a.string, nullptr);
}
}  // namespace

TEST(SlotSignatures, CommandsWithoutAContextAnswerZero) {
    // Stands for a released context: the thread still has a record, but its dispatch pointer leads
    // to the no-context table.
    GLContext released{};
    released.currentDispatch = &dispNoContextTable;
    // The record lives on this stack frame, so the thread's earlier pointer is put back before the
    // test returns; otherwise later code on this thread would follow a dangling one.
    void* saved = platform::GlThreadContext();
    platform::SetGlThreadContext(&released);
    ExpectZero(AskWithoutContext());
    EXPECT_EQ(released.pendingError, 0u) << "nothing recorded";
    platform::SetGlThreadContext(saved);

    std::thread early([] {
        // With a null record there is no dispatch pointer to follow, so the stubs must reach the
        // zero answers without reading one.
        platform::SetGlThreadContext(nullptr);
        ExpectZero(AskWithoutContext());
    });
    early.join();
}

// One extension pointer serves every thread: each call reaches the cell of
// the calling thread's own context.
namespace {
void StoreUnitOneS(GLenum unit, GLfloat s, GLfloat) {
    // Finds its target through the calling thread's current context, so the colour written shows
    // which context the call reached. Testing the unit also shows that the first argument arrived
    // intact.
    if (unit == GL_TEXTURE1) gcCurrentContext()->gl.currentColor[0] = s;
}
}  // namespace

TEST(SlotSignatures, AnExtensionPointerReachesEachThreadsContext) {
    auto stub = reinterpret_cast<GlExtProc_MTexCoord2fSGIS>(dispEntryStub(kSlot_MTexCoord2fSGIS));
    auto run = [stub](float s, GLContext* context) {
        // The cell and the dispatch pointer are set before the context becomes current, so the
        // stub finds a complete table. Clearing the thread's context afterwards leaves no pointer
        // to an object the test owns.
        context->immediateTable.cells[kSlot_MTexCoord2fSGIS] = dispCell(&StoreUnitOneS);
        context->currentDispatch = &context->immediateTable;
        platform::SetGlThreadContext(context);
        stub(GL_TEXTURE1, s, 0.0f);
        platform::SetGlThreadContext(nullptr);
    };
    auto first = std::make_unique<GLContext>();
    auto second = std::make_unique<GLContext>();
    std::thread a(run, 1.0f, first.get());
    std::thread b(run, 2.0f, second.get());
    // Both threads must finish before the results are read and before the contexts are destroyed.
    a.join();
    b.join();
    // The two values differ, so a call that landed in the other thread's context would show as a
    // wrong number.
    EXPECT_EQ(first->gl.currentColor[0], 1.0f);
    EXPECT_EQ(second->gl.currentColor[0], 2.0f);
}
