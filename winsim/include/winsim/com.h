// COM: apartments, object creation, IUnknown and IErrorInfo, task memory, BSTR, VARIANT,
// PROPVARIANT and SAFEARRAY, shaped like the Windows SDK's declarations (objbase.h, oleauto.h,
// propidl.h, propvarutil.h) so that code written against the SDK compiles unchanged.
#pragma once

#include <cstring>

#include "winsim/types.h"

// Declares the COM surface that simulated code compiles against: scalar aliases, HRESULTs, the
// IUnknown root, and the tagged unions and arrays that carry values across calls. A value travels
// as a vt tag plus a union member, and the tag decides both which member is valid and what the
// clear functions must release. Objects are held by reference count, while strings, task memory
// and arrays each have their own allocate and free pair. The struct layouts are fixed to the x64
// sizes and checked at compile time.
typedef float FLOAT;
typedef double DOUBLE;
typedef uint8_t UINT8;
typedef uint16_t UINT16;
typedef uint32_t UINT32;
typedef uint64_t UINT64;
typedef int32_t INT32;
typedef int64_t INT64;
typedef unsigned char UCHAR;
typedef LONG SCODE;
typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef WCHAR* PWSTR;
typedef const WCHAR* PCWSTR;
// To the compiler a BSTR is the same type as LPOLESTR, so an ordinary wide pointer converts
// silently. Only pointers from the SysAlloc functions carry the length that SysStringLen reads.
typedef OLECHAR* BSTR;
typedef uint16_t VARTYPE;
typedef int16_t VARIANT_BOOL;
typedef const GUID* LPCGUID;
typedef GUID* LPGUID;
typedef GUID* LPCLSID;

// Both views share the same eight bytes, low half first as on little-endian x64: LowPart 1 and
// HighPart 2 read back as QuadPart 0x0000000200000001.
typedef union _ULARGE_INTEGER {
  struct {
    DWORD LowPart;
    DWORD HighPart;
  } u;
  ULONGLONG QuadPart;
} ULARGE_INTEGER;

// True is -1 (all 16 bits set), so a boolVal of 1 does not equal VARIANT_TRUE. Comparing against
// VARIANT_FALSE accepts any nonzero value.
#define VARIANT_TRUE (static_cast<VARIANT_BOOL>(-1))
#define VARIANT_FALSE (static_cast<VARIANT_BOOL>(0))

// ---- HRESULTs -------------------------------------------------------------------------------------
#define RPC_E_CHANGED_MODE (static_cast<HRESULT>(0x80010106u))
#define CO_E_NOTINITIALIZED (static_cast<HRESULT>(0x800401F0u))
#define REGDB_E_CLASSNOTREG (static_cast<HRESULT>(0x80040154u))
#define CLASS_E_NOAGGREGATION (static_cast<HRESULT>(0x80040110u))
#define DISP_E_BADVARTYPE (static_cast<HRESULT>(0x80020008u))
#define DISP_E_BADINDEX (static_cast<HRESULT>(0x8002000Bu))
#define DISP_E_ARRAYISLOCKED (static_cast<HRESULT>(0x8002000Du))
#define TYPE_E_TYPEMISMATCH (static_cast<HRESULT>(0x80028CA0u))
#define STG_E_ACCESSDENIED (static_cast<HRESULT>(0x80030005u))

// ---- GUIDs ----------------------------------------------------------------------------------------
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
inline bool IsEqualIID(REFIID a, REFIID b) { return a == b; }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return a == b; }
inline bool InlineIsEqualGUID(REFGUID a, REFGUID b) { return a == b; }

inline constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IErrorInfo = {0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// ---- IUnknown and IErrorInfo ----------------------------------------------------------------------
struct IUnknown {
  // Success hands the caller a counted reference, to be balanced by one Release. Declaration order
  // fixes the vtable slots, so methods here and in derived interfaces must not be reordered.
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;
};
typedef IUnknown* LPUNKNOWN;

// There is no virtual destructor, so an object is given up through Release, not deleted through
// this pointer.
struct IErrorInfo : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetGUID(GUID* pGUID) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSource(BSTR* pBstrSource) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDescription(BSTR* pBstrDescription) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* pBstrHelpFile) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* pdwHelpContext) = 0;
};

// ---- apartments and creation ----------------------------------------------------------------------
typedef enum tagCOINIT {
  // This value is zero, so a bit test cannot detect it; it is the absence of
  // COINIT_APARTMENTTHREADED.
  COINIT_MULTITHREADED = 0x0,
  COINIT_APARTMENTTHREADED = 0x2,
  COINIT_DISABLE_OLE1DDE = 0x4,
  COINIT_SPEED_OVER_MEMORY = 0x8,
} COINIT;

typedef enum tagCLSCTX {
  CLSCTX_INPROC_SERVER = 0x1,
  CLSCTX_INPROC_HANDLER = 0x2,
  CLSCTX_LOCAL_SERVER = 0x4,
  CLSCTX_REMOTE_SERVER = 0x10,
} CLSCTX;
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

// ---- VARIANT, PROPVARIANT, SAFEARRAY --------------------------------------------------------------
enum VARENUM {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_BSTR = 8,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_LPSTR = 30,
  VT_LPWSTR = 31,
  VT_BLOB = 65,
  VT_CLSID = 72,
  // The last three values are modifiers combined with an element type: a byte array is VT_ARRAY |
  // VT_UI1, 0x2000 | 0x11 = 0x2011. A switch on the plain types misses such tags.
  VT_VECTOR = 0x1000,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
};

// The upper bound is inclusive, lLbound + cElements - 1: 4 elements from 0 end at 3, and an empty
// dimension from 0 ends at -1.
typedef struct tagSAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
} SAFEARRAYBOUND, *LPSAFEARRAYBOUND;

