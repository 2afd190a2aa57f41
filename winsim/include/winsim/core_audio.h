// Windows Core Audio: the multimedia device interfaces (mmdeviceapi.h), the property store
// (propsys.h), the audio session interfaces (audioclient.h) and the endpoint volume
// (endpointvolume.h), with the wave formats they use (mmreg.h), in the SDK's vtable order.
#pragma once

#include "winsim/com.h"
#include "winsim/types.h"

// ---- property keys --------------------------------------------------------------------------------
typedef struct _tagpropertykey {
  // Names the property set; `pid` selects one property inside it, so neither field identifies a
  // property alone.
  GUID fmtid;
  DWORD pid;
} PROPERTYKEY;
typedef const PROPERTYKEY& REFPROPERTYKEY;
// Both parts must match: the device description and the device's friendly name share a `fmtid` and
// differ in `pid` (2 and 14), while the description and the interface's friendly name share `pid`
// 2 and differ in `fmtid`.
inline bool operator==(const PROPERTYKEY& a, const PROPERTYKEY& b) { return a.fmtid == b.fmtid && a.pid == b.pid; }
// Gives ordered containers a strict order that agrees with `==`: `pid` first, then the GUID's 16
// bytes in memory. On little-endian Windows this is not numeric GUID order: with `pid` 2 in both,
// 0xA45C254E (first byte 4E) sorts before 0x026E516E (first byte 6E).
inline bool operator<(const PROPERTYKEY& a, const PROPERTYKEY& b) {
  if (a.pid != b.pid) return a.pid < b.pid;
  return std::memcmp(&a.fmtid, &b.fmtid, sizeof(GUID)) < 0;
}

inline constexpr PROPERTYKEY PKEY_Device_FriendlyName = {
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14};
inline constexpr PROPERTYKEY PKEY_Device_DeviceDesc = {
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 2};
inline constexpr PROPERTYKEY PKEY_DeviceInterface_FriendlyName = {
    {0x026E516E, 0xB814, 0x414B, {0x83, 0xCD, 0x85, 0x6D, 0x6F, 0xEF, 0x48, 0x22}}, 2};

#define STGM_READ 0x00000000L
#define STGM_WRITE 0x00000001L
#define STGM_READWRITE 0x00000002L

// Binary callers reach methods by vtable slot, not by name. IUnknown takes slots 0 to 2, so
// GetCount is slot 3 and Commit slot 7; inserting or reordering a method here would send calls to
// the wrong function. The same holds for the other interfaces below.
struct IPropertyStore : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetCount(DWORD* cProps) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetAt(DWORD iProp, PROPERTYKEY* pkey) = 0;
  // The value may own memory, such as a string, so the caller releases it with PropVariantClear. A
  // key the store lacks is reported as success with VT_EMPTY, so check `vt` before reading the
  // value.
  virtual HRESULT STDMETHODCALLTYPE GetValue(REFPROPERTYKEY key, PROPVARIANT* pv) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetValue(REFPROPERTYKEY key, REFPROPVARIANT propvar) = 0;
  virtual HRESULT STDMETHODCALLTYPE Commit() = 0;
};

// ---- the multimedia device interfaces -------------------------------------------------------------
typedef enum __MIDL___MIDL_itf_mmdeviceapi_0000_0000_0001 {
  eRender = 0,
  eCapture = 1,
  // Asks an enumeration for both directions. A default endpoint belongs to one direction, so
  // GetDefaultAudioEndpoint takes eRender or eCapture instead.
  eAll = 2,
  EDataFlow_enum_count = 3,
} EDataFlow;

typedef enum __MIDL___MIDL_itf_mmdeviceapi_0000_0000_0002 {
  eConsole = 0,
  eMultimedia = 1,
  eCommunications = 2,
  ERole_enum_count = 3,
} ERole;

