// Copies of count elements of one to four 32-bit words from a strided
// source into a packed destination: the copies the array-copy tables use
// where an element's words go to the chip as they are.
#pragma once

#include <cstdint>

// stride: bytes from one source element to the next.
void hwCopyStrided32(void* destination, const void* source, uint32_t count, uint32_t stride);
void hwCopyStrided64(void* destination, const void* source, uint32_t count, uint32_t stride);
void hwCopyStrided96(void* destination, const void* source, uint32_t count, uint32_t stride);
void hwCopyStrided128(void* destination, const void* source, uint32_t count, uint32_t stride);