typedef struct tagSAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  PVOID pvData;
  // Declared with one entry, but an array of cDims dimensions has that many bounds running on past
  // the struct, so copying sizeof(SAFEARRAY) bytes covers a single dimension only.
  SAFEARRAYBOUND rgsabound[1];
} SAFEARRAY, *LPSAFEARRAY;

#define FADF_AUTO 0x0001
#define FADF_STATIC 0x0002
#define FADF_EMBEDDED 0x0004
#define FADF_FIXEDSIZE 0x0010
#define FADF_RECORD 0x0020
#define FADF_HAVEIID 0x0040
#define FADF_HAVEVARTYPE 0x0080
#define FADF_BSTR 0x0100
#define FADF_UNKNOWN 0x0200
#define FADF_DISPATCH 0x0400
#define FADF_VARIANT 0x0800

typedef struct tagBLOB {
  ULONG cbSize;
  BYTE* pBlobData;
} BLOB;

// Read only the union member that vt names; the others reinterpret the same bytes.
typedef struct tagVARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    SAFEARRAY* parray;
    CHAR cVal;
    USHORT uiVal;
    ULONG ulVal;
    ULONGLONG ullVal;
    INT intVal;
    UINT uintVal;
    PVOID byref;
    // These two pointers are the widest member and make the union 16 bytes; with the 8-byte header
    // that gives the 24 asserted below.
    struct {
      PVOID pvRecord;
      PVOID pRecInfo;
    } record;
  };
} VARIANT, VARIANTARG;

// Here the BLOB sets the union's width: a 4-byte count, 4 bytes of padding and an 8-byte pointer.
typedef struct tagPROPVARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    CHAR cVal;
    UCHAR bVal;
    SHORT iVal;
    USHORT uiVal;
    LONG lVal;
    ULONG ulVal;
    INT intVal;
    UINT uintVal;
    LARGE_INTEGER hVal;
    ULARGE_INTEGER uhVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    FILETIME filetime;
    CLSID* puuid;
    BLOB blob;
    BSTR bstrVal;
    LPSTR pszVal;
    LPWSTR pwszVal;
    IUnknown* punkVal;
    SAFEARRAY* parray;
  };
} PROPVARIANT;
typedef const PROPVARIANT& REFPROPVARIANT;

static_assert(sizeof(VARIANT) == 24 && sizeof(PROPVARIANT) == 24, "x64 layouts");
// The first three fields and cLocks take 12 bytes, padding brings pvData to 16, and one 8-byte
// bound follows at 24.
static_assert(sizeof(SAFEARRAY) == 32, "x64 layout");

// Zeroing sets vt to VT_EMPTY, which is 0. Nothing held before is freed, so a value in use goes
// through PropVariantClear instead; pvar must not be null.
inline void PropVariantInit(PROPVARIANT* pvar) { std::memset(pvar, 0, sizeof(PROPVARIANT)); }

extern "C" {

// Each success, S_FALSE included, needs one CoUninitialize on the same thread; a failure such as
// RPC_E_CHANGED_MODE needs none.
HRESULT WINAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
HRESULT WINAPI CoInitialize(LPVOID pvReserved);
void WINAPI CoUninitialize(void);
HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                                LPVOID* ppv);

LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb);
LPVOID WINAPI CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
void WINAPI CoTaskMemFree(LPVOID pv);

// The calling thread's error information: GetErrorInfo hands it over (S_FALSE and NULL when there is
// none) and leaves the thread without any; SetErrorInfo replaces it (NULL clears it).
HRESULT WINAPI GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo);
HRESULT WINAPI SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo);

BSTR WINAPI SysAllocString(const OLECHAR* psz);
// ui counts characters, not bytes, and the text may contain NULs.
BSTR WINAPI SysAllocStringLen(const OLECHAR* strIn, UINT ui);
void WINAPI SysFreeString(BSTR bstrString);
UINT WINAPI SysStringLen(BSTR pbstr);
// Counts bytes where SysStringLen counts characters: "ab" gives 4 here and 2 there, without the
// terminator.
UINT WINAPI SysStringByteLen(BSTR bstr);

void WINAPI VariantInit(VARIANTARG* pvarg);
HRESULT WINAPI VariantClear(VARIANTARG* pvarg);

HRESULT WINAPI PropVariantClear(PROPVARIANT* pvar);
// The caller releases the returned string with CoTaskMemFree.
HRESULT WINAPI PropVariantToStringAlloc(REFPROPVARIANT propvar, PWSTR* ppszOut);

SAFEARRAY* WINAPI SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);
HRESULT WINAPI SafeArrayDestroy(SAFEARRAY* psa);
UINT WINAPI SafeArrayGetDim(SAFEARRAY* psa);
UINT WINAPI SafeArrayGetElemsize(SAFEARRAY* psa);
// nDim counts from 1, unlike the zero-based rgsabound.
HRESULT WINAPI SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
HRESULT WINAPI SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);
HRESULT WINAPI SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);
// Copies the element out, so a BSTR or interface obtained here is the caller's to release.
HRESULT WINAPI SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
HRESULT WINAPI SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);
// Locks the array as well as giving its data pointer; until the matching SafeArrayUnaccessData,
// SafeArrayDestroy answers DISP_E_ARRAYISLOCKED.
HRESULT WINAPI SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
HRESULT WINAPI SafeArrayUnaccessData(SAFEARRAY* psa);
HRESULT WINAPI SafeArrayLock(SAFEARRAY* psa);
HRESULT WINAPI SafeArrayUnlock(SAFEARRAY* psa);

}  // extern "C"
