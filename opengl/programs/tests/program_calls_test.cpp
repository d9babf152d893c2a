// The ARB program calls through the pointers wglGetProcAddress hands out,
// over the test build's program targets (recording_program_targets.h): the
// order of the checks, names and bindings as the table grows and shrinks,
// the error record of a load, the parameter calls, the program queries, and
// glProgramStringARB in display lists.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <string>
#include <vector>

#include "opengl/dispatch/tests/list_fixture.h"
#include "opengl/programs/programs.h"
#include "opengl/shell/proc_address.h"
#include "opengl/tests/recording_program_targets.h"
#include "platform/opengl32/gl_exports.h"

namespace {

constexpr GLenum kVp = GL_VERTEX_PROGRAM_ARB;
constexpr GLenum kFp = GL_FRAGMENT_PROGRAM_ARB;
constexpr GLenum kAscii = GL_PROGRAM_FORMAT_ASCII_ARB;

struct ProgramProcs {
    PFNGLPROGRAMSTRINGARBPROC string;
    PFNGLBINDPROGRAMARBPROC bind;
    PFNGLDELETEPROGRAMSARBPROC del;
    PFNGLGENPROGRAMSARBPROC gen;
    PFNGLPROGRAMENVPARAMETER4FARBPROC env4f;
    PFNGLPROGRAMENVPARAMETER4DARBPROC env4d;
    PFNGLPROGRAMENVPARAMETER4FVARBPROC env4fv;
    PFNGLPROGRAMENVPARAMETER4DVARBPROC env4dv;
    PFNGLPROGRAMLOCALPARAMETER4FARBPROC local4f;
    PFNGLPROGRAMLOCALPARAMETER4DARBPROC local4d;
    PFNGLPROGRAMLOCALPARAMETER4FVARBPROC local4fv;
    PFNGLPROGRAMLOCALPARAMETER4DVARBPROC local4dv;
    PFNGLGETPROGRAMENVPARAMETERFVARBPROC getEnvf;
    PFNGLGETPROGRAMENVPARAMETERDVARBPROC getEnvd;
    PFNGLGETPROGRAMLOCALPARAMETERFVARBPROC getLocalf;
    PFNGLGETPROGRAMLOCALPARAMETERDVARBPROC getLocald;
    PFNGLGETPROGRAMIVARBPROC getiv;
    PFNGLGETPROGRAMSTRINGARBPROC getString;
    PFNGLISPROGRAMARBPROC is;
};

template <typename F>
bool Look(F& f, const char* name) {
    f = reinterpret_cast<F>(icdLookupProc(name));
    return f != nullptr;
}

bool LookAll(ProgramProcs& p) {
    return Look(p.string, "glProgramStringARB") && Look(p.bind, "glBindProgramARB") &&
           Look(p.del, "glDeleteProgramsARB") && Look(p.gen, "glGenProgramsARB") &&
           Look(p.env4f, "glProgramEnvParameter4fARB") && Look(p.env4d, "glProgramEnvParameter4dARB") &&
           Look(p.env4fv, "glProgramEnvParameter4fvARB") && Look(p.env4dv, "glProgramEnvParameter4dvARB") &&
           Look(p.local4f, "glProgramLocalParameter4fARB") && Look(p.local4d, "glProgramLocalParameter4dARB") &&
           Look(p.local4fv, "glProgramLocalParameter4fvARB") && Look(p.local4dv, "glProgramLocalParameter4dvARB") &&
           Look(p.getEnvf, "glGetProgramEnvParameterfvARB") && Look(p.getEnvd, "glGetProgramEnvParameterdvARB") &&
           Look(p.getLocalf, "glGetProgramLocalParameterfvARB") &&
           Look(p.getLocald, "glGetProgramLocalParameterdvARB") && Look(p.getiv, "glGetProgramivARB") &&
           Look(p.getString, "glGetProgramStringARB") && Look(p.is, "glIsProgramARB");
}

// What a call may leave behind: a sentinel-filled answer buffer.
struct Scratch {
    GLuint names[4];
    GLint ints[4];
    GLfloat floats[4];
    GLdouble doubles[4];
    char text[16];
};
constexpr unsigned char kSentinel = 0xA5;

class ProgramCalls : public hlxtest::ListTest {
protected:
    void SetUp() override {
        progTargetFake().clear();
        ListTest::SetUp();
        ASSERT_TRUE(LookAll(p));
        std::memset(&s, kSentinel, sizeof s);
    }
    // Loads `text` into the program bound to `target`.
    void Load(GLenum target, const char* text) {
        p.string(target, kAscii, static_cast<GLsizei>(std::strlen(text)), text);
    }
    GLint Iv(GLenum target, GLenum pname) {
        GLint v = -12345;
        p.getiv(target, pname, &v);
        return v;
    }
    std::string Text(GLenum target) {
        std::vector<char> bytes(static_cast<size_t>(std::max(Iv(target, GL_PROGRAM_LENGTH_ARB), 0)));
        p.getString(target, GL_PROGRAM_STRING_ARB, bytes.data());
        return std::string(bytes.begin(), bytes.end());
    }
    bool Untouched() {
        Scratch fresh;
        std::memset(&fresh, kSentinel, sizeof fresh);
        return std::memcmp(&fresh, &s, sizeof s) == 0;
    }
    const ProgramState& state() { return c()->programs; }

