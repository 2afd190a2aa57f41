// The clipboard and moveable global memory blocks.
//
// One clipboard for the simulated system: its formats (each holding a global memory block that the
// clipboard owns, or for CF_BITMAP, CF_DSPBITMAP, CF_PALETTE, CF_ENHMETAFILE and CF_DSPENHMETAFILE a
// GDI object, winsim/gdi.h), its owner window, which thread has it open, and its sequence number. A thread
// opens it with OpenClipboard and must close it itself; while another thread (or, through the
// control API, another process) holds it open, OpenClipboard fails with ERROR_ACCESS_DENIED.
//
// Global memory: only GMEM_MOVEABLE blocks are simulated. A handle is not the block's address;
// GlobalLock gives the address and counts the lock, GlobalUnlock uncounts it. Each block is owned by
// whoever allocated it until SetClipboardData accepts it; from then on the clipboard owns it and
// frees it when the format is replaced or the clipboard is emptied, as it deletes a GDI object it
// holds and the metafile that a CF_METAFILEPICT or CF_DSPMETAFILEPICT block names. Of the system's
// synthesised formats only CF_UNICODETEXT from CF_TEXT is simulated (ASCII text).
#pragma once

#include "winsim/types.h"

// Standard clipboard formats
#define CF_TEXT 1
#define CF_BITMAP 2
#define CF_METAFILEPICT 3
#define CF_OEMTEXT 7
#define CF_DIB 8
#define CF_UNICODETEXT 13
#define CF_HDROP 15
#define CF_LOCALE 16
#define CF_DIBV5 17
#define CF_ENHMETAFILE 14
#define CF_PALETTE 9
#define CF_OWNERDISPLAY 0x0080
#define CF_DSPTEXT 0x0081
#define CF_DSPBITMAP 0x0082
#define CF_DSPMETAFILEPICT 0x0083
#define CF_DSPENHMETAFILE 0x008E
#define CF_PRIVATEFIRST 0x0200
#define CF_PRIVATELAST 0x02FF
#define CF_GDIOBJFIRST 0x0300
#define CF_GDIOBJLAST 0x03FF

// GlobalAlloc flags
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)

#define ERROR_DISCARDED 157L
#define ERROR_NOT_LOCKED 158L

extern "C" {

// Fails with ERROR_ACCESS_DENIED while another thread or process has the clipboard open; a thread
// that has it open already may open it again (the open window is replaced).
BOOL WINAPI OpenClipboard(HWND new_owner);
// ERROR_CLIPBOARD_NOT_OPEN unless the calling thread has the clipboard open.
BOOL WINAPI CloseClipboard(void);
// Frees every format's data, makes the open window the owner and counts one change.
BOOL WINAPI EmptyClipboard(void);
// Needs no open clipboard.
BOOL WINAPI IsClipboardFormatAvailable(UINT format);
// The block (or GDI object) the clipboard holds for the format (still owned by the clipboard), or
// NULL.
HANDLE WINAPI GetClipboardData(UINT format);
// Takes ownership of `mem` on success and returns it; replaces (and frees) an earlier block of the
// format. For the GDI formats `mem` is an object of the caller's (ERROR_INVALID_HANDLE otherwise); a
// metafile picture's block brings the metafile it names along. A NULL `mem` announces the format
// without data. NULL on failure: `mem` stays the caller's.
HANDLE WINAPI SetClipboardData(UINT format, HANDLE mem);
// Counts every change of the clipboard's contents (EmptyClipboard, SetClipboardData).
DWORD WINAPI GetClipboardSequenceNumber(void);
HWND WINAPI GetClipboardOwner(void);
HWND WINAPI GetOpenClipboardWindow(void);
int WINAPI CountClipboardFormats(void);
// The format after `format` (0: the first): the formats in the order they were set, then the ones
// the system synthesises (CF_UNICODETEXT from CF_TEXT). 0 after the last one with NO_ERROR as the
// last error, or 0 with ERROR_CLIPBOARD_NOT_OPEN unless the calling thread has the clipboard open.
UINT WINAPI EnumClipboardFormats(UINT format);

// GMEM_MOVEABLE (optionally with GMEM_ZEROINIT) only; any other request fails with
// ERROR_INVALID_PARAMETER. A block of 0 bytes is allocated discarded: GlobalLock gives NULL.
HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes);
LPVOID WINAPI GlobalLock(HGLOBAL mem);
// Nonzero while the block stays locked; 0 with NO_ERROR when this unlock released the last lock,
// 0 with ERROR_NOT_LOCKED when it was not locked.
BOOL WINAPI GlobalUnlock(HGLOBAL mem);
// The block's size in bytes as allocated; 0 with ERROR_INVALID_HANDLE for a handle that is no block.
SIZE_T WINAPI GlobalSize(HGLOBAL mem);
// NULL on success (also for a NULL handle); the handle itself with ERROR_INVALID_HANDLE when it is
// no live block.
HGLOBAL WINAPI GlobalFree(HGLOBAL mem);
}
