// The few GDI objects the clipboard carries: bitmaps, palettes, enhanced metafiles and metafiles.
//
// An object is a handle to bytes that stand for its contents (a bitmap's bits, a palette's entries,
// a metafile's records); nothing is drawn. Each object is owned by whoever made it until
// SetClipboardData accepts it; from then on the clipboard owns it and deletes it when the format is
// replaced or the clipboard is emptied. Copies are made by this process and are its own. A call on
// a handle that is no live object of its kind fails and counts as misuse (GdiStats,
// winsim/control_clipboard.h).
#pragma once

#include "winsim/types.h"

struct HBITMAP__;
typedef HBITMAP__* HBITMAP;
struct HPALETTE__;
typedef HPALETTE__* HPALETTE;
struct HENHMETAFILE__;
typedef HENHMETAFILE__* HENHMETAFILE;
struct HMETAFILE__;
typedef HMETAFILE__* HMETAFILE;
typedef void* HGDIOBJ;

typedef struct tagPALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
} PALETTEENTRY, *LPPALETTEENTRY;

typedef struct tagLOGPALETTE {
  WORD palVersion;
  WORD palNumEntries;
  PALETTEENTRY palPalEntry[1];
} LOGPALETTE;

typedef struct tagMETAFILEPICT {
  LONG mm;
  LONG xExt;
  LONG yExt;
  HMETAFILE hMF;
} METAFILEPICT, *LPMETAFILEPICT;

#define IMAGE_BITMAP 0
#define LR_DEFAULTCOLOR 0x00000000

extern "C" {

// A new bitmap of the same bits. Only a same-size copy (cx = cy = 0, no flags) of a bitmap is
// simulated; anything else fails with ERROR_NOT_SUPPORTED. NULL with ERROR_INVALID_HANDLE for a
// handle that is no live bitmap.
HANDLE WINAPI CopyImage(HANDLE image, UINT type, int cx, int cy, UINT flags);
// Deletes a bitmap or palette of this process's own; FALSE with ERROR_INVALID_HANDLE for any other
// handle (one the clipboard owns included), counted as misuse. The same for the two metafile
// deletions below.
BOOL WINAPI DeleteObject(HGDIOBJ object);
// Only palettes are simulated: their entry count as one WORD (the size needed when `out` is NULL).
int WINAPI GetObjectW(HANDLE object, int size, LPVOID out);
// Copies up to `count` entries from `start` and gives how many; with `entries` NULL, the
// palette's number of entries. 0 for a handle that is no live palette or a start past the end.
UINT WINAPI GetPaletteEntries(HPALETTE palette, UINT start, UINT count, LPPALETTEENTRY entries);
// NULL with ERROR_INVALID_PARAMETER for no palette or one of 0 entries.
HPALETTE WINAPI CreatePalette(const LOGPALETTE* palette);
// A memory copy (file NULL); copying to a file is not simulated (ERROR_NOT_SUPPORTED).
HENHMETAFILE WINAPI CopyEnhMetaFileW(HENHMETAFILE source, LPCWSTR file);
BOOL WINAPI DeleteEnhMetaFile(HENHMETAFILE metafile);
HMETAFILE WINAPI CopyMetaFileW(HMETAFILE source, LPCWSTR file);
BOOL WINAPI DeleteMetaFile(HMETAFILE metafile);
}