// The states are separate bits so that EnumAudioEndpoints can take several at once: active or
// unplugged is 0x1 | 0x8 = 0x9, and all four together give the 0xF of DEVICE_STATEMASK_ALL.
#define DEVICE_STATE_ACTIVE 0x00000001
#define DEVICE_STATE_DISABLED 0x00000002
#define DEVICE_STATE_NOTPRESENT 0x00000004
#define DEVICE_STATE_UNPLUGGED 0x00000008
#define DEVICE_STATEMASK_ALL 0x0000000F

// HRESULT_FROM_WIN32(ERROR_NOT_FOUND), which the device enumerator answers for a missing endpoint.
#define E_NOTFOUND (static_cast<HRESULT>(0x80070490u))

struct IMMDevice;
struct IMMDeviceCollection;

// The program implements this interface and the audio system calls it. The id strings belong to
// the caller, so a client that needs one after the method returns must copy it.
struct IMMNotificationClient : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR pwstrDeviceId, DWORD dwNewState) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR pwstrDeviceId) = 0;
  virtual HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR pwstrDeviceId) = 0;
  // Defaults are kept per flow and role, so one change by the user can arrive as several calls.
  // The id is null when no endpoint is left to be the default.
  virtual HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role,
                                                           LPCWSTR pwstrDefaultDeviceId) = 0;
  // The key comes by value here (20 bytes), unlike the REFPROPERTYKEY of IPropertyStore; an
  // implementation that declares a reference does not override this method.
  virtual HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR pwstrDeviceId, const PROPERTYKEY key) = 0;
};

struct IMMDevice : public IUnknown {
  // `iid` decides what is created on the endpoint, for example IID_IAudioClient or
  // IID_IAudioEndpointVolume, and `ppInterface` must be a pointer of that same type. The caller
  // owns the reference it receives.
  virtual HRESULT STDMETHODCALLTYPE Activate(REFIID iid, DWORD dwClsCtx, PROPVARIANT* pActivationParams,
                                             void** ppInterface) = 0;
  virtual HRESULT STDMETHODCALLTYPE OpenPropertyStore(DWORD stgmAccess, IPropertyStore** ppProperties) = 0;
  // The string is task memory that the caller frees with CoTaskMemFree.
  virtual HRESULT STDMETHODCALLTYPE GetId(LPWSTR* ppstrId) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetState(DWORD* pdwState) = 0;
};

struct IMMDeviceCollection : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetCount(UINT* pcDevices) = 0;
  // Indices run from 0 to GetCount's result minus 1, and the device handed back carries a
  // reference the caller releases.
  virtual HRESULT STDMETHODCALLTYPE Item(UINT nDevice, IMMDevice** ppDevice) = 0;
};

// Reached by QueryInterface on an IMMDevice; it tells the direction of a device that was opened by
// id.
struct IMMEndpoint : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetDataFlow(EDataFlow* pDataFlow) = 0;
};

struct IMMDeviceEnumerator : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE EnumAudioEndpoints(EDataFlow dataFlow, DWORD dwStateMask,
                                                       IMMDeviceCollection** ppDevices) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDefaultAudioEndpoint(EDataFlow dataFlow, ERole role,
                                                            IMMDevice** ppEndpoint) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDevice(LPCWSTR pwstrId, IMMDevice** ppDevice) = 0;
  // The client object must stay alive while registered, and the same pointer is given to
  // UnregisterEndpointNotificationCallback to end the registration.
  virtual HRESULT STDMETHODCALLTYPE RegisterEndpointNotificationCallback(IMMNotificationClient* pClient) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnregisterEndpointNotificationCallback(IMMNotificationClient* pClient) = 0;
};

inline constexpr CLSID CLSID_MMDeviceEnumerator = {
    0xBCDE0395, 0xE52F, 0x467C, {0x8E, 0x3D, 0xC4, 0x57, 0x92, 0x91, 0x69, 0x2E}};
inline constexpr IID IID_IMMDeviceEnumerator = {
    0xA95664D2, 0x9614, 0x4F35, {0xA7, 0x46, 0xDE, 0x8D, 0xB6, 0x36, 0x17, 0xE6}};
