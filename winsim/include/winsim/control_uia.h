// The control side of winsim's UI Automation: a scriptable element tree behind CUIAutomation (root,
// focus, children, scripted sibling and parent links for duplicates and cycles), what each element
// answers, a virtual-clock cost per call, and which threads created and used the objects.
//
// CUIAutomation is registered under the class name "CUIAutomation" (set_com_class makes it
// unregistered, 0x80040154, or S_OK with no object). Every element object carries the scope
// "uia:<node id>", so a method fails on one element with
//   inject_com_failure(scoped_call("IUIAutomationElement::get_CurrentName", uia_scope(id)), E_FAIL)
// The walker's methods are scoped by the element they are asked about; pattern, range and range
// array objects by their element. Live objects are counted by live_com_resources() under
// "COM:IUIAutomation", "COM:IUIAutomationElement", "COM:IUIAutomationTreeWalker",
// "COM:IUIAutomationTextPattern", "COM:IUIAutomationValuePattern", "COM:IUIAutomationTextRange" and
// "COM:IUIAutomationTextRangeArray", with the BSTRs and SAFEARRAYs they hand out.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "winsim/control_com.h"
#include "winsim/uia.h"

namespace winsim {

using UiaNodeId = int;
inline constexpr UiaNodeId kUiaRoot = 0;  // the desktop, there after every reset

// How GetRuntimeId answers.
enum class RuntimeIdShape {
  I4,        // a one-dimensional VT_I4 array of the identifier
  Int,       // the same as VT_INT
  Null,      // S_OK with no array
  Bstr,      // a VT_BSTR array
  TwoDims,   // a two-dimensional VT_I4 array
  Empty,     // a VT_I4 array of no element
};

struct UiaText {
  std::u16string document;
  std::vector<std::u16string> visible;    // one range each
  std::vector<std::u16string> selection;  // one range each
};

struct UiaElementSpec {
  std::u16string name;
  CONTROLTYPEID control_type = UIA_PaneControlTypeId;  // any integer
  std::u16string automation_id;
  std::u16string help_text;
  int process_id = 0;
  std::optional<std::vector<int32_t>> runtime_id;  // absent: a unique one is given
  RuntimeIdShape runtime_id_shape = RuntimeIdShape::I4;
  std::optional<std::u16string> value;  // the Value pattern's current value, when it has one
  std::optional<UiaText> text;          // the Text pattern, when it has one
};

// Adds an element as the last child of `parent`; returns its id.
UiaNodeId uia_add(UiaNodeId parent, UiaElementSpec spec);
// Adds `count` plain panes named "<prefix><i>" below `parent`; returns the first id.
UiaNodeId uia_add_many(UiaNodeId parent, int count, const std::u16string& prefix);
// Changes an element's answers.
void uia_update(UiaNodeId id, const UiaElementSpec& spec);
UiaElementSpec uia_spec(UiaNodeId id);
// The element GetFocusedElement gives (nullopt: S_OK with no element). The root after a reset.
void uia_set_focus(std::optional<UiaNodeId> id);
// The sibling after `id`, instead of the next one in its parent's list (nullopt: none). Lets a tree
// repeat an element among its siblings or make a sibling chain that comes back.
void uia_set_next_sibling(UiaNodeId id, std::optional<UiaNodeId> next);
// The same for the sibling before `id` (GetPreviousSiblingElement), which otherwise is the one
// before it in its parent's list.
void uia_set_previous_sibling(UiaNodeId id, std::optional<UiaNodeId> previous);
// The parent GetParentElement gives for `id`, instead of the one it was added below (nullopt: none,
// as for the root). Only that answer changes: the element stays in its parent's list of children.
// Lets a parent chain loop or end short of the root.
void uia_set_parent(UiaNodeId id, std::optional<UiaNodeId> parent);
// The failure scope of an element's objects.
std::string uia_scope(UiaNodeId id);
// Each method call of a UI Automation object advances the virtual clock by this much (0 after reset).
void uia_set_call_cost_ms(uint64_t milliseconds);

// Threads that created or called UI Automation objects, with the apartment each was in at its
// first call. Calls per method are counted by call_count("IUIAutomationTreeWalker::GetNextSiblingElement").
std::map<DWORD, Apartment> uia_threads();
// Live UI Automation objects, BSTRs and SAFEARRAYs: 0 when the module released all it was given.
int64_t uia_live_resources();

}  // namespace winsim