    ProgramProcs p{};
    Scratch s{};
};

// Every entry point refuses to act between glBegin and glEnd; the table,
// the bindings and the answer buffers stay as they were.
TEST_F(ProgramCalls, InsideBeginEndEveryCallIsRefused) {
    p.bind(kVp, 5);
    Load(kVp, "!!ARBvp1.0 END");
    ASSERT_EQ(Error(), GL_NO_ERROR);
    using Call = void (*)(const ProgramProcs&, Scratch&);
    const Call calls[] = {
        [](const ProgramProcs& p, Scratch&) { p.string(kVp, kAscii, 3, "END"); },
        [](const ProgramProcs& p, Scratch&) { p.bind(kVp, 9); },
        [](const ProgramProcs& p, Scratch&) {
            const GLuint five = 5;
            p.del(1, &five);
        },
        [](const ProgramProcs& p, Scratch& s) { p.gen(2, s.names); },
        [](const ProgramProcs& p, Scratch&) { p.env4f(kVp, 0, 1, 2, 3, 4); },
        [](const ProgramProcs& p, Scratch&) { p.env4d(kVp, 0, 1, 2, 3, 4); },
        [](const ProgramProcs& p, Scratch&) { p.local4f(kVp, 0, 1, 2, 3, 4); },
        [](const ProgramProcs& p, Scratch&) {
            const GLdouble v[4] = {1, 2, 3, 4};
            p.local4dv(kVp, 0, v);
        },
        [](const ProgramProcs& p, Scratch& s) { p.getEnvf(kVp, 0, s.floats); },
        [](const ProgramProcs& p, Scratch& s) { p.getLocald(kVp, 0, s.doubles); },
        [](const ProgramProcs& p, Scratch& s) { p.getiv(kVp, GL_PROGRAM_LENGTH_ARB, s.ints); },
        [](const ProgramProcs& p, Scratch& s) { p.getString(kVp, GL_PROGRAM_STRING_ARB, s.text); },
        [](const ProgramProcs& p, Scratch& s) {
            if (p.is(5)) s.ints[0] = GL_TRUE;
        },
    };
    int row = 0;
    for (Call call : calls) {
        SCOPED_TRACE(row++);
        Begin();
        call(p, s);
        End();
        EXPECT_EQ(Error(), GL_INVALID_OPERATION);
        EXPECT_TRUE(Untouched());
        std::memset(&s, kSentinel, sizeof s);
    }
    Begin();
    EXPECT_EQ(p.is(5), GL_FALSE) << "no program inside glBegin/glEnd";
    End();
    EXPECT_EQ(Error(), GL_INVALID_OPERATION);
    EXPECT_EQ(p.is(5), GL_TRUE);
    EXPECT_EQ(Iv(kVp, GL_PROGRAM_BINDING_ARB), 5);
    EXPECT_EQ(Text(kVp), "!!ARBvp1.0 END");
    EXPECT_EQ(state().nextProgramName, 1u);
    EXPECT_EQ(state().programCount, 3u);
}

// One row per refused or quiet call, checked in the calls' own order: the
// first failing check decides the error, and a refused call writes nothing.
struct ErrorCase {
    const char* what;
    void (*call)(const ProgramProcs&, Scratch&);
    GLenum error;
};
const ErrorCase kErrorCases[] = {
    {"string: len 0 before format and target", [](const ProgramProcs& p, Scratch&) { p.string(0x1234, 0, 0, "x"); },
     GL_NO_ERROR},
    {"string: negative len", [](const ProgramProcs& p, Scratch&) { p.string(kVp, kAscii, -4, "x"); }, GL_NO_ERROR},
    {"string: format before target", [](const ProgramProcs& p, Scratch&) { p.string(kVp, 0x8874, 1, "x"); },
     GL_INVALID_ENUM},
    {"string: bad target", [](const ProgramProcs& p, Scratch&) { p.string(GL_TEXTURE_2D, kAscii, 1, "x"); },
     GL_INVALID_ENUM},
    {"string: no text", [](const ProgramProcs& p, Scratch&) { p.string(kVp, kAscii, 4, nullptr); }, GL_INVALID_VALUE},
    {"bind: bad target", [](const ProgramProcs& p, Scratch&) { p.bind(GL_TEXTURE_2D, 0); }, GL_INVALID_ENUM},
    {"bind: the vertex target's name", [](const ProgramProcs& p, Scratch&) { p.bind(kFp, 5); }, GL_INVALID_OPERATION},
    {"bind: the fragment target's name", [](const ProgramProcs& p, Scratch&) { p.bind(kVp, 6); },
     GL_INVALID_OPERATION},
    {"delete: n < 1", [](const ProgramProcs& p, Scratch& s) { p.del(-1, s.names); }, GL_NO_ERROR},
    {"gen: n < 1", [](const ProgramProcs& p, Scratch& s) { p.gen(-2, s.names); }, GL_NO_ERROR},
    {"env 4f: bad target", [](const ProgramProcs& p, Scratch&) { p.env4f(0, 0, 1, 2, 3, 4); }, GL_INVALID_ENUM},
    {"env 4dv: bad index",
     [](const ProgramProcs& p, Scratch& s) { p.env4dv(kFp, ProgramTargetFake::kParameters, s.doubles); },
     GL_INVALID_VALUE},
    {"local 4d: bad target", [](const ProgramProcs& p, Scratch&) { p.local4d(kVp + 1, 0, 1, 2, 3, 4); },
     GL_INVALID_ENUM},
    {"get env fv: bad target", [](const ProgramProcs& p, Scratch& s) { p.getEnvf(0, 0, s.floats); },
     GL_INVALID_ENUM},
    {"get env dv: bad target", [](const ProgramProcs& p, Scratch& s) { p.getEnvd(0, 0, s.doubles); },
     GL_INVALID_ENUM},
    {"get env dv: bad index",
     [](const ProgramProcs& p, Scratch& s) { p.getEnvd(kVp, ProgramTargetFake::kParameters, s.doubles); },
     GL_INVALID_VALUE},
    {"get local dv: bad index",
     [](const ProgramProcs& p, Scratch& s) { p.getLocald(kFp, ProgramTargetFake::kParameters, s.doubles); },
     GL_INVALID_VALUE},
    {"get local fv: bad target", [](const ProgramProcs& p, Scratch& s) { p.getLocalf(1, 0, s.floats); },
     GL_INVALID_ENUM},
    {"getiv: bad target before pname", [](const ProgramProcs& p, Scratch& s) { p.getiv(GL_TEXTURE_2D, 0, s.ints); },
     GL_INVALID_OPERATION},
    {"getiv: bad pname", [](const ProgramProcs& p, Scratch& s) { p.getiv(kFp, GL_PROGRAM_STRING_ARB, s.ints); },
     GL_INVALID_ENUM},
    {"get string: bad target before pname",
     [](const ProgramProcs& p, Scratch& s) { p.getString(0, GL_PROGRAM_LENGTH_ARB, s.text); }, GL_INVALID_OPERATION},
    {"get string: bad pname",
     [](const ProgramProcs& p, Scratch& s) { p.getString(kVp, GL_PROGRAM_LENGTH_ARB, s.text); }, GL_INVALID_ENUM},
};

TEST_F(ProgramCalls, RefusedCallsRecordTheirErrorAndChangeNothing) {
    p.bind(kVp, 5);
    Load(kVp, "!!ARBvp1.0 END");
    p.bind(kFp, 6);
    ASSERT_EQ(Error(), GL_NO_ERROR);
    for (const ErrorCase& row : kErrorCases) {
        SCOPED_TRACE(row.what);
        row.call(p, s);
        EXPECT_EQ(Error(), row.error);
        EXPECT_TRUE(Untouched());
        EXPECT_EQ(Iv(kVp, GL_PROGRAM_BINDING_ARB), 5);
        EXPECT_EQ(Iv(kFp, GL_PROGRAM_BINDING_ARB), 6);
        EXPECT_EQ(Text(kVp), "!!ARBvp1.0 END");
        EXPECT_EQ(state().programCount, 4u);
        EXPECT_EQ(state().nextProgramName, 1u);
        std::memset(&s, kSentinel, sizeof s);
    }
}

// Generated names are not programs until bound; a new program has no text.
TEST_F(ProgramCalls, GeneratedNamesBecomeProgramsWhenBound) {
    GLuint names[3] = {};
    p.gen(3, names);
    EXPECT_EQ(std::vector<GLuint>(names, names + 3), (std::vector<GLuint>{1, 2, 3}));
    EXPECT_EQ(p.is(1), GL_FALSE);
    EXPECT_EQ(p.is(0), GL_FALSE);
    p.bind(kFp, 1);
    EXPECT_EQ(p.is(1), GL_TRUE);
    EXPECT_EQ(Iv(kFp, GL_PROGRAM_LENGTH_ARB), -1);
    EXPECT_EQ(Iv(kFp, GL_PROGRAM_FORMAT_ARB), 0);
    EXPECT_EQ(Iv(kFp, GL_PROGRAM_BINDING_ARB), 1);
    p.bind(kVp, 40);  // a name of the application's choosing
    p.gen(1, names);
    EXPECT_EQ(names[0], 4u) << "generated names never look at the table";
    EXPECT_EQ(Error(), GL_NO_ERROR);
}

// Deleting shifts the later entries down and lowers the bound indexes, so
// every target keeps reporting the program it had; deleting the bound
// program binds the default and releases the record.
TEST_F(ProgramCalls, DeletingKeepsEveryOtherBinding) {
    for (GLuint name : {5u, 6u, 7u}) p.bind(kVp, name);
    p.bind(kFp, 8);
    p.bind(kVp, 6);
    Load(kVp, "six");
    const int32_t live = progTargetFake().liveRecords;
    const GLuint doomed[] = {0, 5, 99, 5};
    p.del(4, doomed);
    EXPECT_EQ(Error(), GL_NO_ERROR);
    EXPECT_EQ(progTargetFake().liveRecords, live - 1);
    EXPECT_EQ(Iv(kVp, GL_PROGRAM_BINDING_ARB), 6);
    EXPECT_EQ(Text(kVp), "six");
    EXPECT_EQ(Iv(kFp, GL_PROGRAM_BINDING_ARB), 8);
    EXPECT_EQ(p.is(5), GL_FALSE);
    EXPECT_EQ(p.is(7), GL_TRUE);

    const GLuint bound[] = {6, 8};
    p.del(2, bound);
    EXPECT_EQ(Iv(kVp, GL_PROGRAM_BINDING_ARB), 0);
    EXPECT_EQ(Iv(kVp, GL_PROGRAM_LENGTH_ARB), -1);
    EXPECT_EQ(Iv(kFp, GL_PROGRAM_BINDING_ARB), 0);
    EXPECT_EQ(state().programCount, 3u);
    EXPECT_EQ(state().boundVertexProgram, progRecordObject(state().programEntries[0].record));
    EXPECT_EQ(state().boundFragmentProgram, progRecordObject(state().programEntries[1].record));
    p.bind(kVp, 7);
    EXPECT_EQ(Iv(kVp, GL_PROGRAM_BINDING_ARB), 7);
}

// The table is replaced as the 8th, 16th, ... entry comes; every program
// keeps its name, its text and its binding.
TEST_F(ProgramCalls, TableGrowthKeepsEveryProgram) {
    p.bind(kFp, 1000);
    Load(kFp, "fragment");
    for (GLuint name = 1; name <= 20; ++name) {
        SCOPED_TRACE(name);
        p.bind(kVp, name);
        Load(kVp, ("text " + std::to_string(name)).c_str());
        EXPECT_EQ(Iv(kFp, GL_PROGRAM_BINDING_ARB), 1000);
        EXPECT_EQ(Text(kFp), "fragment");
    }
    EXPECT_EQ(state().programCount, 23u);
    EXPECT_EQ(Error(), GL_NO_ERROR);
    for (GLuint name = 1; name <= 20; ++name) {
        SCOPED_TRACE(name);
        p.bind(kVp, name);
        EXPECT_EQ(Text(kVp), "text " + std::to_string(name));
    }
    EXPECT_EQ(state().programCount, 23u) << "binding again adds nothing";
}

// Memory that cannot be had leaves the table, the bindings and the names
// as they were, with GL_OUT_OF_MEMORY: at the table's growth (the entry
// added at 7) and at the record's construction.
void* RefuseTables(size_t count, size_t size) { return size == sizeof(ProgramEntry) ? nullptr : icdAlloc(count, size); }

TEST_F(ProgramCalls, OutOfMemoryChangesNothing) {
    for (GLuint name = 1; name <= 5; ++name) p.bind(kVp, name);
    ASSERT_EQ(state().programCount, 7u);
    const ProgramEntry* table = state().programEntries;
    const int32_t live = progTargetFake().liveRecords;
    c()->ws.alloc = &RefuseTables;
    p.bind(kVp, 6);
    c()->ws.alloc = icdWindowSystemProcs.alloc;
    EXPECT_EQ(Error(), GL_OUT_OF_MEMORY);
    EXPECT_EQ(state().programCount, 7u);
    EXPECT_EQ(state().programEntries, table);
    EXPECT_EQ(progTargetFake().liveRecords, live) << "the new record is released";
    EXPECT_EQ(p.is(6), GL_FALSE);
    EXPECT_EQ(Iv(kVp, GL_PROGRAM_BINDING_ARB), 5);

    progTargetFake().refuseRecords = true;
    p.bind(kFp, 6);
    progTargetFake().refuseRecords = false;
    EXPECT_EQ(Error(), GL_OUT_OF_MEMORY);
    EXPECT_EQ(p.is(6), GL_FALSE);
    EXPECT_EQ(Iv(kFp, GL_PROGRAM_BINDING_ARB), 0);

    p.bind(kVp, 6);
    EXPECT_EQ(Error(), GL_NO_ERROR);
    EXPECT_EQ(Iv(kVp, GL_PROGRAM_BINDING_ARB), 6);
}

// The error record describes the last glProgramStringARB: a refused text
// sets it, and any later call, even one that loads nothing, resets it first.
TEST_F(ProgramCalls, EveryLoadResetsTheErrorRecordFirst) {
    p.bind(kVp, 3);
    Load(kVp, "good");
    Load(kVp, "Xbad");
    EXPECT_EQ(Error(), GL_INVALID_OPERATION);
    GLint position = 0;
    glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &position);
    EXPECT_EQ(position, 2);
    EXPECT_STREQ(reinterpret_cast<const char*>(glGetString(GL_PROGRAM_ERROR_STRING_ARB)), "refused");
    EXPECT_EQ(Text(kVp), "good") << "a refused text leaves the program as it was";

