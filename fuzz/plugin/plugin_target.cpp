// The 3D-host plug-in's graphics-window interface, as a host drives it: one
// to three viewports of either build made through GetGFXWindow in a host
// process on the display driver, then the interface's slots in any order
// with values the input chooses: window and viewport sizes, zoom, damage,
// buffer flags, captures, background images and textures of every depth,
// texture units and combine modes past the unit count, transforms,
// projections, lights and materials of any index, text of any length,
// markers of any type, window and host polylines, polygons and strips of
// any count with and without edge codes, segments, triangles, wire meshes
// whose faces name vertices past the list, hit regions of every kind with
// fences of any size, and the hit queries. Arrays are exactly as large as
// the interface says the host makes them, so the sanitizers see any read or
// write past them.
//
// Checked, besides the sanitizers: a capture fits the size the window
// answered for it; every window thread ends once the host closes its window.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "fuzz/common/fuzz_support.h"
#include "fuzz/common/machine_rig.h"
#include "include/gl_kvl.h"
#include "platform/core/current.h"
#include "platform/core/win32.h"
#include "platform/host3d/graphics_window.h"
#include "platform/host3d/region.h"
#include "platform/host3d/scene.h"
#include "platform/kernel/file.h"
#include "platform/opengl32/opengl32.h"

