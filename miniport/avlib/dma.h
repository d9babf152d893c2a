// AVLib's bus-master DMA engine.
#pragma once

#include <cstdint>

struct AVLibContext;

struct AvDmaState {
    uint32_t reserved;
};

uint32_t AvStartDma(AVLibContext* ctx);
// The descriptor tables and physical lists in the placed (or system) areas.
void AvDmaBuildLayouts(AVLibContext* ctx);