    p.string(kVp, kAscii, 0, "Xbad");
    EXPECT_EQ(Error(), GL_NO_ERROR);
    glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &position);
    EXPECT_EQ(position, -1);
    EXPECT_STREQ(reinterpret_cast<const char*>(glGetString(GL_PROGRAM_ERROR_STRING_ARB)), "");

    Load(kVp, "Xbad");
    EXPECT_EQ(Error(), GL_INVALID_OPERATION);
    p.string(kVp, GL_PROGRAM_STRING_ARB, 4, "good");
    EXPECT_EQ(Error(), GL_INVALID_ENUM);
    glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &position);
    EXPECT_EQ(position, -1) << "reset before the format is checked";
}

// glGetProgramStringARB writes the text's bytes and nothing past them; a
// program without text gets nothing written.
TEST_F(ProgramCalls, ProgramStringCopiesExactlyItsLength) {
    p.bind(kFp, 2);
    p.getString(kFp, GL_PROGRAM_STRING_ARB, s.text);
    EXPECT_TRUE(Untouched());
    p.string(kFp, kAscii, 5, "!!KVLfp");
    EXPECT_EQ(Iv(kFp, GL_PROGRAM_LENGTH_ARB), 5);
    EXPECT_EQ(Iv(kFp, GL_PROGRAM_FORMAT_ARB), static_cast<GLint>(kAscii));
    p.getString(kFp, GL_PROGRAM_STRING_ARB, s.text);
    EXPECT_EQ(std::string(s.text, 5), "!!KVL");
    for (size_t i = 5; i < sizeof s.text; ++i) EXPECT_EQ(static_cast<unsigned char>(s.text[i]), kSentinel) << i;
    EXPECT_EQ(Error(), GL_NO_ERROR);
}