inline constexpr IID IID_IMMDevice = {0xD666063F, 0x1587, 0x4E43, {0x81, 0xF1, 0xB9, 0x48, 0xE8, 0x07, 0x36, 0x3F}};
inline constexpr IID IID_IMMDeviceCollection = {
    0x0BD7A1BE, 0x7A1A, 0x44DB, {0x83, 0x97, 0xCC, 0x53, 0x92, 0x38, 0x7B, 0x5E}};
inline constexpr IID IID_IMMEndpoint = {0x1BE09788, 0x6894, 0x4089, {0x85, 0x86, 0x9A, 0x2A, 0x6C, 0x26, 0x5A, 0xC5}};
inline constexpr IID IID_IMMNotificationClient = {
    0x7991EEC9, 0x7E89, 0x4D85, {0x83, 0x90, 0x6C, 0x70, 0x3C, 0xEC, 0x60, 0xC0}};
inline constexpr IID IID_IPropertyStore = {
    0x886D8EEB, 0x8CF2, 0x4446, {0x8D, 0x02, 0xCD, 0xBA, 0x1D, 0xBD, 0xCF, 0x99}};

// ---- wave formats ---------------------------------------------------------------------------------
#define WAVE_FORMAT_PCM 1
#define WAVE_FORMAT_IEEE_FLOAT 0x0003
// This tag says that the structure is really a WAVEFORMATEXTENSIBLE and that the sample type is in
// its SubFormat.
#define WAVE_FORMAT_EXTENSIBLE 0xFFFE

#pragma pack(push, 1)
// One-byte packing keeps this at 18 bytes; natural alignment would pad it to 20 and move the
// fields that follow it in WAVEFORMATEXTENSIBLE.
typedef struct tWAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  // For uncompressed audio this is nSamplesPerSec * nBlockAlign, and nBlockAlign is nChannels *
  // wBitsPerSample / 8. Stereo 32-bit samples at 48000 Hz give 2 * 32 / 8 = 8 bytes a frame and
  // 384000 bytes a second.
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  // Counts the bytes that follow this structure, not its own size: at least 22 for
  // WAVEFORMATEXTENSIBLE (40 - 18). Copying a format therefore takes sizeof(WAVEFORMATEX) + cbSize
  // bytes.
  WORD cbSize;
} WAVEFORMATEX, *PWAVEFORMATEX, *LPWAVEFORMATEX;
typedef const WAVEFORMATEX* LPCWAVEFORMATEX;

typedef struct {
  WAVEFORMATEX Format;
  union {
    // May be smaller than the container in Format.wBitsPerSample, as with 24 valid bits in 32-bit
    // samples; frame sizes still follow the container.
    WORD wValidBitsPerSample;
    WORD wSamplesPerBlock;
    WORD wReserved;
  } Samples;
  DWORD dwChannelMask;
  GUID SubFormat;
} WAVEFORMATEXTENSIBLE, *PWAVEFORMATEXTENSIBLE;
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18 && sizeof(WAVEFORMATEXTENSIBLE) == 40, "mmreg layouts");

// Interleaved channels follow the order of the mask's bits, lowest first. Front left and right
// make 0x3; 5.1 is 0x3F with back speakers and 0x60F with side speakers.
#define SPEAKER_FRONT_LEFT 0x1
#define SPEAKER_FRONT_RIGHT 0x2
#define SPEAKER_FRONT_CENTER 0x4
#define SPEAKER_LOW_FREQUENCY 0x8
#define SPEAKER_BACK_LEFT 0x10
#define SPEAKER_BACK_RIGHT 0x20
#define SPEAKER_SIDE_LEFT 0x200
#define SPEAKER_SIDE_RIGHT 0x400

