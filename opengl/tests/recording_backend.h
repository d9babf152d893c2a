// A back end for tests that records what the hub asks of it through the
// BackendProcs words: the hardware-path check (answer scripted), the
// dispatch installers (by the installation protocol, with entries a test
// can recognise), the hardware path's own validateState, the emission
// words, and one procedure per state group. With `bufferedPath` scripted it
// installs the buffered glBegin/glVertex/glEnd instead and its format and
// render rows copy out each batch; its DMA words acquire, renew after each
// flush and release the vertex ring.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "include/gl_dispatch.h"

struct GLContext;

namespace hlxtest {

struct RecordingBackend {
    // Script: nonzero keeps the state on the host pipeline.
    uint32_t checkAnswer = 1;
    // Script: install the buffered path's entries (special form with `specialForm`).
    bool bufferedPath = false;
    bool specialForm = false;
    // A batch as the render row received it.
    struct Batch {
        GLenum mode;
        std::vector<std::array<float, 4>> positions;
        std::vector<std::array<float, 4>> colors;  // what the gather copied: the current colour
        uint32_t positionCode;                     // the position record's component code
    };
    std::vector<Batch> batches;
    uint32_t formatCalls = 0;
    std::vector<uint32_t> lineStippleModes;  // hwSetLineStippleMode's, in call order
    // Log, in call order: "check", "install", "colors", "hwValidate",
    // "emit", "tail", "preValidate", "path", "emitter", "group N".
    std::vector<std::string> calls;
    std::vector<uint32_t> lockFlagAtCheck;
    std::vector<uint32_t> lockFlagAtInstall;
    std::vector<uint32_t> colorFormsWritten;
    // The hardware path's validateState: the words it found.
    uint32_t hwTransformDirty = 0, hwDirtyGroups2 = 0, hwBeginState = 0;
    std::vector<uint32_t> groupsRun;  // group procs, in the order they ran
    uint32_t count(const std::string& call) const;
};

// The recorder of the calling thread's test.
RecordingBackend& recordingBackend();
// Puts the recording words into the context's BackendProcs and a recording
// procedure into every state-group word, and lays out the vertex buffer with
// the recording rows and the line-loop close. Call before the first
// make-current (which acquires the vertex ring).
void InstallRecordingBackend(GLContext* context);

// The entries the recording installer writes.
void recGlVertex3f(GLfloat x, GLfloat y, GLfloat z);
void recColor3fvPlain(const GLfloat* v);
void recColor3fvMaterial(const GLfloat* v);

}  // namespace hlxtest
