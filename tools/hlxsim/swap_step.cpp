// Clear and swap: an application's 640 x 480 window on the first display,
// the first double-buffered pixel format, a current context, then three
// glClearColor/glClear, each followed by SwapBuffers. The step listens to
// the escapes the OpenGL driver sends the display driver (it forwards each
// one unchanged), so it can say which buffers video memory granted and
// what fast-swap state the display driver answered; the window's centre is
// then read from the primary surface as the display controller scans it out.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "include/kvl_escape.h"
#include "include/rqm_records.h"
#include "platform/board/board.h"
#include "platform/board/scanout.h"
#include "platform/core/current.h"
#include "platform/engine/engine_control.h"
#include "platform/opengl32/opengl32.h"
#include "platform/user/escape.h"
#include "platform/user/gdi.h"
#include "platform/user/window.h"
#include "tools/hlxsim/names.h"
#include "tools/hlxsim/software_scene.h"
#include "tools/hlxsim/steps.h"

namespace hlxsim {

namespace {

// Where the window sits: the software-rendering step's place, which that
// step draws over afterwards.
constexpr int kWindowX = scene::kWindowX, kWindowY = scene::kWindowY;
constexpr int kWidth = 640, kHeight = 480;
// Upper bound on the display indexes probed; an index with no escape service is passed over, so
// fewer displays are fine.
constexpr int kDisplays = 4;

struct ClearColour {
    float r, g, b;
    const char* name;
};
// The colours differ, so the pixel read at the end tells the third swap from the earlier ones.
// With 8 bits a channel the last one becomes 0.2 * 255 = 51, 0.4 * 255 = 102 and 255.
constexpr ClearColour kClears[] = {
    {1, 0, 0, "red"},
    {0, 1, 0, "green"},
    {0.2f, 0.4f, 1, "blue (0.2, 0.4, 1)"},
};

// One request for video memory and what the display driver answered.
struct Grant {
    // Copied out of the escape's payload, so it stays valid after the driver's buffer is gone.
    rqm::RqmAllocRequest asked{};
    // 0 means granted; anything else is printed as the reason for the refusal, and then the
    // reply's handle is not used.
    uint32_t status = 0;
    rqm::RqmBlockDescription reply{};
    // Set when a later free request names this block's handle; the record itself stays, so the
    // printout still lists the block.
    bool freed = false;
};

// What the listener heard.
struct Heard {
    // Guards every field below. One Heard is shared by the listeners of all displays, which write
    // it, while PrintGrants and RunApplication read it.
    std::mutex lock;
    std::vector<Grant> grants;
    bool primaryDescribed = false;
    rqm::RqmBlockDescription primary{};
    std::vector<uint32_t> fastSwapReplies;  // register answers, in order
};

// Forwards every escape to the display's own service and notes the memory
// and fast-swap requests among them.
class Listener : public platform::EscapeService {
public:
    Listener(platform::EscapeService* next, Heard* heard) : next_(next), heard_(heard) {}
    // The display's own service does the work and its answer goes back unchanged. The lock is
    // taken only in the note functions, after that call has returned, so it is never held while
    // the real service runs.
    int escape(uint32_t display, HDC dc, int code, int inSize, const void* in, int outSize, void* out) override {
        // The reply may come back in the request's own buffer: the request is read first.
        const auto* bytes = static_cast<const uint8_t*>(in);
        const std::vector<uint8_t> request(bytes, bytes + (bytes && inSize > 0 ? inSize : 0));
        const int answer = next_->escape(display, dc, code, inSize, in, outSize, out);
        if (code == kEscPrivate) notePrivate(inSize, request.data(), outSize, out, answer);
        else if (code == kEscOpenGLCommand) noteCommand(inSize, request.data(), outSize, out);
        return answer;
    }

private:
    void notePrivate(int inSize, const void* in, int outSize, const void* out, int answer) {
        // Anything shorter than the header is ignored. This check comes first because the payload
        // size below is a subtraction that would otherwise go negative.
        if (inSize < static_cast<int>(sizeof(EscapeHeader))) return;
        EscapeHeader head{};
        // Copied rather than cast, since a byte buffer promises no alignment for the structure;
        // the payloads below are read the same way.
        std::memcpy(&head, in, sizeof head);
        const uint8_t* payload = static_cast<const uint8_t*>(in) + sizeof head;
        const int payloadBytes = inSize - static_cast<int>(sizeof head);
        // The answer carries the queue status combined with a constant by exclusive or. Applying
        // the same constant again gives the status back, so an answer equal to kQsResultXor means
        // status 0.
        const uint32_t status = static_cast<uint32_t>(answer) ^ kQsResultXor;
        std::lock_guard<std::mutex> hold(heard_->lock);
        if (head.function == kQsMemAllocBlock && payloadBytes >= static_cast<int>(sizeof(rqm::RqmAllocRequest))) {
            Grant g;
            std::memcpy(&g.asked, payload, sizeof g.asked);
            g.status = status;
            // A missing or short output buffer leaves the reply zeroed instead of reading past its
            // end.
            if (out && outSize >= static_cast<int>(sizeof g.reply)) std::memcpy(&g.reply, out, sizeof g.reply);
            // Refused requests are kept too: PrintGrants needs them to show the refusals and to
            // tell when no colour buffer was granted at all.
            heard_->grants.push_back(g);
        } else if (head.function == kQsMemFreeBlock && payloadBytes >= static_cast<int>(sizeof(rqm::RqmBlockOp))) {
            rqm::RqmBlockOp op{};
            std::memcpy(&op, payload, sizeof op);
            // Only granted entries are compared. A refused one has no block of its own, and
            // whatever its reply holds must not match a handle.
            for (Grant& g : heard_->grants)
                if (g.status == 0 && g.reply.handle == op.block) g.freed = true;
        } else if (head.function == kQsMemQueryBlock && payloadBytes >= static_cast<int>(sizeof(rqm::RqmBlockOp))) {
            rqm::RqmBlockOp op{};
            std::memcpy(&op, payload, sizeof op);
            // Block 0 stands for the primary surface here. Queries about other blocks, failed
            // queries and replies too short for a whole description leave the earlier record as it
            // was.
            if (op.block == 0 && status == 0 && out && outSize >= static_cast<int>(sizeof heard_->primary)) {
                heard_->primaryDescribed = true;
                std::memcpy(&heard_->primary, out, sizeof heard_->primary);
            }
        }
    }
    void noteCommand(int inSize, const void* in, int outSize, const void* out) {
        // Request and reply share one structure, so both buffers must hold all of it before either
        // is copied.
        if (inSize < static_cast<int>(sizeof(FastSwapRequest)) || !out ||
            outSize < static_cast<int>(sizeof(FastSwapRequest)))
            return;
        FastSwapRequest request{}, reply{};
        std::memcpy(&request, in, sizeof request);
        std::memcpy(&reply, out, sizeof reply);
        // Other commands and other fast-swap operations are dropped, so the last entry in the list
        // is the answer to the latest registration.
        if (request.header.command != kGlCmdFastSwap || request.operation != kFastSwapRegister) return;
        std::lock_guard<std::mutex> hold(heard_->lock);
        heard_->fastSwapReplies.push_back(reply.state);
    }