// The first GUID field repeats the wave format tag (1 for PCM, 3 for float) and the remaining
// fields are the same in both.
inline constexpr GUID KSDATAFORMAT_SUBTYPE_PCM = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID KSDATAFORMAT_SUBTYPE_IEEE_FLOAT = {
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// ---- the audio session interfaces -----------------------------------------------------------------
typedef LONGLONG REFERENCE_TIME;

typedef enum _AUDCLNT_SHAREMODE {
  AUDCLNT_SHAREMODE_SHARED = 0,
  AUDCLNT_SHAREMODE_EXCLUSIVE = 1,
} AUDCLNT_SHAREMODE;

#define AUDCLNT_STREAMFLAGS_CROSSPROCESS 0x00010000
#define AUDCLNT_STREAMFLAGS_LOOPBACK 0x00020000
// A stream opened with this flag needs SetEventHandle before Start, which otherwise fails with
// AUDCLNT_E_EVENTHANDLE_NOT_SET.
#define AUDCLNT_STREAMFLAGS_EVENTCALLBACK 0x00040000
#define AUDCLNT_STREAMFLAGS_NOPERSIST 0x00080000
#define AUDCLNT_STREAMFLAGS_RATEADJUST 0x00100000
#define AUDCLNT_STREAMFLAGS_SRC_DEFAULT_QUALITY 0x08000000
#define AUDCLNT_STREAMFLAGS_AUTOCONVERTPCM 0x80000000

typedef enum _AUDCLNT_BUFFERFLAGS {
  AUDCLNT_BUFFERFLAGS_DATA_DISCONTINUITY = 0x1,
  // The packet counts as silence whatever its bytes hold, so a reader writes zeros for its frames
  // instead of copying the data.
  AUDCLNT_BUFFERFLAGS_SILENT = 0x2,
  AUDCLNT_BUFFERFLAGS_TIMESTAMP_ERROR = 0x4,
} AUDCLNT_BUFFERFLAGS;

// Places the code under facility 0x889 with the failure bit set: AUDCLNT_ERR(0x004) is 0x88890004.
// AUDCLNT_SUCCESS leaves that bit clear, so its code 0x001 becomes 0x08890001.
#define AUDCLNT_ERR(n) MAKE_HRESULT(1, 0x889, n)
#define AUDCLNT_SUCCESS(n) MAKE_HRESULT(0, 0x889, n)
#define AUDCLNT_E_NOT_INITIALIZED AUDCLNT_ERR(0x001)
#define AUDCLNT_E_ALREADY_INITIALIZED AUDCLNT_ERR(0x002)
#define AUDCLNT_E_WRONG_ENDPOINT_TYPE AUDCLNT_ERR(0x003)
// The endpoint went away or was reconfigured. The client stays unusable, so recovery means
// activating a new one.
#define AUDCLNT_E_DEVICE_INVALIDATED AUDCLNT_ERR(0x004)
#define AUDCLNT_E_NOT_STOPPED AUDCLNT_ERR(0x005)
#define AUDCLNT_E_BUFFER_TOO_LARGE AUDCLNT_ERR(0x006)
#define AUDCLNT_E_OUT_OF_ORDER AUDCLNT_ERR(0x007)
#define AUDCLNT_E_UNSUPPORTED_FORMAT AUDCLNT_ERR(0x008)
#define AUDCLNT_E_INVALID_SIZE AUDCLNT_ERR(0x009)
#define AUDCLNT_E_DEVICE_IN_USE AUDCLNT_ERR(0x00A)
#define AUDCLNT_E_BUFFER_OPERATION_PENDING AUDCLNT_ERR(0x00B)
#define AUDCLNT_E_THREAD_NOT_REGISTERED AUDCLNT_ERR(0x00C)
#define AUDCLNT_E_EXCLUSIVE_MODE_NOT_ALLOWED AUDCLNT_ERR(0x00E)
#define AUDCLNT_E_ENDPOINT_CREATE_FAILED AUDCLNT_ERR(0x00F)
#define AUDCLNT_E_SERVICE_NOT_RUNNING AUDCLNT_ERR(0x010)
#define AUDCLNT_E_EVENTHANDLE_NOT_EXPECTED AUDCLNT_ERR(0x011)
#define AUDCLNT_E_EXCLUSIVE_MODE_ONLY AUDCLNT_ERR(0x012)
#define AUDCLNT_E_BUFDURATION_PERIOD_NOT_EQUAL AUDCLNT_ERR(0x013)
#define AUDCLNT_E_EVENTHANDLE_NOT_SET AUDCLNT_ERR(0x014)
#define AUDCLNT_E_INCORRECT_BUFFER_SIZE AUDCLNT_ERR(0x015)
#define AUDCLNT_E_BUFFER_SIZE_ERROR AUDCLNT_ERR(0x016)
#define AUDCLNT_E_CPUUSAGE_EXCEEDED AUDCLNT_ERR(0x017)
#define AUDCLNT_E_BUFFER_ERROR AUDCLNT_ERR(0x018)
#define AUDCLNT_E_BUFFER_SIZE_NOT_ALIGNED AUDCLNT_ERR(0x019)
#define AUDCLNT_E_INVALID_DEVICE_PERIOD AUDCLNT_ERR(0x020)
// SUCCEEDED is true for this although no packet was handed out; a capture loop has to test for it
// before using the buffer.
#define AUDCLNT_S_BUFFER_EMPTY AUDCLNT_SUCCESS(0x001)
#define AUDCLNT_S_THREAD_ALREADY_REGISTERED AUDCLNT_SUCCESS(0x002)
#define AUDCLNT_S_POSITION_STALLED AUDCLNT_SUCCESS(0x003)

struct IAudioClient : public IUnknown {
  // Durations are in units of 100 ns, so 10000000 is one second. The format, period and mix-format
  // queries work before this call; the buffer, Start and GetService need it to have succeeded.
  virtual HRESULT STDMETHODCALLTYPE Initialize(AUDCLNT_SHAREMODE ShareMode, DWORD StreamFlags,
                                               REFERENCE_TIME hnsBufferDuration, REFERENCE_TIME hnsPeriodicity,
                                               const WAVEFORMATEX* pFormat, LPCGUID AudioSessionGuid) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBufferSize(UINT32* pNumBufferFrames) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStreamLatency(REFERENCE_TIME* phnsLatency) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPadding(UINT32* pNumPaddingFrames) = 0;
  // In shared mode S_FALSE means the format was refused but a near one is offered in
  // `ppClosestMatch`, which the caller frees with CoTaskMemFree. Testing with SUCCEEDED alone
  // would take that for acceptance.
  virtual HRESULT STDMETHODCALLTYPE IsFormatSupported(AUDCLNT_SHAREMODE ShareMode, const WAVEFORMATEX* pFormat,
                                                      WAVEFORMATEX** ppClosestMatch) = 0;
  // The result is task memory for the caller to free, and may be the longer WAVEFORMATEXTENSIBLE;
  // check the tag and cbSize before casting.
  virtual HRESULT STDMETHODCALLTYPE GetMixFormat(WAVEFORMATEX** ppDeviceFormat) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDevicePeriod(REFERENCE_TIME* phnsDefaultDevicePeriod,
                                                    REFERENCE_TIME* phnsMinimumDevicePeriod) = 0;
  virtual HRESULT STDMETHODCALLTYPE Start() = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  // Requires a stopped stream; while it runs the answer is AUDCLNT_E_NOT_STOPPED.
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetEventHandle(HANDLE eventHandle) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetService(REFIID riid, void** ppv) = 0;
};

struct IAudioCaptureClient : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetBuffer(BYTE** ppData, UINT32* pNumFramesToRead, DWORD* pdwFlags,
                                              UINT64* pu64DevicePosition, UINT64* pu64QPCPosition) = 0;
  // Ends the GetBuffer before it, after which the data pointer is no longer valid. Pass the whole
  // packet's frame count, or 0 to leave the packet for the next GetBuffer; a part of it is
  // refused.
  virtual HRESULT STDMETHODCALLTYPE ReleaseBuffer(UINT32 NumFramesRead) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNextPacketSize(UINT32* pNumFramesInNextPacket) = 0;
};

