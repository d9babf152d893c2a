// The stage chain of a pixel rectangle and the runners that move its rows.
// The builder looks at a laid-out descriptor and at what the caller asks
// (where rows come from and go, what for, whether the pixel transfer
// applies) and installs a framebuffer reader, up to 13 stages and a
// framebuffer writer. The runners then read or take each row, pass it
// through the stages between scratch spans and write it, zooming by the
// zoom steps (columns) and by the integer parts of the zoomed y (rows).
//
// Scratch spans hold a row of four floats a pixel; a row longer than the
// context's spans, and a zoom-step array longer than the runners' own,
// gets memory for the one transfer (GL_OUT_OF_MEMORY and nothing moved
// when there is none).
#pragma once

#include <cstddef>
#include <cstdint>

#include "opengl/textures/pixel_xfer.h"

// Bytes of each of the context's three scratch spans.
constexpr size_t kPixScratchSpanBytes = 32768;
// Zoom-step entries the runners keep on their stack.
constexpr int32_t kPixStackZoomSteps = 2048;

constexpr uint32_t kPixFromFramebuffer = 1, kPixFromMemory = 2;
constexpr uint32_t kPixToFramebuffer = 1, kPixToMemory = 2;
enum PixChainPurpose : uint32_t {
    kPixPurposeDraw = 1,
    kPixPurposeRead = 2,
    kPixPurposeCopy = 3,
    kPixPurposeFramebufferToTexture = 4,
    kPixPurposeConvert = 5,
};

struct PixelChainRequest {
    uint32_t sourceKind;  // kPixFromFramebuffer or kPixFromMemory
    uint32_t destKind;    // kPixToFramebuffer or kPixToMemory
    uint32_t purpose;     // PixChainPurpose
    uint32_t transfer;    // 1: the pixel transfer applies
    PixSpanProc reader;   // out: the framebuffer reader of a framebuffer source
    PixSpanProc writer;   // out: the framebuffer writer of a framebuffer destination
};

// Whether the chain treats `format` as colour components (the DUDV pair
// included), expanded to RGBA and reduced from it.
bool pixIsColorFormat(GLenum format);
// Appends the stages from the descriptor's current stageCount and answers
// the reader and writer in the request (also stored as spanReader and
// spanRender).
void pixBuildStageChain(GLContext* context, PixelXferDesc* descriptor, PixelChainRequest* request);
// Fills zoomSteps (which must hold max(width, columns) entries) from the
// x zoom, the raster x and the clipped columns; answers the entries built.
// A zoom of exactly 1 or -1 gives steps of 1.
int32_t pixBuildZoomSteps(PixelXferDesc* descriptor);

using PixRowRunner = void (*)(GLContext* context, PixelXferDesc* descriptor);

void pixDrawRows0(GLContext* context, PixelXferDesc* descriptor);
void pixDrawRows1(GLContext* context, PixelXferDesc* descriptor);
void pixDrawRows2(GLContext* context, PixelXferDesc* descriptor);
void pixDrawRowsN(GLContext* context, PixelXferDesc* descriptor);
void pixReadRows0(GLContext* context, PixelXferDesc* descriptor);
void pixReadRows1(GLContext* context, PixelXferDesc* descriptor);
void pixReadRows2(GLContext* context, PixelXferDesc* descriptor);
void pixReadRowsN(GLContext* context, PixelXferDesc* descriptor);
// The copy runners: the copy pre-step, then the rows, or the overlapping
// copy when the clip found the rectangles overlapping.
void pixCopyRows0(GLContext* context, PixelXferDesc* descriptor);
void pixCopyRows1(GLContext* context, PixelXferDesc* descriptor);
void pixCopyRows2(GLContext* context, PixelXferDesc* descriptor);
void pixCopyRowsN(GLContext* context, PixelXferDesc* descriptor);
// The rows of a copy between overlapping rectangles of one buffer, split
// by the copy clip into a forward and a backward pass, through
// `stageCount` stages.
void pixCopyOverlapping(GLContext* context, PixelXferDesc* descriptor, int32_t stageCount);
void pixConvertWhole(GLContext* context, PixelXferDesc* descriptor);
void pixConvertRows1(GLContext* context, PixelXferDesc* descriptor);
void pixConvertRows2(GLContext* context, PixelXferDesc* descriptor);
void pixConvertRowsN(GLContext* context, PixelXferDesc* descriptor);

// The runner of each family for the descriptor's stage count.
PixRowRunner pixPickDrawRunner(const PixelXferDesc* descriptor);
PixRowRunner pixPickReadRunner(const PixelXferDesc* descriptor);
PixRowRunner pixPickCopyRunner(const PixelXferDesc* descriptor);
// Conversions with no stage go through pixConvertWhole, which copies the
// image in one block or installs a row copy.
PixRowRunner pixPickConvertRunner(const PixelXferDesc* descriptor);
