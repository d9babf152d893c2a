// Ini files ("private profiles"): `[section]` headers and `key=value` lines,
// read and written through the platform's files, so they live on the
// simulated machine's drives. Section and key names match without regard to
// case; names and values are trimmed of blanks, and a value wholly inside
// matching quotes loses them. Lines that are neither (comments, blanks) are
// kept as they are when the file is rewritten. A file name without a path
// (no '\', '/' or ':') lives in the Windows directory.
#pragma once

#include "platform/core/types.h"

extern "C" {
// Copies the value of `key` in `section` (or `defaultValue`, "" when NULL,
// when either is absent), cut to `size` - 1 characters; returns the count
// copied. A NULL `key` lists the section's keys, a NULL `section` lists the
// sections: each name ends with a NUL and the list with a second one; a list
// that does not fit is cut to `size` - 2 characters, ends with two NULs and
// returns `size` - 2. A missing section lists nothing. A missing file reads
// as an empty one (last error ERROR_FILE_NOT_FOUND).
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size,
                               LPCSTR fileName);
// The value read as a number (decimal, or hexadecimal after "0x", an optional
// sign first, digits up to the first other character); `defaultValue` when the
// key or section is absent.
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName);
// Sets `key` to `value`, adding the section at the end of the file and the key
// after the section's last entry when new. A NULL `value` deletes the key, a
// NULL `key` deletes the section with all its lines. The file is made on the
// first write; deleting from a missing file succeeds and makes nothing.
// A NULL `section` fails with ERROR_INVALID_PARAMETER.
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName);
}