// Doubles go to the target as single floats; the getters hand the target's
// floats back, widened for dv. Environment parameters belong to the target,
// local ones to the bound program.
TEST_F(ProgramCalls, ParametersPassThroughSinglePrecision) {
    const double third = 1.0 / 3.0;
    const double v[4] = {third, -third, 1e-50, 1e300};
    p.bind(kVp, 1);
    p.env4dv(kVp, 3, v);
    p.local4d(kVp, 0, third, 2, 3, 4);
    p.env4f(kFp, 3, 5, 6, 7, 8);
    p.getEnvd(kVp, 3, s.doubles);
    EXPECT_EQ(s.doubles[0], static_cast<double>(static_cast<float>(third)));
    EXPECT_EQ(s.doubles[1], static_cast<double>(static_cast<float>(-third)));
    EXPECT_EQ(s.doubles[2], 0.0);
    EXPECT_EQ(s.doubles[3], static_cast<double>(static_cast<float>(1e300)));
    p.getLocalf(kVp, 0, s.floats);
    EXPECT_EQ(s.floats[0], static_cast<float>(third));
    EXPECT_EQ(s.floats[3], 4.0f);
    p.getEnvf(kFp, 3, s.floats);
    EXPECT_EQ(s.floats[0], 5.0f);
    p.bind(kVp, 2);
    p.getLocalf(kVp, 0, s.floats);
    EXPECT_EQ(s.floats[0], 0.0f) << "another program's local parameters";
    EXPECT_EQ(Error(), GL_NO_ERROR);
}

