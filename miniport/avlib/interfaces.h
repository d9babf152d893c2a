// AVLib's interfaces by GUID: the video port's interface query.
#pragma once

#include <cstdint>

struct AVLibContext;

struct AvInterfacesState {
    uint32_t reserved;
};

// AVLibQueryInterface (declared in avlib.h) lives here.
