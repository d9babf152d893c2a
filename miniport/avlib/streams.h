// AVLib's capture stream interface.
#pragma once

#include <cstdint>

struct AVLibContext;

struct AvStreamState {
    uint32_t reserved;
};

uint32_t AvStartStreams(AVLibContext* ctx);

// Private interface D007's operations.
uint32_t AVLibStreamOpen(AVLibContext* ctx, void* request);
uint32_t AVLibStreamControl(AVLibContext* ctx, void* request);