// glGetProgramivARB, both columns: the entry's own words, zeros, the
// context's vertex-program limits, and the counts the target reports.
struct IvRow {
    GLenum pname;
    GLint vertex, fragment;
};
constexpr GLint V(GLenum pname) { return kFakeVertexCountTag | static_cast<GLint>(pname & 0xFFFF); }
constexpr GLint F(GLenum pname) { return kFakeFragmentCountTag | static_cast<GLint>(pname & 0xFFFF); }
constexpr IvRow kIvRows[] = {
    {GL_PROGRAM_LENGTH_ARB, 3, -1},
    {GL_PROGRAM_FORMAT_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, 0},
    {GL_PROGRAM_BINDING_ARB, 4, 0},
    {GL_PROGRAM_ALU_INSTRUCTIONS_ARB, 0, F(GL_PROGRAM_ALU_INSTRUCTIONS_ARB)},
    {GL_PROGRAM_TEX_INDIRECTIONS_ARB, 0, F(GL_PROGRAM_TEX_INDIRECTIONS_ARB)},
    {GL_PROGRAM_NATIVE_TEX_INSTRUCTIONS_ARB, 0, F(GL_PROGRAM_NATIVE_TEX_INSTRUCTIONS_ARB)},
    {GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB, 0, F(GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB)},
    {GL_MAX_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB, 0, F(GL_MAX_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB)},
    {GL_PROGRAM_INSTRUCTIONS_ARB, V(GL_PROGRAM_INSTRUCTIONS_ARB), F(GL_PROGRAM_INSTRUCTIONS_ARB)},
    {GL_PROGRAM_TEMPORARIES_ARB, V(GL_PROGRAM_TEMPORARIES_ARB), F(GL_PROGRAM_TEMPORARIES_ARB)},
    {GL_PROGRAM_PARAMETERS_ARB, V(GL_PROGRAM_PARAMETERS_ARB), F(GL_PROGRAM_PARAMETERS_ARB)},
    {GL_PROGRAM_ATTRIBS_ARB, V(GL_PROGRAM_ATTRIBS_ARB), F(GL_PROGRAM_ATTRIBS_ARB)},
    {GL_PROGRAM_ADDRESS_REGISTERS_ARB, 0, 0},
    {GL_PROGRAM_NATIVE_INSTRUCTIONS_ARB, V(GL_PROGRAM_NATIVE_INSTRUCTIONS_ARB), F(GL_PROGRAM_NATIVE_INSTRUCTIONS_ARB)},
    {GL_PROGRAM_NATIVE_PARAMETERS_ARB, V(GL_PROGRAM_NATIVE_PARAMETERS_ARB), F(GL_PROGRAM_NATIVE_PARAMETERS_ARB)},
    {GL_PROGRAM_NATIVE_ADDRESS_REGISTERS_ARB, 0, 0},
    {GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB, V(GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB), F(GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB)},
    {GL_MAX_PROGRAM_INSTRUCTIONS_ARB, 65535, F(GL_MAX_PROGRAM_INSTRUCTIONS_ARB)},
    {GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB, 65535, F(GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB)},
    {GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB, 65535, F(GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB)},
    {GL_MAX_PROGRAM_PARAMETERS_ARB, 65535, F(GL_MAX_PROGRAM_PARAMETERS_ARB)},
    {GL_MAX_PROGRAM_ATTRIBS_ARB, 32, F(GL_MAX_PROGRAM_ATTRIBS_ARB)},
    {GL_MAX_PROGRAM_NATIVE_ATTRIBS_ARB, 32, F(GL_MAX_PROGRAM_NATIVE_ATTRIBS_ARB)},
    {GL_MAX_PROGRAM_ADDRESS_REGISTERS_ARB, 1, F(GL_MAX_PROGRAM_ADDRESS_REGISTERS_ARB)},
    {GL_MAX_PROGRAM_NATIVE_ADDRESS_REGISTERS_ARB, 1, F(GL_MAX_PROGRAM_NATIVE_ADDRESS_REGISTERS_ARB)},
    {GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB, 65535, F(GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB)},
    {GL_MAX_PROGRAM_ENV_PARAMETERS_ARB, 65535, F(GL_MAX_PROGRAM_ENV_PARAMETERS_ARB)},
};

