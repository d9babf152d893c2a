/*
 * Feeds a caller's region to the clip-list rebuild through two replaced service entries: one
 * rewinds a cursor, the other copies rectangles out from it. Region and cursor are file-wide, so
 * windows alive together share the last scripted list.
 */
#include "display/rqm/tests/scripted_window.h"

#include <utility>

#include "display/rqm/client_api.h"

namespace rqm::testing {

namespace {

// The engine's enumeration of the window object's region.
std::vector<RECTL> g_region;
size_t g_next = 0;
uint32_t enumStart(WNDOBJ*, uint32_t, uint32_t, uint32_t) {
    g_next = 0;
    return static_cast<uint32_t>(g_region.size());
}
BOOL enumRects(WNDOBJ*, uint32_t bytes, uint32_t* out) {
    auto* e = reinterpret_cast<ENUMRECTS*>(out);
    // The count takes 4 bytes and a RECTL 16, so a 36-byte buffer has room for two.
    const size_t room = (bytes - 4) / sizeof(RECTL);
    e->c = 0;
    while (e->c < room && g_next < g_region.size()) e->arcl[e->c++] = g_region[g_next++];
    // TRUE means rectangles remain: five fetched two at a time give TRUE, TRUE, FALSE.
    return g_next < g_region.size();
}

}  // namespace

ScriptedWindow::ScriptedWindow() {
    services_ = RqmOs();
    services_.wndEnumStart = enumStart;
    services_.wndEnum = enumRects;
    previous_ = RqmSetOsServices(&services_);
    wndobj.coClient.iDComplexity = DC_COMPLEX;
    record.wndobj = &wndobj;
    record.flags = kWindowValid;
    record.bounds = {0, 0, 1280, 1024};
    record.visible = static_cast<RqmClipNode*>(RqmQsAllocRecord(sizeof(RqmClipNode)));
    record.subtractive = static_cast<RqmClipNode*>(RqmQsAllocRecord(sizeof(RqmClipNode)));
}

ScriptedWindow::~ScriptedWindow() {
    for (RqmClipNode* list : {record.visible, record.subtractive})
        while (list) {
            // The link is read first because the node is gone after the free.
            RqmClipNode* next = list->next;
            RqmQsFreeRecord(list);
            list = next;
        }
    // Windows with overlapping lives must end in reverse order, as each puts back the table it
    // found.
    RqmSetOsServices(previous_);
}

void ScriptedWindow::Script(RECTL client, std::vector<RECTL> region) {
    wndobj.rclClient = client;
    g_region = std::move(region);
}

void ScriptedWindow::Build(RECTL client, std::vector<RECTL> region) {
    Script(client, std::move(region));
    RqmBuildClipLists(&record);
}

}  // namespace rqm::testing