namespace {

using hlxfuzz::Reader;

// An upper bound only: the loop that calls step also stops when the reader runs out of input, so
// short inputs make fewer steps.
constexpr uint32_t kStepsPerInput = 64;
constexpr int kMaxWindows = 3;
// Exclusive limit for the long lists in step, so the longest has 299 elements.
constexpr int32_t kMaxCount = 300;

using GetGfxWindowProc = HostGraphicsWindow* (*)(HWND parent, HostWindowSetup* setup);

// A quarter of the values are the listed specials, a quarter are raw bit patterns (so NaNs with
// any payload and denormals turn up too), and half are ordinary coordinates in steps of 1/64, from
// -512 to just under 512. The 16-bit word 0xFFC0, for example, reads as -64 and gives -1.0.
float makeFloat(Reader& r) {
    const float specials[] = {0.0f, 1.0f, -1.0f, 0.5f, 100.0f, -1e6f, 1e30f, NAN, INFINITY, -INFINITY, 1e-30f};
    switch (r.Below(4)) {
        case 0: return r.Pick(specials);
        case 1: {
            float f;
            const uint32_t bits = r.U32();
            // Copying the bytes reinterprets the bits without breaking the aliasing rules, as a
            // pointer cast would.
            std::memcpy(&f, &bits, 4);
            return f;
        }
        default: return static_cast<float>(static_cast<int16_t>(r.U16())) / 64.0f;
    }
}

// A third each of listed edge values, whole 32-bit words and small numbers. The remainder keeps
// the sign of the dividend, so the small ones run from -799 to 799: 1000 gives 200 and -1000 gives
// -200.
int32_t makeInt(Reader& r) {
    const int32_t specials[] = {0, 1, -1, 2, 7, 8, 9, 16, 31, 32, 63, 64, 100, 511, 512, 640, 4096, INT32_MAX, INT32_MIN};
    switch (r.Below(3)) {
        case 0: return r.Pick(specials);
        case 1: return static_cast<int32_t>(r.U32());
        default: return static_cast<int16_t>(r.U16()) % 800;
    }
}

// The braces matter: a braced list is evaluated left to right, so the same input bytes give the
// same x, y and z with every compiler.
Point3 makePoint(Reader& r) { return Point3{makeFloat(r), makeFloat(r), makeFloat(r)}; }
// Three in four points lie in or just around a window: x from -30 to 669, y from -30 to 529, depth
// from 0 to 65535. The rest take any integers, the extremes of the range included.
IPoint3 makeIPoint(Reader& r) {
    return r.Below(4) ? IPoint3{static_cast<int32_t>(r.Below(700)) - 30, static_cast<int32_t>(r.Below(560)) - 30,
                                static_cast<int32_t>(r.U16())}
                      : IPoint3{makeInt(r), makeInt(r), makeInt(r)};
}

// One matrix in three is the untouched identity. In the others each cell has an even chance of
// being replaced, and the flags are drawn apart from the cells, so they need not agree with what
// the matrix holds.
Matrix3 makeMatrix(Reader& r) {
    Matrix3 m = Matrix3Identity();
    if (r.Below(3) == 0) return m;
    for (auto& row : m.m)
        for (float& v : row) v = r.Below(2) ? makeFloat(r) : v;
    m.flags = r.Below(2) ? 0 : r.U32();
    return m;
}

// A bitmap as a host makes one: header and pixels in one block of exactly
// the size its header implies.
std::vector<uint8_t> makeBitmap(Reader& r) {
    // The repeated 32 makes that depth three picks in eight.
    const uint16_t depths[] = {1, 4, 8, 16, 24, 32, 32, 32};
    // The inner draw picks the limit: one side in eight may reach 600 pixels, the others 70.
    // Adding one keeps a side from being zero, which the size computation and the callers count
    // on.
    const int32_t w = 1 + static_cast<int32_t>(r.Below(r.Below(8) == 0 ? 600 : 70));
    const int32_t h = 1 + static_cast<int32_t>(r.Below(r.Below(8) == 0 ? 600 : 70));
    const uint16_t bits = r.Pick(depths);
    // Up to 8 bits a pixel the header is followed by a full palette of four-byte entries: 2, 16 or
    // 256 of them. Deeper bitmaps have none. biClrUsed stays zero below, which in this format
    // means the full palette.
    const uint32_t colours = bits <= 8 ? (1u << bits) : 0;
    // Rows are padded to whole 32-bit words. A row of 5 pixels at 24 bits is 120 bits, (120 + 31)
    // / 32 is 4 words, so 16 bytes.
    const size_t stride = ((static_cast<size_t>(w) * bits + 31) / 32) * 4;
    // For 5 by 3 pixels at 24 bits this is 40 + 0 + 16 * 3 = 88 bytes. The block must not be
    // rounded up, or a read just past the last row would go unseen.
    std::vector<uint8_t> block(sizeof(BITMAPINFOHEADER) + colours * 4 + stride * static_cast<size_t>(h));
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = w;
    // A negative height marks a bitmap stored top row first. The block size was worked out from
    // the positive h, so it holds for both orders.
    header.biHeight = r.Below(6) == 0 ? -h : h;
    header.biPlanes = 1;
    header.biBitCount = bits;
    std::memcpy(block.data(), &header, sizeof header);
    // Starts after the header so the header stays as written, and covers palette and pixels alike.
    // Skipping 1 to 64 bytes at a time leaves most of a large bitmap zero and keeps it from using
    // up the whole input.
    for (size_t i = sizeof header; i < block.size(); i += 1 + r.Below(64)) block[i] = r.U8();
    return block;
}

// What the steps of one input share. Handles made through one window are offered to the others,
// and the fence and the material live here because they must outlast the step that fills them.
struct Input {
    std::vector<HostGraphicsWindow*> windows;
    // step removes a handle as it frees it, so what is left at the end of the input is still to be
    // freed, once each.
    std::vector<void*> textures;  // handles a window gave (some freed)
    // A hit region's pts points into this vector, so its storage has to stay in place after the
    // step that sets the region. Only the next fence resizes it.
    std::vector<IPoint2> fence;
    // One object reused by the material steps, so its texture list grows and shrinks instead of
    // starting empty each time.
    Material material;
};

// A host array of `count` elements, plus the one the interface lets the
// window write past a closed list.
template <class T, class Make>
std::vector<T> makeArray(Reader& r, int32_t count, Make make) {
    // With the extra element even a count of zero gives a non-null pointer. Callers pass the
    // window the count without it.
    std::vector<T> out(static_cast<size_t>(count) + 1);
    for (T& v : out) v = make(r);
    return out;
}

// Makes one group of related calls on a window picked at random. The window list must not be
// empty, which the entry point ensures by returning early. State set by one step (flags, textures,
// transforms, hit region) stays for later steps, so the order of the groups is part of what an
// input tests.
void step(Reader& r, Input& in) {
    HostGraphicsWindow* w = r.Pick(in.windows);
    // Seven lists in eight have 0 to 11 elements and the rest up to 299. Zero is a valid outcome,
    // so every list call below is also made with nothing to draw.
    const int32_t count = r.Below(8) == 0 ? static_cast<int32_t>(r.Below(kMaxCount)) : static_cast<int32_t>(r.Below(12));
    hlxfuzz::CountCalls();
    // The numbers 0 to 38 have their own cases and 39 falls to the default. The two pairs of
    // shared labels make list drawing twice as likely as the other groups.
    switch (r.Below(40)) {
        // The remainders bound the window's size but let zero and negative widths and heights
        // through.
        case 0: w->SetWindowRect(makeInt(r) % 2000, makeInt(r) % 2000, makeInt(r) % 3000, makeInt(r) % 3000); break;
        case 1: w->SetViewport(makeInt(r), makeInt(r), makeInt(r), makeInt(r)); break;
        case 2: w->SetZoomParams(makeFloat(r), makeFloat(r), makeFloat(r)); w->EnableZoom(r.Below(2)); break;
        case 3: {
            // The four sides are independent, so the rectangle may be inverted, empty or far
            // outside the window.
            RECT rect{makeInt(r), makeInt(r), makeInt(r), makeInt(r)};
            // Damage is cleared only one time in three, so rectangles from earlier steps can add
            // up before it is read back.
            if (r.Below(3) == 0) w->ResetDamage();
            w->AddDamageRect(&rect);
            RECT out;
            w->GetDamageRect(&out);
            if (r.Below(2)) w->UpdateScreen();
            break;
        }
        case 4: {
            int32_t out = 0;
            // The index is drawn once so that both queries ask for the flag just set, also when
            // the index is out of range.
            const int32_t index = makeInt(r);
            w->SetBufferFlag(index, makeInt(r));
            w->GetBufferFlag(index);
            w->QueryBufferFlag(index, &out);
            break;
        }
        case 5: {
            RECT rect{makeInt(r), makeInt(r), makeInt(r), makeInt(r)};
            w->SaveBuffer(makeInt(r), makeInt(r), makeInt(r));
            w->RestoreBuffer(makeInt(r), makeInt(r), makeInt(r), r.Below(4) ? &rect : nullptr);
            break;
        }
        case 6: {
            // The first call, with no buffer, only asks for the size. The second gets a block of
            // just that many bytes, so a capture larger than its own answer is caught. Answers
            // that are not positive or exceed 64 MiB are skipped before anything is allocated.
            int32_t size = 0;
            w->CaptureScreen(nullptr, &size);
            if (size <= 0 || size > (64 << 20)) break;
            std::vector<uint8_t> buffer(static_cast<size_t>(size));
            // A separate copy, since the call takes the size by pointer and may change it.
            int32_t given = size;
            w->CaptureScreen(reinterpret_cast<BITMAPINFOHEADER*>(buffer.data()), &given);
            break;
        }
        case 7: {
            // The bitmap is freed at the end of this case. A window that kept the pointer instead
            // of the pixels would read freed memory when it next draws the background.
            std::vector<uint8_t> bitmap = makeBitmap(r);
            const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(bitmap.data());
            // The sign of the height only tells the row order, so the image's size is passed
            // without it. Heights stay within 600, so abs cannot overflow.
            w->SetBackgroundImage(header->biWidth, std::abs(header->biHeight), header);
            w->SetBackgroundOffset(makeInt(r), makeInt(r));
            if (r.Below(2)) {
                RECT rect{0, 0, 1 + static_cast<int32_t>(r.Below(700)), 1 + static_cast<int32_t>(r.Below(560))};
                w->ClearArea(&rect, 1);
            }
            break;
        }
        case 8: {
            std::vector<uint8_t> bitmap = makeBitmap(r);
            // A refused bitmap gives null and is not recorded, which keeps the list to handles a
            // window really gave.
            if (void* t = w->CreateTexture(reinterpret_cast<const BITMAPINFOHEADER*>(bitmap.data())))
                in.textures.push_back(t);
            break;
        }
        case 9:
            if (!in.textures.empty()) {
                // The window freeing the texture need not be the one that made it. The handle may
                // also still be selected somewhere, or named by the material of an earlier step.
                const size_t at = r.Below(static_cast<uint32_t>(in.textures.size()));
                w->FreeTexture(in.textures[at]);
                in.textures.erase(in.textures.begin() + static_cast<ptrdiff_t>(at));
            }
            break;
        case 10:
            // The test for an empty list comes first, so Pick is never asked to choose from
            // nothing.
            w->SelectTexture(in.textures.empty() || r.Below(5) == 0 ? nullptr : r.Pick(in.textures), makeInt(r));
            break;
        case 11:
            w->SetColorCombine(makeInt(r), makeInt(r), makeInt(r), makeInt(r));
            w->SetAlphaCombine(makeInt(r), makeInt(r), makeInt(r), makeInt(r));
            break;
        case 12: w->SetTextureTiling(makeInt(r), makeInt(r), makeInt(r), makeInt(r)); w->GetTextureTiling(makeInt(r), 0); break;
        case 13: w->SetObjectTransform(makeMatrix(r)); break;
        case 14: w->SetTextureTransform(makeMatrix(r), makeInt(r)); break;
        case 15:
            w->SetDepthOffset(makeInt(r), makeInt(r), 0);
            w->SetTransparency(r.U32());
            w->SetLineSmoothing(r.U32());
            break;
        case 16: w->SetRenderFlags(r.Below(2) ? r.U32() : r.U8()); break;
        case 17: {
            Light light{};
            light.type = static_cast<int32_t>(r.Below(4));
            light.color = makePoint(r);
            light.intensity = makeFloat(r);
            light.attenuationFlags = r.U8();
            light.attenuationStart = makeFloat(r);
            light.attenuationEnd = makeFloat(r);
            light.hotspot = makeFloat(r);
            light.falloff = makeFloat(r);
            light.affectDiffuse = r.Below(2);
            light.affectSpecular = r.Below(2);
            // Three indexes in four lie from -1 to 10, around the low end of the table, and the
            // rest are any integer. One call in eight passes no light at all.
            w->SetLight(r.Below(4) == 0 ? makeInt(r) : static_cast<int32_t>(r.Below(12)) - 1, r.Below(8) ? &light : nullptr);
            w->SetLightMask(r.U32());
            break;
        }
        case 18: {
            Camera camera;
            for (auto& row : camera.projection)
                for (float& v : row) v = makeFloat(r);
            camera.orthographic = r.Below(2);
            camera.hither = makeFloat(r);
            camera.yon = makeFloat(r);
            w->SetCamera(camera);
            break;
        }
        case 19: {
            // Serves as input and then as output: GetProjection writes its answer over the sixteen
            // values just set.
            float projection[16];
            for (float& v : projection) v = makeFloat(r);
            w->SetProjection(projection, makeMatrix(r), r.Below(2), makeFloat(r), makeFloat(r));
            Matrix3 view;
            int32_t perspective;
            float hither, yon;
            w->GetProjection(projection, &view, &perspective, &hither, &yon);
            break;
        }
        case 20: w->SetColor(makeInt(r), makeFloat(r), makeFloat(r), makeFloat(r)); break;
        case 21: {
            Material& m = in.material;
            m.ambient = makePoint(r);
            m.diffuse = makePoint(r);
            m.specular = makePoint(r);
            m.shininess = makeFloat(r);
            m.opacity = makeFloat(r);
            m.selfIllumination = makeFloat(r);
            m.doubleSided = r.Below(2);
            // From 0 to 9 entries, whatever number of texture units the window reports.
            m.SetTextureCount(static_cast<int32_t>(r.Below(10)));
            // The limit is read back from the material, so the loop stays inside the list even if
            // the count set differs from the one asked for.
            for (int32_t i = 0; i < m.TextureCount(); ++i) {
                TextureEntry& t = m.Textures()[i];
                t.handle = in.textures.empty() || r.Below(3) == 0 ? nullptr : r.Pick(in.textures);
                t.tileU = r.U8(), t.tileV = r.U8(), t.tileW = r.U8();
                t.colorOp = r.U8(), t.colorArg = r.U8(), t.colorScale = r.U8();
                t.alphaOp = r.U8(), t.alphaArg = r.U8(), t.alphaScale = r.U8();
                t.transform = makeMatrix(r);
            }
            w->SetMaterial(m, 0);
            w->GetMaterial();
            break;
        }
        case 22: {
            const Point3 p = makePoint(r), n = makePoint(r);
            IPoint3 ip;
            Point3 fp;
            w->TransformToWindow(p, &ip);
            w->TransformToWindowFlipped(p, &ip);
            w->TransformToWindowFloat(p, &fp);
            w->LightVertex(p, n, &fp);
            w->InterpolateDepth(p, n, makeFloat(r), &fp);
            break;
        }
        case 23: {
            std::string text(r.Below(4) == 0 ? r.Below(3000) : r.Below(40), 'W');
            // Printable characters only, 32 to 126. No zero byte can fall inside, so the length
            // the window sees is the length drawn above.
            for (char& c : text) c = static_cast<char>(32 + r.Below(95));
            const IPoint3 at = makeIPoint(r);
            const Point3 p = makePoint(r);
            SIZE size;
            switch (r.Below(4)) {
                case 0: w->DrawWindowText(&at, text.c_str()); break;
                case 1: w->DrawHostText(&at, text.c_str()); break;
                case 2: w->DrawText(&p, text.c_str()); break;
                default: w->GetTextExtent(text.c_str(), &size); break;
            }
            break;
        }
        case 24: {
            const IPoint3 at = makeIPoint(r);
            const Point3 p = makePoint(r);
            const int32_t type = r.Below(4) == 0 ? makeInt(r) : static_cast<int32_t>(r.Below(14));
            switch (r.Below(3)) {
                case 0: w->DrawWindowMarker(&at, type); break;
                case 1: w->DrawHostMarker(&at, type); break;
                default:
                    // Markers in object space go in a batch: StartMarkers, any number of
                    // DrawMarker calls, EndMarkers. A count of zero makes an empty batch. Segments
                    // and triangles below follow the same pattern.
                    w->StartMarkers();
                    for (int32_t i = 0; i < count; ++i) {
                        const Point3 q = makePoint(r);
                        w->DrawMarker(&q, type);
                    }
                    w->EndMarkers();
                    break;
            }
            (void)p;
            break;
        }
        case 25:
        case 26: {  // window and host lists
            const int32_t units = static_cast<int32_t>(r.Below(3));
            auto points = makeArray<IPoint3>(r, count, makeIPoint);
            auto colors = makeArray<Point3>(r, count, makePoint);
            // Several units take a list of coordinates each, one after the other.
            auto tex = makeArray<Point3>(r, count * std::max(units, 1), makePoint);
            auto edges = makeArray<int32_t>(r, count, [](Reader& q) { return static_cast<int32_t>(q.Below(4)); });
            const bool withColors = r.Below(2), withEdges = r.Below(2), closed = r.Below(2);
            switch (r.Below(6)) {
                case 0: w->DrawWindowPolyline(count, points.data(), withColors ? colors.data() : nullptr, closed, withEdges ? edges.data() : nullptr); break;
                case 1: w->DrawWindowPolygon(count, points.data(), withColors ? colors.data() : nullptr, tex.data(), units); break;
                case 2: w->DrawWindowStrip(count, points.data(), withColors ? colors.data() : nullptr, tex.data(), units); break;
                case 3: w->DrawHostPolyline(count, points.data(), withColors ? colors.data() : nullptr, closed, withEdges ? edges.data() : nullptr); break;
                case 4: w->DrawHostPolygon(count, points.data(), withColors ? colors.data() : nullptr, tex.data(), units); break;
                default: w->NoOperation5(count, points.data(), colors.data(), tex.data(), units); break;
            }
            break;
        }
        case 27:
        case 28: {  // object-space lists
            const int32_t units = static_cast<int32_t>(r.Below(3));
            auto points = makeArray<Point3>(r, count, makePoint);
            auto normals = makeArray<Point3>(r, count, makePoint);
            auto tex = makeArray<Point3>(r, count * std::max(units, 1), makePoint);
            auto edges = makeArray<int32_t>(r, count, [](Reader& q) { return static_cast<int32_t>(q.Below(4)); });
            const bool withEdges = r.Below(2), closed = r.Below(2);
            switch (r.Below(6)) {
                case 0: w->DrawPolyline(count, points.data(), nullptr, closed, withEdges ? edges.data() : nullptr); break;
                case 1: w->DrawShadedPolyline(count, points.data(), normals.data(), closed, withEdges ? edges.data() : nullptr); break;
                // The coordinate list may be null while units is 1 or 2, so the window cannot rely
                // on the unit count alone to know that there are coordinates.
                case 2: w->DrawPlainPolygon(count, points.data(), nullptr, r.Below(2) ? tex.data() : nullptr, units); break;
                case 3: w->DrawPolygon(count, points.data(), normals.data(), r.Below(2) ? tex.data() : nullptr, units); break;
                case 4: w->DrawPlainStrip(count, points.data(), nullptr, r.Below(2) ? tex.data() : nullptr, units); break;
                default: w->DrawTriangleStrip(count, points.data(), normals.data(), r.Below(2) ? tex.data() : nullptr, units); break;
            }
            break;
        }
        case 29: {
            w->StartSegments();
            for (int32_t i = 0; i < count; ++i) {
                const Point3 seg[2] = {makePoint(r), makePoint(r)};
                w->DrawSegment(seg, static_cast<int32_t>(r.Below(4)));
            }
            w->EndSegments();
            break;
        }
        case 30: {
            w->StartTriangles();
            for (int32_t i = 0; i < count; ++i) {
                const Point3 p[3] = {makePoint(r), makePoint(r), makePoint(r)};
                const Point3 n[3] = {makePoint(r), makePoint(r), makePoint(r)};
                const Point3 c[3] = {makePoint(r), makePoint(r), makePoint(r)};
                // Up to two units: a list of three coordinates each.
                const Point3 t[6] = {makePoint(r), makePoint(r), makePoint(r), makePoint(r), makePoint(r), makePoint(r)};
                const int32_t e[3] = {static_cast<int32_t>(r.Below(3)), static_cast<int32_t>(r.Below(3)),
                                      static_cast<int32_t>(r.Below(3))};
                switch (r.Below(6)) {
                    case 0: w->DrawTriangleColored(p, c); break;
                    // At most 2 units are named here and in DrawTriangleFull, matching the six
                    // coordinates in t. Raising this limit means enlarging t as well.
                    case 1: w->DrawTriangleTextured(p, n, t, static_cast<int32_t>(r.Below(3))); break;
                    case 2: w->DrawTriangleShaded(p, n, c); break;
                    case 3: w->DrawTriangleFull(p, n, c, t, static_cast<int32_t>(r.Below(3))); break;
                    case 4: w->DrawWireTriangle(p, e); break;
                    default: w->DrawWireTriangleShaded(p, n, e); break;
                }
            }
            w->EndTriangles();
            break;
        }
        case 31: {  // a wire mesh; faces may name vertices past the list
            const int32_t vertices = static_cast<int32_t>(r.Below(40));
            const int32_t faces = static_cast<int32_t>(r.Below(40));
            // The spare elements keep both pointers valid when a count is zero. The window is told
            // the counts without them.
            std::vector<Point3> v(static_cast<size_t>(vertices) + 1);
            for (Point3& p : v) p = makePoint(r);
            std::vector<WireFace> f(static_cast<size_t>(faces) + 1);
            for (WireFace& face : f) {
                // One face in eight may name up to four vertices past the spare one. With 10
                // vertices the list has 11 elements, the limit becomes 15 and indexes run to 14.
                const int32_t limit = vertices + (r.Below(8) == 0 ? 5 : 0);
                // With no vertices and no excess the limit is zero, and there is no range to draw
                // from. Index 0 then names the spare element.
                face.vertexA = limit ? static_cast<int32_t>(r.Below(static_cast<uint32_t>(limit))) : 0;
                face.vertexB = limit ? static_cast<int32_t>(r.Below(static_cast<uint32_t>(limit))) : 0;
                face.vertexC = limit ? static_cast<int32_t>(r.Below(static_cast<uint32_t>(limit))) : 0;
                // One face in sixteen gets any integer, negative ones included.
                if (r.Below(16) == 0) face.vertexA = makeInt(r);
                face.flags = r.U8();
            }
            // One bit for each face, and three for its edges. No edge bits are set here, only face
            // bits.
            BitArray faceSel(faces), edgeSel(faces * 3);
            for (int32_t i = 0; i < faces; ++i)
                if (r.Below(3) == 0) faceSel.Set(i);
            w->DrawWireMesh(vertices, v.data(), faces, f.data(), r.U32(), r.Below(2) ? &faceSel : nullptr,
                            r.Below(2) ? &edgeSel : nullptr, 0, 0, nullptr);
            break;
        }
        case 32: {  // hit regions
            HitRegion region{};
            // Mostly a single one of the four lowest bits, otherwise any integer, including
            // several bits at once or none.
            region.type = r.Below(8) == 0 ? makeInt(r) : (1 << r.Below(4));
            region.dir = static_cast<int32_t>(r.Below(3)) - 1;
            region.crossing = r.Below(2);
            region.epsilon = static_cast<int32_t>(r.Below(12));
            if (region.type == kRegionFence) {
                // A lasso of any length: mostly short, sometimes thousands of
                // points, in straight runs of collinear points or at the ends
                // of the coordinate range.
                const uint32_t shape = r.Below(8);
                // The count drawn from this limit can be zero, which leaves a fence of a single
                // point.
                const uint32_t longest = shape == 0 ? 20000 : shape == 1 ? 2000 : r.Below(6) == 0 ? 200 : 10;
                const int32_t n = static_cast<int32_t>(r.Below(longest));
                in.fence.resize(static_cast<size_t>(n) + 1);
                IPoint2 at{static_cast<int32_t>(r.Below(700)), static_cast<int32_t>(r.Below(560))};
                // From -2 to 2 on each axis. A step of zero on both repeats the same point for a
                // whole run.
                const IPoint2 step{static_cast<int32_t>(r.Below(5)) - 2, static_cast<int32_t>(r.Below(5)) - 2};
                const uint32_t turn = 1 + r.Below(64);
                for (size_t i = 0; i < in.fence.size(); ++i) {
                    IPoint2& p = in.fence[i];
                    if (shape == 2) {
                        // Runs of `turn` points along one step, then a jump.
                        if (i % turn == 0) at = IPoint2{static_cast<int32_t>(r.Below(700)), static_cast<int32_t>(r.Below(560))};
                        at = IPoint2{at.x + step.x, at.y + step.y};
                        p = at;
                    } else if (shape == 3) {
                        p = IPoint2{makeInt(r), makeInt(r)};
                    } else {
                        p = IPoint2{static_cast<int32_t>(r.Below(700)), static_cast<int32_t>(r.Below(560))};
                    }
                }
                // Closes the fence by repeating its first point in the extra element.
                in.fence[static_cast<size_t>(n)] = in.fence[0];
                // For a fence this field carries the number of points, the closing one included,
                // and replaces the small value set above. It must match the length of the vector
                // that pts points to.
                region.epsilon = n + 1;
                region.pts = in.fence.data();
            } else {
                region.rect = RECT{makeInt(r) % 800, makeInt(r) % 800, makeInt(r) % 800, makeInt(r) % 800};
            }
            // The order matters: the region is set and the old hit cleared before anything is
            // drawn, and the answers are read only after the polyline had its chance to hit.
            w->SetHitRegion(&region);
            w->ResetHit();
            w->SetHitDistance(r.U32());
            // Something to hit, then the answers.
            auto points = makeArray<IPoint3>(r, count, makeIPoint);
            w->DrawWindowPolyline(count, points.data(), nullptr, r.Below(2), nullptr);
            w->GetHit();
            w->GetHitDistance();
            w->SetHit(makeInt(r));
            break;
        }
        case 33: w->QueryCapability(makeInt(r)); w->GetTextureUnitCount(); w->GetLightCount(); break;
        case 34: w->SetHostMode(makeInt(r)); w->SetHostOption(makeInt(r)); w->SetHostTag(makeInt(r)); break;
        case 35: w->GetMatchSetting(r.Below(2)); w->GetTextureEdge(r.Below(2)); w->IsMirrored(); w->IsPerspective(); break;
        case 36: {
            RECT rect{makeInt(r) % 800, makeInt(r) % 800, makeInt(r) % 800, makeInt(r) % 800};
            w->ClearArea(r.Below(4) ? &rect : nullptr, r.Below(2));
            break;
        }
        case 37: w->UpdateSceneFog(); w->NoOperation(); break;
        case 38: w->UpdateScreen(); break;
        default: {
            int32_t data = 0;
            w->ReservedQuery(makeInt(r), &data);
            w->GetReservedWord();
            w->GetReservedWord2();
            w->ReservedZero();
            w->ReservedConstant();
            break;
        }
    }
}

// The host's drive: a folder of its own for the files the plug-in writes.
void prepareDrive() {
    static bool done = false;
    if (done) return;
    done = true;
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("hlx-fuzz-plugin-" + std::to_string(getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "C" / "3dsmax5");
    platform::SetFileSystemRoot(root.string());
}

}  // namespace

std::vector<uint32_t> hlxfuzz::DictionaryWords() {
    const uint32_t codes[] = {kRegionPoint, kRegionRectangle, kRegionCircle, kRegionFence, 512, 640, 480};
    return hlxfuzz::Join(codes, {});
}

namespace {

// The host: one process per build for the whole run, as a session of the
// host program opens and closes viewports many times, each with its main
// window and its build of the plug-in loaded once. Loading the plug-in and
// the OpenGL driver again for every input (a fresh process each time) cost
// about half a second an input in relocations alone, and in the libFuzzer
// build, where no library leaves, a private copy of both per input. A host
// program loads one build: both in one process would share the window class
// the first registers, whose procedure is then the other build's.
struct Host {
    std::unique_ptr<hlxfuzz::InputProcess> process;
    HWND main = 0;
    // Stays null when the library or its GetGFXWindow export is not found. The entry point then
    // makes no windows and the input ends early.
    GetGfxWindowProc entry = nullptr;
};

// Starts the host for build 0 or 1 on first use and returns the same one afterwards. The process
// pointer is set before the library is loaded, so a failed load is not tried again.
Host& StartHost(int build) {
    // Never destroyed: the processes would end after the machine's own statics.
    static Host* hosts = new Host[2];
    Host& host = hosts[build];
    if (host.process) return host;
    host.process = std::make_unique<hlxfuzz::InputProcess>("C:\\3dsmax5\\3dsmax.exe");
    // The calls below act as the host process until this object goes out of scope, so the window
    // class, the main window and the library belong to that process.
    platform::ScopedProcess as(host.process->pid());
    WNDCLASSA wc{};
    wc.lpfnWndProc = &DefWindowProcA;
    wc.lpszClassName = "HostMainWindow";
    RegisterClassA(&wc);
    host.main = CreateWindowExA(0, "HostMainWindow", "host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 640, 480,
                                0, 0, 0, nullptr);
    if (const HMODULE module = LoadLibraryA(build == 0 ? "kvlom4gl.drv" : "kvlom5gl.drv"))
        host.entry = reinterpret_cast<GetGfxWindowProc>(GetProcAddress(module, "GetGFXWindow"));
    return host;
}

}  // namespace

// Brings up the driver once, then for each input picks a host, opens its viewports, runs the steps
// and takes everything down again. The hosts live on, so a texture, window or handle left behind
// would pile up over the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool up = false;
    if (!up) {
        std::string why;
        if (!hlxfuzz::StartDisplayDriver(true, &why)) {
            std::fprintf(stderr, "fuzz: the display driver did not come up: %s\n", why.c_str());
            std::abort();
        }
        // Comes before the first StartHost, so the file system root is in place when a plug-in is
        // loaded.
        prepareDrive();
        up = true;
    }
    hlxfuzz::StartInput();
    Reader r(data, size);
    // One input in four goes to build 0, the others to build 1.
    Host& host = StartHost(r.Below(4) == 0 ? 0 : 1);
    // Covers the rest of the function, the closing of the windows included, since they belong to
    // the host process.
    platform::ScopedProcess as(host.process->pid());
    const GetGfxWindowProc entry = host.entry;
    auto in = std::make_unique<Input>();
    const int windows = 1 + static_cast<int>(r.Below(kMaxWindows));
    for (int i = 0; entry && i < windows; ++i) {
        HostWindowSetup setup{};
        std::snprintf(setup.name, sizeof setup.name, "Viewport %d", i);
        setup.style = WS_CHILD | WS_VISIBLE | (r.Below(2) ? WS_CAPTION | WS_THICKFRAME : 0);
        // Usually 100 to 299 wide, but one in six is anything from -2999 to 2999, so creation also
        // meets zero and negative sizes. The height is drawn the same way.
        setup.width = r.Below(6) == 0 ? makeInt(r) % 3000 : 100 + static_cast<int32_t>(r.Below(200));
        setup.height = r.Below(6) == 0 ? makeInt(r) % 3000 : 80 + static_cast<int32_t>(r.Below(160));
        // Viewports start 210 pixels apart, so those wider than that overlap their neighbour.
        setup.x = (i % 3) * 210;
        setup.y = (i / 3) * 170;
        setup.childId = 100 + i;
        if (HostGraphicsWindow* w = entry(host.main, &setup)) in->windows.push_back(w);
    }
    // Covers a missing entry point as well as refused windows. Everything below relies on there
    // being a first window.
    if (in->windows.empty()) return 0;
    in->windows[0]->FinishCreation(0, 0);
    for (uint32_t i = 0; i < kStepsPerInput && !r.done(); ++i) step(r, *in);
    // The host, which outlives the input, frees the textures it made (they
    // are its own, not the windows'), then closes its windows; each window's
    // thread must end.
    for (void* t : in->textures) in->windows[0]->FreeTexture(t);
    // The thread handles are opened before any window closes, because the thread is looked up
    // through the window's handle, which is of no use afterwards.
    std::vector<HANDLE> threads;
    for (HostGraphicsWindow* w : in->windows)
        threads.push_back(OpenThread(SYNCHRONIZE, FALSE, GetWindowThreadProcessId(w->GetWindowHandle(), nullptr)));
    // All windows are closed before the first wait, so their threads can wind down at the same
    // time.
    for (HostGraphicsWindow* w : in->windows) w->Close();
    for (HANDLE t : threads) {
        // Each thread gets up to 20 seconds. A null handle means the thread could not be opened,
        // and there is nothing to wait for.
        if (t && WaitForSingleObject(t, 20000) != WAIT_OBJECT_0) hlxfuzz::Fail("a window thread outlived its window");
        if (t) CloseHandle(t);
    }
    return 0;
}