inline constexpr IID IID_IAudioClient = {0x1CB9AD4C, 0xDBFA, 0x4C32, {0xB1, 0x78, 0xC2, 0xF5, 0x68, 0xA7, 0x03, 0xB2}};
inline constexpr IID IID_IAudioCaptureClient = {
    0xC8ADBD64, 0xE71E, 0x48A0, {0xA4, 0xDE, 0x18, 0x5C, 0x39, 0x5C, 0xD3, 0x17}};

// ---- the endpoint volume --------------------------------------------------------------------------
typedef struct AUDIO_VOLUME_NOTIFICATION_DATA {
  // Repeats the context GUID given to the call that made the change, which lets a program
  // recognise and ignore its own changes.
  GUID guidEventContext;
  BOOL bMuted;
  FLOAT fMasterVolume;
  UINT nChannels;
  // Really nChannels entries long. The array starts at byte 28, so stereo data takes 28 + 2 * 4 =
  // 36 bytes while sizeof reports 32; copying the structure by value loses the later channels.
  FLOAT afChannelVolumes[1];
} AUDIO_VOLUME_NOTIFICATION_DATA, *PAUDIO_VOLUME_NOTIFICATION_DATA;

#define ENDPOINT_HARDWARE_SUPPORT_VOLUME 0x1
#define ENDPOINT_HARDWARE_SUPPORT_MUTE 0x2
#define ENDPOINT_HARDWARE_SUPPORT_METER 0x4