    // Neither pointer is owned. The service belongs to the display, and Heard must outlive the
    // listener, which ClearAndSwapStep ensures by declaring it before the Listening object.
    platform::EscapeService* next_;
    Heard* heard_;
};

// Puts a listener in front of every display's service for the step's length.
class Listening {
public:
    // The service found is remembered next to its replacement, because the destructor needs it to
    // undo the change.
    explicit Listening(Heard* heard) {
        for (uint32_t i = 0; i < kDisplays; ++i) {
            platform::EscapeService* own = platform::GetEscapeService(i);
            if (!own) continue;
            listeners_.push_back({i, own, new Listener(own, heard)});
            platform::SetEscapeService(i, listeners_.back().listener);
        }
    }
    ~Listening() {
        for (const Entry& e : listeners_) {
            // The original service goes back before the listener is deleted, so the display never
            // points at a freed object.
            platform::SetEscapeService(e.display, e.own);
            delete e.listener;
        }
    }
    // The entries hold owning raw pointers; a copy would restore the services and delete each
    // listener twice.
    Listening(const Listening&) = delete;
    Listening& operator=(const Listening&) = delete;

private:
    struct Entry {
        uint32_t display;
        platform::EscapeService* own;
        Listener* listener;
    };
    std::vector<Entry> listeners_;
};

// The role a request's category byte (flag bits 8-15) names.
const char* RoleOf(uint32_t flags) {
    // For example, flags 0x00000C00 shifted right by 8 and masked give 0x0C, a colour buffer; the
    // bits outside that byte play no part.
    switch ((flags >> 8) & 0xFF) {
        case 0x0C: return "colour (back or off-screen front)";
        case 0x08: return "depth-stencil";
        default: return "block";
    }
}

// Takes the lock itself, so a caller must not already hold it: std::mutex is not recursive.
void PrintGrants(StepContext& ctx, Heard& heard) {
    std::lock_guard<std::mutex> hold(heard.lock);
    if (heard.primaryDescribed)
        ctx.out << "    front: the primary surface (block 0), " << heard.primary.width << " x " << heard.primary.height
                << ", " << heard.primary.bpp << " bits, GPU offset " << Hex(heard.primary.gpu) << "\n";
    else
        ctx.out << "    front: the screen (the driver did not ask for the primary block)\n";
    for (const Grant& g : heard.grants) {
        ctx.out << "    " << RoleOf(g.asked.flags) << ": asked " << g.asked.width << " x " << g.asked.height << ", "
                << g.asked.bpp << " bits, tiling " << g.asked.type << ", flags " << Hex(g.asked.flags) << ": ";
        // The reply's handle, offset and pitch are printed only for status 0.
        if (g.status != 0)
            ctx.out << "refused (" << QueueStatusName(g.status) << ")";
        else
            ctx.out << "granted block " << g.reply.handle << " at GPU offset " << Hex(g.reply.gpu) << ", pitch "
                    << g.reply.pitch << " bytes" << (g.freed ? ", freed since" : "");
        ctx.out << "\n";
    }
    // A colour role whose every request was refused lives in host memory.
    bool colourAsked = false, colourGranted = false;
    // One granted colour request is enough. A refusal followed by a grant prints no host-memory
    // line, and neither does a run in which no colour buffer was requested.
    for (const Grant& g : heard.grants) {
        if (((g.asked.flags >> 8) & 0xFF) != 0x0C) continue;
        colourAsked = true;
        colourGranted = colourGranted || g.status == 0;
    }
    if (colourAsked && !colourGranted) ctx.out << "    the back buffer: host memory (video memory refused every request)\n";
}

// Returns a 1-based format index, with 0 for none, which is never a valid pixel format.
int FirstDoubleBufferedFormat(HDC dc) {
    PixelFormatDescriptor pfd{};
    // DescribePixelFormat returns the highest format index, so this first call serves only to get
    // the count. If it fails the count is 0 and the loop does not run.
    const int count = DescribePixelFormat(dc, 1, sizeof pfd, &pfd);
    // All three flags must be present together, hence the comparison with the whole mask rather
    // than a test for any bit.
    const uint32_t wanted = PFD_DOUBLEBUFFER | PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
    for (int i = 1; i <= count; ++i)
        if (DescribePixelFormat(dc, i, sizeof pfd, &pfd) && (pfd.dwFlags & wanted) == wanted &&
            pfd.iPixelType == PFD_TYPE_RGBA)
            return i;
    return 0;
}

// The application: window, format, context, three clears and swaps.
bool RunApplication(StepContext& ctx, Heard& heard, HWND* window) {
    HDC dc = OpenGlWindow(ctx, "HlxClearAndSwap", "clear and swap", kWindowX, kWindowY, kWidth, kHeight, window);
    if (!dc) return false;
    bool ok = false;
    if (const int format = FirstDoubleBufferedFormat(dc); !format) {
        ctx.error = "the OpenGL driver offers no double-buffered RGBA format for a window";
    } else {
        PixelFormatDescriptor pfd{};
        HGLRC context = 0;
        if (MakeCurrentInFormat(ctx, dc, format, &pfd, &context)) {
            ctx.out << "  window " << kWidth << " x " << kHeight << " at (" << kWindowX << ", " << kWindowY
                    << "), pixel format " << format << " (the first double-buffered one): " << int(pfd.cColorBits)
                    << "-bit colour, " << int(pfd.cDepthBits) << "-bit depth, " << int(pfd.cStencilBits)
                    << "-bit stencil\n";
            int swaps = 0;
            ok = true;
            for (const ClearColour& c : kClears) {
                glClearColor(c.r, c.g, c.b, 1);
                glClear(GL_COLOR_BUFFER_BIT);
                // A failed swap marks the run as failed but does not stop the loop, so the count
                // printed below is out of all three.
                if (SwapBuffers(dc)) ++swaps;
                else ok = false;
                ctx.out << "  glClearColor " << c.name << ", glClear, SwapBuffers\n";
            }
            // OpenGL keeps a recorded error until it is asked for, so one query after the loop
            // covers all the clears.
            const GLenum error = glGetError();
            ctx.out << "  swaps: " << swaps << " of " << std::size(kClears) << " returned TRUE; glGetError "
                    << Hex(error) << "\n";
            if (!ok) ctx.error = "SwapBuffers failed";
            // Tested after the swap result, so when both went wrong the GL error is the reason
            // reported.
            if (error != GL_NO_ERROR) {
                ctx.error = "the GL calls recorded error " + Hex(error);
                ok = false;
            }
            ctx.out << "  buffers as granted:\n";
            // Called before the block below takes the lock, since it locks the same mutex.
            PrintGrants(ctx, heard);
            {
                std::lock_guard<std::mutex> hold(heard.lock);
                if (heard.fastSwapReplies.empty())
                    ctx.out << "  fast-swap state: 0 (the window did not register)\n";
                else
                    ctx.out << "  fast-swap state: " << heard.fastSwapReplies.back()
                            << " (the display driver's count of fast-swap windows when this one registered)\n";
            }
            // The context is released from the thread before it is deleted.
            wglMakeCurrent(0, 0);
        }
        // Outside the success branch because a context may have been made even though it could not
        // be made current.
        if (context) wglDeleteContext(context);
    }
    ReleaseDC(*window, dc);
    return ok;
}

// The scanned-out pixel at the window's centre, as red, green, blue.
bool ReadCentre(StepContext& ctx, uint8_t rgb[3]) {
    platform::board::Board* board = MachineBoard(ctx);
    if (!board) return false;
    const platform::board::ScanoutPicture p = platform::board::ReadScanout(*board);
    const int x = kWindowX + kWidth / 2, y = kWindowY + kHeight / 2;
    // Coordinates count from 0, so the picture must be strictly larger than x and y; an equal size
    // would put the pixel one past the edge.
    if (!p.on || p.width <= x || p.height <= y) {
        ctx.error = "the primary surface is not scanned out at a size that holds the window" +
                    (p.on ? std::string() : ": " + p.why);
        return false;
    }
    // Rows are packed without padding, three bytes a pixel. At (x, y) the offset is (y * width +
    // x) * 3, widened to size_t before multiplying.
    std::memcpy(rgb, &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3], 3);
    return true;
}

}  // namespace

