// The UI Automation client interfaces, for the Windows build from the system's headers and for the
// Linux build from winsim.
//
// The Windows headers this build uses (Wine's UI Automation client headers) only forward-declare
// the Text pattern, the text range and the text range array, so they are declared here, every
// method in the interfaces' documented vtable order after IUnknown's three, with their IIDs as our
// own constants. Each method list is written once and both declares the methods and counts the
// slots, so a list that loses or gains a method fails to compile.
#pragma once

#include "platform/win32.h"

#ifdef _WIN32
#include <ole2.h>
#include <oleacc.h>
#include <uiautomationcore.h>
#include <uiautomationclient.h>

// The enumerations those methods take (documented values).
enum TextUnit {
  TextUnit_Character = 0,
  TextUnit_Format = 1,
  TextUnit_Word = 2,
  TextUnit_Line = 3,
  TextUnit_Paragraph = 4,
  TextUnit_Page = 5,
  TextUnit_Document = 6,
};
enum TextPatternRangeEndpoint {
  TextPatternRangeEndpoint_Start = 0,
  TextPatternRangeEndpoint_End = 1,
};
enum SupportedTextSelection {
  SupportedTextSelection_None = 0,
  SupportedTextSelection_Single = 1,
  SupportedTextSelection_Multiple = 2,
};

#define NS_UIA_DECLARE_METHOD(name, params) virtual HRESULT STDMETHODCALLTYPE name params = 0;
#define NS_UIA_COUNT_METHOD(name, params) +1

// IUIAutomationTextRange: 18 methods, slots 3 to 20.
#define NS_UIA_TEXT_RANGE_METHODS(M)                                                                  \
  M(Clone, (IUIAutomationTextRange * *clonedRange))                                                   \
  M(Compare, (IUIAutomationTextRange * range, BOOL * areSame))                                        \
  M(CompareEndpoints, (TextPatternRangeEndpoint srcEndPoint, IUIAutomationTextRange * range,          \
                       TextPatternRangeEndpoint targetEndPoint, int* compValue))                      \
  M(ExpandToEnclosingUnit, (TextUnit textUnit))                                                       \
  M(FindAttribute, (TEXTATTRIBUTEID attr, VARIANT val, BOOL backward, IUIAutomationTextRange * *found)) \
  M(FindText, (BSTR text, BOOL backward, BOOL ignoreCase, IUIAutomationTextRange * *found))           \
  M(GetAttributeValue, (TEXTATTRIBUTEID attr, VARIANT * value))                                       \
  M(GetBoundingRectangles, (SAFEARRAY * *boundingRects))                                              \
  M(GetEnclosingElement, (IUIAutomationElement * *enclosingElement))                                  \
  M(GetText, (int maxLength, BSTR* text))                                                             \
  M(Move, (TextUnit unit, int count, int* moved))                                                     \
  M(MoveEndpointByUnit, (TextPatternRangeEndpoint endpoint, TextUnit unit, int count, int* moved))    \
  M(MoveEndpointByRange, (TextPatternRangeEndpoint srcEndPoint, IUIAutomationTextRange * range,       \
                          TextPatternRangeEndpoint targetEndPoint))                                   \
  M(Select, ())                                                                                       \
  M(AddToSelection, ())                                                                               \
  M(RemoveFromSelection, ())                                                                          \
  M(ScrollIntoView, (BOOL alignToTop))                                                                \
  M(GetChildren, (IUIAutomationElementArray * *children))

// IUIAutomationTextRangeArray: 2 methods, slots 3 and 4.
#define NS_UIA_TEXT_RANGE_ARRAY_METHODS(M) \
  M(get_Length, (int* length))             \
  M(GetElement, (int index, IUIAutomationTextRange** element))

// IUIAutomationTextPattern: 6 methods, slots 3 to 8.
#define NS_UIA_TEXT_PATTERN_METHODS(M)                                      \
  M(RangeFromPoint, (POINT pt, IUIAutomationTextRange * *range))            \
  M(RangeFromChild, (IUIAutomationElement * child, IUIAutomationTextRange * *range)) \
  M(GetSelection, (IUIAutomationTextRangeArray * *ranges))                  \
  M(GetVisibleRanges, (IUIAutomationTextRangeArray * *ranges))              \
  M(get_DocumentRange, (IUIAutomationTextRange * *range))                   \
  M(get_SupportedTextSelection, (enum SupportedTextSelection * supportedTextSelection))

struct IUIAutomationTextRange : public IUnknown {
  NS_UIA_TEXT_RANGE_METHODS(NS_UIA_DECLARE_METHOD)
};
struct IUIAutomationTextRangeArray : public IUnknown {
  NS_UIA_TEXT_RANGE_ARRAY_METHODS(NS_UIA_DECLARE_METHOD)
};
struct IUIAutomationTextPattern : public IUnknown {
  NS_UIA_TEXT_PATTERN_METHODS(NS_UIA_DECLARE_METHOD)
};

static_assert(0 NS_UIA_TEXT_RANGE_METHODS(NS_UIA_COUNT_METHOD) == 18, "IUIAutomationTextRange has 18 methods");
static_assert(0 NS_UIA_TEXT_RANGE_ARRAY_METHODS(NS_UIA_COUNT_METHOD) == 2,
              "IUIAutomationTextRangeArray has 2 methods");
static_assert(0 NS_UIA_TEXT_PATTERN_METHODS(NS_UIA_COUNT_METHOD) == 6, "IUIAutomationTextPattern has 6 methods");
// Pure interfaces: one vtable pointer and nothing else.
static_assert(sizeof(IUIAutomationTextRange) == sizeof(void*) && sizeof(IUIAutomationTextRangeArray) == sizeof(void*) &&
              sizeof(IUIAutomationTextPattern) == sizeof(void*));

#undef NS_UIA_DECLARE_METHOD
#undef NS_UIA_COUNT_METHOD


#else
#include "winsim/uia.h"
#endif

// The Text pattern interfaces' identifiers, ours on both builds.
namespace platform {
// {32EBA289-3583-42C9-9C59-3B6D9A1E9B6A}
inline constexpr IID kIidTextPattern = {0x32eba289, 0x3583, 0x42c9, {0x9c, 0x59, 0x3b, 0x6d, 0x9a, 0x1e, 0x9b, 0x6a}};
// {A543CC6A-F4AE-494B-8239-C814481187A8}
inline constexpr IID kIidTextRange = {0xa543cc6a, 0xf4ae, 0x494b, {0x82, 0x39, 0xc8, 0x14, 0x48, 0x11, 0x87, 0xa8}};
// {CE4AE76A-E717-4C98-81EA-47371D028EB6}
inline constexpr IID kIidTextRangeArray = {0xce4ae76a, 0xe717, 0x4c98, {0x81, 0xea, 0x47, 0x37, 0x1d, 0x02, 0x8e, 0xb6}};
}  // namespace platform
