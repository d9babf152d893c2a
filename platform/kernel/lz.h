// LZ expansion: files compressed in the SZDD format (the "SZDD" magic; the
// expansion tools' format) are expanded while read, other files are read as
// they are. Through libmspack's expander.
#pragma once

#include "platform/core/types.h"
#include "platform/kernel/file.h"

constexpr UINT OF_READ = 0x0000;
constexpr UINT OF_WRITE = 0x0001;
constexpr UINT OF_READWRITE = 0x0002;
constexpr UINT OF_CREATE = 0x1000;

constexpr INT LZERROR_BADINHANDLE = -1;
constexpr INT LZERROR_BADOUTHANDLE = -2;
constexpr INT LZERROR_READ = -3;
constexpr INT LZERROR_WRITE = -4;
constexpr INT LZERROR_GLOBALLOC = -5;
constexpr INT LZERROR_BADVALUE = -7;

extern "C" {
// Opens `fileName` for reading (OF_READ) or creates it empty for writing
// (OF_CREATE); `of` gets the path. A positive handle, or an LZERROR_ value.
INT LZOpenFileA(LPSTR fileName, OFSTRUCT* of, WORD style);
// Copies `source` (expanded when compressed) to `target`; the bytes written,
// or an LZERROR_ value.
LONG LZCopy(INT source, INT target);
void LZClose(INT file);
// The Win32 file handle behind an LZ handle (0 for a bad one), for the time
// and size calls.
HANDLE LZFileHandle(INT file);
}