bool ClearAndSwapStep(StepContext& ctx) {
    // A driver that an earlier step left loaded is reused; otherwise it is brought up quietly.
    if (!platform::engine::DriverLoaded() && !BringUpDisplayDriver(ctx, true)) return false;
    Heard heard;
    HWND window = 0;
    uint8_t rgb[3] = {};
    bool ok;
    const uint32_t pid = platform::CreateSimProcess("C:\\apps\\swap.exe");
    {
        platform::ScopedProcess bound(pid);
        {
            Listening listening(&heard);
            // The centre is read only after a successful run, and while the window still exists.
            ok = RunApplication(ctx, heard, &window) && ReadCentre(ctx, rgb);
            if (window) DestroyWindow(window);
            // Unloaded while the process is still bound and the listeners are still in place, so
            // escapes sent during the unload pass through live listeners.
            platform::OpenGlUnloadDriver();
        }
    }
    platform::EndSimProcess(pid);
    // Checked only now, so a failed run also goes through the window, driver and process cleanup
    // above.
    if (!ok) return false;
    char text[96];
    // The longest text, (255, 255, 255), has 15 characters and fits easily.
    std::snprintf(text, sizeof text, "(%d, %d, %d)", rgb[0], rgb[1], rgb[2]);
    ctx.out << "  scanned out at the window's centre (" << kWindowX + kWidth / 2 << ", " << kWindowY + kHeight / 2
            << "): " << text << ", the last clear colour\n";
    ctx.facts.ran.push_back("three clears and swaps of an OpenGL window, centre pixel " + std::string(text));
    return true;
}

}  // namespace hlxsim
