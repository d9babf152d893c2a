// AVLib's capture stream interface.
#pragma once

#include <cstdint>

struct AVLibContext;

struct AvStreamState {
    uint32_t reserved;
};

uint32_t AvStartStreams(AVLibContext* ctx);
