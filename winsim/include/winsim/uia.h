// UI Automation client interfaces, shaped like the Windows SDK's (uiautomationclient.h) for the
// methods the module calls, with the class, interface, pattern and control type identifiers it uses.
#pragma once

#include "winsim/com.h"

typedef int PATTERNID;
typedef int CONTROLTYPEID;
typedef int PROPERTYID;

#define UIA_ValuePatternId 10002
#define UIA_TextPatternId 10014

#define UIA_ButtonControlTypeId 50000
#define UIA_ComboBoxControlTypeId 50003
#define UIA_EditControlTypeId 50004
#define UIA_ListItemControlTypeId 50007
#define UIA_TextControlTypeId 50020
#define UIA_CustomControlTypeId 50025
#define UIA_GroupControlTypeId 50026
#define UIA_DocumentControlTypeId 50030
#define UIA_WindowControlTypeId 50032
#define UIA_PaneControlTypeId 50033
#define UIA_AppBarControlTypeId 50040

inline constexpr CLSID CLSID_CUIAutomation = {0xFF48DBA4, 0x60EF, 0x4201, {0xAA, 0x87, 0x54, 0x10, 0x3E, 0xEF, 0x59, 0x4E}};
inline constexpr IID IID_IUIAutomation = {0x30CBE57D, 0xD9D0, 0x452A, {0xAB, 0x13, 0x7A, 0xC5, 0xAC, 0x48, 0x25, 0xEE}};
inline constexpr IID IID_IUIAutomationElement = {0xD22108AA, 0x8AC5, 0x49A5, {0x83, 0x7B, 0x37, 0xBB, 0xB3, 0xD7, 0x59, 0x1E}};
inline constexpr IID IID_IUIAutomationTreeWalker = {0x4042C624, 0x389C, 0x4AFA, {0xA6, 0x30, 0x9D, 0xF8, 0x54, 0xA5, 0x41, 0xFC}};
inline constexpr IID IID_IUIAutomationValuePattern = {0xA94CD8B1, 0x0844, 0x4CD6, {0x9D, 0x2D, 0x64, 0x05, 0x37, 0xAB, 0x39, 0xE9}};

struct IUIAutomationElement;
struct IUIAutomationTextRange;
struct IUIAutomationTextRangeArray;

struct IUIAutomationTextRange : public IUnknown {
  // maxLength -1: the whole range; otherwise at most that many UTF-16 units (E_INVALIDARG below -1).
  virtual HRESULT STDMETHODCALLTYPE GetText(int maxLength, BSTR* text) = 0;
};

struct IUIAutomationTextRangeArray : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Length(int* length) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetElement(int index, IUIAutomationTextRange** element) = 0;
};

struct IUIAutomationTextPattern : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetSelection(IUIAutomationTextRangeArray** ranges) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVisibleRanges(IUIAutomationTextRangeArray** ranges) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_DocumentRange(IUIAutomationTextRange** range) = 0;
};

struct IUIAutomationValuePattern : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_CurrentValue(BSTR* retVal) = 0;
};

struct IUIAutomationElement : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** runtimeId) = 0;
  // S_OK with NULL when the element does not support the pattern.
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPattern(PATTERNID patternId, IUnknown** patternObject) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentProcessId(int* retVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentControlType(CONTROLTYPEID* retVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentName(BSTR* retVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentAutomationId(BSTR* retVal) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CurrentHelpText(BSTR* retVal) = 0;
};

struct IUIAutomationTreeWalker : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetParentElement(IUIAutomationElement* element, IUIAutomationElement** parent) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFirstChildElement(IUIAutomationElement* element,
                                                         IUIAutomationElement** first) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLastChildElement(IUIAutomationElement* element, IUIAutomationElement** last) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNextSiblingElement(IUIAutomationElement* element,
                                                          IUIAutomationElement** next) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPreviousSiblingElement(IUIAutomationElement* element,
                                                              IUIAutomationElement** previous) = 0;
};

struct IUIAutomation : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetRootElement(IUIAutomationElement** root) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFocusedElement(IUIAutomationElement** element) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ControlViewWalker(IUIAutomationTreeWalker** walker) = 0;
};

inline constexpr IID IID_IUIAutomationTextPattern = {0x32EBA289, 0x3583, 0x42C9, {0x9C, 0x59, 0x3B, 0x6D, 0x9A, 0x1E, 0x9B, 0x6A}};
inline constexpr IID IID_IUIAutomationTextRange = {0xA543CC6A, 0xF4AE, 0x494B, {0x82, 0x39, 0xC8, 0x14, 0x48, 0x11, 0x87, 0xA8}};
inline constexpr IID IID_IUIAutomationTextRangeArray = {0xCE4AE76A, 0xE717, 0x4C98, {0x81, 0xEA, 0x47, 0x37, 0x1D, 0x02, 0x8E, 0xB6}};