TEST_F(ProgramCalls, ProgramQueryAnswersByTarget) {
    p.bind(kVp, 4);
    Load(kVp, "abc");
    for (const IvRow& row : kIvRows) {
        SCOPED_TRACE(testing::Message() << std::hex << row.pname);
        EXPECT_EQ(Iv(kVp, row.pname), row.vertex);
        EXPECT_EQ(Iv(kFp, row.pname), row.fragment);
    }
    EXPECT_EQ(Error(), GL_NO_ERROR);
}

// A compiled glProgramStringARB keeps target, format, length and the text
// padded to whole words, and loads nothing until the list runs; an empty
// text leaves no record.
TEST_F(ProgramCalls, ListsKeepTheProgramText) {
    p.bind(kVp, 1);
    glNewList(1, GL_COMPILE);
    p.string(kVp, kAscii, 0, "ignored");
    p.string(kVp, kAscii, -1, "ignored");
    glEndList();
    EXPECT_EQ(Error(), GL_NO_ERROR);
    EXPECT_TRUE(Words(1).empty());

    glNewList(2, GL_COMPILE);
    p.string(kVp, kAscii, 5, "!!ARB");
    glEndList();
    const std::vector<uint32_t> words = Words(2);
    ASSERT_GE(words.size(), 7u);
    EXPECT_EQ(words[0], 0x800000B3u);
    EXPECT_EQ(words[1], 20u) << "target, format, length and 8 text bytes";
    EXPECT_EQ(words[2], kVp);
    EXPECT_EQ(words[3], kAscii);
    EXPECT_EQ(words[4], 5u);
    char text[8];
    std::memcpy(text, &words[5], sizeof text);
    EXPECT_EQ(std::string(text, 5), "!!ARB");
    EXPECT_EQ(std::string(text + 5, 3), std::string(3, '\0'));
    EXPECT_EQ(Iv(kVp, GL_PROGRAM_LENGTH_ARB), -1) << "GL_COMPILE loads nothing";

    glCallList(2);
    EXPECT_EQ(Text(kVp), "!!ARB");
    p.bind(kVp, 2);
    glCallList(2);
    EXPECT_EQ(Text(kVp), "!!ARB") << "the replay loads into the program bound then";

    p.bind(kVp, 3);
    glNewList(3, GL_COMPILE_AND_EXECUTE);
    p.string(kVp, kAscii, 2, nullptr);
    glEndList();
    EXPECT_EQ(Error(), GL_NO_ERROR);
    EXPECT_EQ(Text(kVp), std::string(2, '\0')) << "the immediate call reads the record's bytes";
}

}  // namespace