struct IAudioEndpointVolumeCallback : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE OnNotify(PAUDIO_VOLUME_NOTIFICATION_DATA pNotify) = 0;
};

struct IAudioEndpointVolume : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE RegisterControlChangeNotify(IAudioEndpointVolumeCallback* pNotify) = 0;
  virtual HRESULT STDMETHODCALLTYPE UnregisterControlChangeNotify(IAudioEndpointVolumeCallback* pNotify) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetChannelCount(UINT* pnChannelCount) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMasterVolumeLevel(float fLevelDB, LPCGUID pguidEventContext) = 0;
  // Takes 0.0 to 1.0 along a curve fitted to hearing, so 0.5 is not the middle of the decibel
  // range; SetMasterVolumeLevel takes decibels within GetVolumeRange.
  virtual HRESULT STDMETHODCALLTYPE SetMasterVolumeLevelScalar(float fLevel, LPCGUID pguidEventContext) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMasterVolumeLevel(float* pfLevelDB) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMasterVolumeLevelScalar(float* pfLevel) = 0;
  // Channels count from 0 and must lie below GetChannelCount's result.
  virtual HRESULT STDMETHODCALLTYPE SetChannelVolumeLevel(UINT nChannel, float fLevelDB,
                                                          LPCGUID pguidEventContext) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetChannelVolumeLevelScalar(UINT nChannel, float fLevel,
                                                                LPCGUID pguidEventContext) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetChannelVolumeLevel(UINT nChannel, float* pfLevelDB) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetChannelVolumeLevelScalar(UINT nChannel, float* pfLevel) = 0;
  // Muting is kept apart from the level, which is unchanged when the mute ends.
  virtual HRESULT STDMETHODCALLTYPE SetMute(BOOL bMute, LPCGUID pguidEventContext) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMute(BOOL* pbMute) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVolumeStepInfo(UINT* pnStep, UINT* pnStepCount) = 0;
  virtual HRESULT STDMETHODCALLTYPE VolumeStepUp(LPCGUID pguidEventContext) = 0;
  virtual HRESULT STDMETHODCALLTYPE VolumeStepDown(LPCGUID pguidEventContext) = 0;
  virtual HRESULT STDMETHODCALLTYPE QueryHardwareSupport(DWORD* pdwHardwareSupportMask) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVolumeRange(float* pflVolumeMindB, float* pflVolumeMaxdB,
                                                   float* pflVolumeIncrementdB) = 0;
};

inline constexpr IID IID_IAudioEndpointVolume = {
    0x5CDF2C82, 0x841E, 0x4546, {0x97, 0x22, 0x0C, 0xF7, 0x40, 0x78, 0x22, 0x9A}};
