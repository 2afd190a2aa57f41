// UI Automation over a scriptable element tree: CUIAutomation, its control-view walker, elements,
// and the Value and Text patterns with their ranges. Each getter hands out a new object or BSTR that
// the caller owns, as the system's do.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "com_object.h"
#include "winsim/control.h"
#include "winsim/control_uia.h"
#include "winsim/uia.h"
#include "winsim/windows.h"

WINSIM_INTERFACE_ID(IUIAutomation, IID_IUIAutomation);
WINSIM_INTERFACE_ID(IUIAutomationElement, IID_IUIAutomationElement);
WINSIM_INTERFACE_ID(IUIAutomationTreeWalker, IID_IUIAutomationTreeWalker);
WINSIM_INTERFACE_ID(IUIAutomationValuePattern, IID_IUIAutomationValuePattern);
WINSIM_INTERFACE_ID(IUIAutomationTextPattern, IID_IUIAutomationTextPattern);
WINSIM_INTERFACE_ID(IUIAutomationTextRange, IID_IUIAutomationTextRange);
WINSIM_INTERFACE_ID(IUIAutomationTextRangeArray, IID_IUIAutomationTextRangeArray);

namespace {

using winsim::UiaElementSpec;
using winsim::UiaNodeId;

// A node's id is its index in UiaState::nodes. Nodes are appended and never removed singly, so an
// id stays good until clear() rebuilds the list.
struct Node {
  UiaElementSpec spec;
  UiaNodeId parent = -1;
  // Position in the parent's children, so a sibling step is one lookup instead of a search.
  // uia_add sets it, and it stays right because children are only ever appended.
  size_t index_in_parent = 0;
  std::vector<UiaNodeId> children;
  // Scripted links, answered instead of the tree's own (nullopt: none).
  bool next_overridden = false;
  // The flag and the value are separate because nullopt is itself an answer: with the flag set it
  // means the chain ends here, with the flag clear it means nothing was scripted.
  std::optional<UiaNodeId> next_override;
  bool previous_overridden = false;
  std::optional<UiaNodeId> previous_override;
  bool parent_overridden = false;
  std::optional<UiaNodeId> parent_override;
};

// Process-wide and never destroyed: module threads may still call in while the process exits.
struct UiaState {
  // Guards the fields below. It isn't recursive, so note_call, current_text and Element::snapshot,
  // which lock it themselves, must be called without it.
  std::mutex mutex;
  std::vector<Node> nodes;
  std::optional<UiaNodeId> focus;
  uint64_t call_cost_ms = 0;
  std::map<DWORD, winsim::Apartment> threads;

  // Leaves just the desktop root, at index 0 and with the focus. Ids handed out earlier no longer
  // stand for their old nodes. The caller holds the mutex, except during the first setup in
  // state().
  void clear() {
    nodes.clear();
    Node root;
    root.spec.name = u"Desktop";
    root.spec.runtime_id = std::vector<int32_t>{42, 0};
    nodes.push_back(std::move(root));
    focus = winsim::kUiaRoot;
    call_cost_ms = 0;
    threads.clear();
  }
};

UiaState& state() {
  static UiaState* s = [] {
    auto* fresh = new UiaState();
    fresh->clear();
    winsim::on_reset([fresh] {
      std::lock_guard lock(fresh->mutex);
      fresh->clear();
    });
    return fresh;
  }();
  return *s;
}

// Notes the calling thread and charges the call to the virtual clock.
void note_call() {
  auto& s = state();
  uint64_t cost = 0;
  {
    std::lock_guard lock(s.mutex);
    // emplace keeps the first entry, so a thread that later changes its apartment still shows the
    // model it had at its first call.
    s.threads.emplace(GetCurrentThreadId(), winsim::current_apartment().model);
    cost = s.call_cost_ms;
  }
  // Charged after the mutex is released, so whatever the clock does in response may use this
  // state. Without a virtual clock the cost has no effect.
  if (cost > 0 && winsim::virtual_clock()) winsim::advance_clock(cost);
}

// Rejects -1 as well as ids past the end, such as those kept across a reset. Call it with the
// mutex held, or the answer may be out of date when used.
bool valid(const UiaState& s, UiaNodeId id) { return id >= 0 && static_cast<size_t>(id) < s.nodes.size(); }

// The length is passed along, so embedded zeros survive. Empty text still gives a non-null BSTR,
// which lets callers read null as a failed allocation.
BSTR new_bstr(const std::u16string& text) {
  return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()));
}

// The prologue of a method of an element-bound object: counts the call, answers CO_E_NOTINITIALIZED
// or an injected failure scoped to `scope`.
#define UIA_PROLOGUE(call, scope)                                         \
  note_call();                                                            \
  if (auto uia_answer = winsim::com::method_prologue(call, scope)) return *uia_answer

// Holds its own copy of the text, so a later uia_update doesn't change a range already handed out.
// It keeps the scope of the element it came from.
class TextRange final : public winsim::com::Object<IUIAutomationTextRange> {
 public:
  TextRange(std::u16string text, std::string scope)
      : Object("IUIAutomationTextRange", std::move(scope)), text_(std::move(text)) {}

  // The null check and the clearing of the result come before UIA_PROLOGUE, because the macro can
  // return from the method: a failed call then leaves null instead of an old pointer. The other
  // getters keep this order.
  HRESULT STDMETHODCALLTYPE GetText(int max_length, BSTR* text) override {
    if (!text) return E_POINTER;
    *text = nullptr;
    UIA_PROLOGUE("IUIAutomationTextRange::GetText", scope());
    // -1 asks for the whole text and a lower number is refused. With "hello", 3 gives "hel", 0
    // gives an empty BSTR and 99 gives all five characters.
    if (max_length < -1) return E_INVALIDARG;
    size_t length = text_.size();
    if (max_length >= 0) length = std::min(length, static_cast<size_t>(max_length));
    *text = new_bstr(text_.substr(0, length));
    return *text ? S_OK : E_OUTOFMEMORY;
  }

 private:
  std::u16string text_;
};

class TextRangeArray final : public winsim::com::Object<IUIAutomationTextRangeArray> {
 public:
  TextRangeArray(std::vector<std::u16string> texts, std::string scope)
      : Object("IUIAutomationTextRangeArray", std::move(scope)), texts_(std::move(texts)) {}

  HRESULT STDMETHODCALLTYPE get_Length(int* length) override {
    if (!length) return E_POINTER;
    *length = 0;
    UIA_PROLOGUE("IUIAutomationTextRangeArray::get_Length", scope());
    *length = static_cast<int>(texts_.size());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetElement(int index, IUIAutomationTextRange** element) override {
    if (!element) return E_POINTER;
    *element = nullptr;
    UIA_PROLOGUE("IUIAutomationTextRangeArray::GetElement", scope());
    if (index < 0 || static_cast<size_t>(index) >= texts_.size()) return E_INVALIDARG;
    *element = new TextRange(texts_[static_cast<size_t>(index)], scope());
    return S_OK;
  }

 private:
  std::vector<std::u16string> texts_;
};

// Reads the element's current text pattern contents, or nullopt when it no longer has one.
std::optional<winsim::UiaText> current_text(UiaNodeId id) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (!valid(s, id)) return std::nullopt;
  return s.nodes[static_cast<size_t>(id)].spec.text;
}

// Remembers the element's id, not its text, so each call reads what the element holds at that
// moment. If the text has gone since the pattern was handed out, the calls still succeed, with an
// empty document or no ranges.
class TextPattern final : public winsim::com::Object<IUIAutomationTextPattern> {
 public:
  explicit TextPattern(UiaNodeId id) : Object("IUIAutomationTextPattern", winsim::uia_scope(id)), id_(id) {}

  HRESULT STDMETHODCALLTYPE GetSelection(IUIAutomationTextRangeArray** ranges) override {
    return range_array(ranges, "IUIAutomationTextPattern::GetSelection", &winsim::UiaText::selection);
  }
  HRESULT STDMETHODCALLTYPE GetVisibleRanges(IUIAutomationTextRangeArray** ranges) override {
    return range_array(ranges, "IUIAutomationTextPattern::GetVisibleRanges", &winsim::UiaText::visible);
  }
  HRESULT STDMETHODCALLTYPE get_DocumentRange(IUIAutomationTextRange** range) override {
    if (!range) return E_POINTER;
    *range = nullptr;
    UIA_PROLOGUE("IUIAutomationTextPattern::get_DocumentRange", scope());
    std::optional<winsim::UiaText> text = current_text(id_);
    *range = new TextRange(text ? text->document : std::u16string(), scope());
    return S_OK;
  }

 private:
  HRESULT range_array(IUIAutomationTextRangeArray** ranges, const char* call,
                      std::vector<std::u16string> winsim::UiaText::*which) {
    if (!ranges) return E_POINTER;
    *ranges = nullptr;
    UIA_PROLOGUE(call, scope());
    std::optional<winsim::UiaText> text = current_text(id_);
    *ranges = new TextRangeArray(text ? (*text).*which : std::vector<std::u16string>(), scope());
    return S_OK;
  }

  UiaNodeId id_;
};

class ValuePattern final : public winsim::com::Object<IUIAutomationValuePattern> {
 public:
  explicit ValuePattern(UiaNodeId id) : Object("IUIAutomationValuePattern", winsim::uia_scope(id)), id_(id) {}

  HRESULT STDMETHODCALLTYPE get_CurrentValue(BSTR* value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    UIA_PROLOGUE("IUIAutomationValuePattern::get_CurrentValue", scope());
    std::u16string text;
    {
      auto& s = state();
      std::lock_guard lock(s.mutex);
      // A value that was removed after the pattern was obtained reads as an empty string, not an
      // error. The text is copied under the mutex and the BSTR made after it is released.
      if (valid(s, id_) && s.nodes[static_cast<size_t>(id_)].spec.value) text = *s.nodes[static_cast<size_t>(id_)].spec.value;
    }
    *value = new_bstr(text);
    return *value ? S_OK : E_OUTOFMEMORY;
  }

 private:
  UiaNodeId id_;
};

// Stores just the id and looks up the rest when asked, so updates show through existing objects.
// Two Elements may stand for the same node, so pointers don't tell nodes apart.
class Element final : public winsim::com::Object<IUIAutomationElement> {
 public:
  explicit Element(UiaNodeId id) : Object("IUIAutomationElement", winsim::uia_scope(id)), id_(id) {}
  UiaNodeId id() const { return id_; }

  // The spec's shape decides what comes back: no array, one of another type or rank, an empty one,
  // or the plain vector of ids. Each of these returns S_OK unless allocation fails.
  HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** runtime_id) override {
    if (!runtime_id) return E_POINTER;
    *runtime_id = nullptr;
    UIA_PROLOGUE("IUIAutomationElement::GetRuntimeId", scope());
    const UiaElementSpec spec = snapshot();
    const std::vector<int32_t> ids = spec.runtime_id.value_or(std::vector<int32_t>());
    switch (spec.runtime_id_shape) {
      case winsim::RuntimeIdShape::Null:
        return S_OK;
      case winsim::RuntimeIdShape::Bstr: {
        SAFEARRAY* array = SafeArrayCreateVector(VT_BSTR, 0, 1);
        if (!array) return E_OUTOFMEMORY;
        *runtime_id = array;
        return S_OK;
      }
      case winsim::RuntimeIdShape::TwoDims: {
        // Ids {42, 7} give bounds of 2 by 1, both starting at 0. The ids themselves aren't stored
        // in the array.
        SAFEARRAYBOUND bounds[2] = {{static_cast<ULONG>(ids.size()), 0}, {1, 0}};
        SAFEARRAY* array = SafeArrayCreate(VT_I4, 2, bounds);
        if (!array) return E_OUTOFMEMORY;
        *runtime_id = array;
        return S_OK;
      }
      case winsim::RuntimeIdShape::Empty:
      case winsim::RuntimeIdShape::I4:
      case winsim::RuntimeIdShape::Int: {
        const bool empty = spec.runtime_id_shape == winsim::RuntimeIdShape::Empty;
        // VT_INT and VT_I4 elements are both 32 bits wide, so one loop fills either from an
        // int32_t.
        const VARTYPE vt = spec.runtime_id_shape == winsim::RuntimeIdShape::Int ? VT_INT : VT_I4;
        SAFEARRAY* array = SafeArrayCreateVector(vt, 0, empty ? 0 : static_cast<ULONG>(ids.size()));
        if (!array) return E_OUTOFMEMORY;
        // The index is a LONG because SafeArrayPutElement takes its address. For Empty the array
        // has no slots, so the loop is skipped even if the spec has ids.
        for (LONG i = 0; !empty && i < static_cast<LONG>(ids.size()); ++i) {
          int32_t v = ids[static_cast<size_t>(i)];
          SafeArrayPutElement(array, &i, &v);
        }
        *runtime_id = array;
        return S_OK;
      }
    }
    return E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE GetCurrentPattern(PATTERNID pattern, IUnknown** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    UIA_PROLOGUE("IUIAutomationElement::GetCurrentPattern", scope());
    const UiaElementSpec spec = snapshot();
    // A pattern is offered if the spec has its contents at this moment, even if they are empty
    // text. The cast picks the interface whose pointer is handed back as IUnknown.
    if (pattern == UIA_TextPatternId && spec.text) {
      *object = static_cast<IUIAutomationTextPattern*>(new TextPattern(id_));
    } else if (pattern == UIA_ValuePatternId && spec.value) {
      *object = static_cast<IUIAutomationValuePattern*>(new ValuePattern(id_));
    }
    return S_OK;  // S_OK with NULL: the element does not support the pattern
  }
  HRESULT STDMETHODCALLTYPE get_CurrentProcessId(int* value) override {
    if (!value) return E_POINTER;
    *value = 0;
    UIA_PROLOGUE("IUIAutomationElement::get_CurrentProcessId", scope());
    *value = snapshot().process_id;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CurrentControlType(CONTROLTYPEID* value) override {
    if (!value) return E_POINTER;
    *value = 0;
    UIA_PROLOGUE("IUIAutomationElement::get_CurrentControlType", scope());
    *value = snapshot().control_type;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CurrentName(BSTR* value) override {
    return text_property(value, "IUIAutomationElement::get_CurrentName", &UiaElementSpec::name);
  }
  HRESULT STDMETHODCALLTYPE get_CurrentAutomationId(BSTR* value) override {
    return text_property(value, "IUIAutomationElement::get_CurrentAutomationId", &UiaElementSpec::automation_id);
  }
  HRESULT STDMETHODCALLTYPE get_CurrentHelpText(BSTR* value) override {
    return text_property(value, "IUIAutomationElement::get_CurrentHelpText", &UiaElementSpec::help_text);
  }

 private:
  // Copies the whole spec under the mutex, so callers can read it without the lock and see one
  // consistent version. An id without a node gives a default spec.
  UiaElementSpec snapshot() const {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return valid(s, id_) ? s.nodes[static_cast<size_t>(id_)].spec : UiaElementSpec{};
  }
  HRESULT text_property(BSTR* value, const char* call, std::u16string UiaElementSpec::*field) {
    if (!value) return E_POINTER;
    *value = nullptr;
    UIA_PROLOGUE(call, scope());
    *value = new_bstr(snapshot().*field);
    return *value ? S_OK : E_OUTOFMEMORY;
  }

  UiaNodeId id_;
};

// The node of an element handed to the walker, or -1 for none or a foreign object.
UiaNodeId node_of(IUIAutomationElement* element) {
  if (!element) return -1;
  return static_cast<Element*>(element)->id();
}

class TreeWalker final : public winsim::com::Object<IUIAutomationTreeWalker> {
 public:
  TreeWalker() : Object("IUIAutomationTreeWalker") {}

  HRESULT STDMETHODCALLTYPE GetParentElement(IUIAutomationElement* element, IUIAutomationElement** parent) override {
    return step(element, parent, "IUIAutomationTreeWalker::GetParentElement",
                [](const UiaState& s, const Node& n) -> std::optional<UiaNodeId> {
                  (void)s;
                  // A scripted parent wins over the real one, and a scripted nullopt ends the
                  // chain even though n.parent is still set.
                  if (n.parent_overridden) return n.parent_override;
                  return n.parent >= 0 ? std::optional<UiaNodeId>(n.parent) : std::nullopt;
                });
  }
  HRESULT STDMETHODCALLTYPE GetFirstChildElement(IUIAutomationElement* element, IUIAutomationElement** first) override {
    return step(element, first, "IUIAutomationTreeWalker::GetFirstChildElement", [](const UiaState& s, const Node& n) {
      (void)s;
      return n.children.empty() ? std::nullopt : std::optional<UiaNodeId>(n.children.front());
    });
  }
  HRESULT STDMETHODCALLTYPE GetLastChildElement(IUIAutomationElement* element, IUIAutomationElement** last) override {
    return step(element, last, "IUIAutomationTreeWalker::GetLastChildElement", [](const UiaState& s, const Node& n) {
      (void)s;
      return n.children.empty() ? std::nullopt : std::optional<UiaNodeId>(n.children.back());
    });
  }
  HRESULT STDMETHODCALLTYPE GetNextSiblingElement(IUIAutomationElement* element, IUIAutomationElement** next) override {
    return step(element, next, "IUIAutomationTreeWalker::GetNextSiblingElement",
                [](const UiaState& s, const Node& n) -> std::optional<UiaNodeId> {
                  // A scripted link is followed in this direction alone: pointing A's next at C
                  // leaves C's previous as it was, and links may form a loop.
                  if (n.next_overridden) return n.next_override;
                  if (n.parent < 0) return std::nullopt;
                  const std::vector<UiaNodeId>& siblings = s.nodes[static_cast<size_t>(n.parent)].children;
                  if (n.index_in_parent + 1 >= siblings.size()) return std::nullopt;
                  return siblings[n.index_in_parent + 1];
                });
  }
  HRESULT STDMETHODCALLTYPE GetPreviousSiblingElement(IUIAutomationElement* element,
                                                      IUIAutomationElement** previous) override {
    return step(element, previous, "IUIAutomationTreeWalker::GetPreviousSiblingElement",
                [](const UiaState& s, const Node& n) -> std::optional<UiaNodeId> {
                  if (n.previous_overridden) return n.previous_override;
                  // Index 0 is caught before the subtraction, which would wrap around in size_t.
                  if (n.parent < 0 || n.index_in_parent == 0) return std::nullopt;
                  return s.nodes[static_cast<size_t>(n.parent)].children[n.index_in_parent - 1];
                });
  }

 private:
  // Scoped by the element asked about. No such element: S_OK with NULL, as the system answers at
  // the end of a chain.
  template <class Step>
  HRESULT step(IUIAutomationElement* element, IUIAutomationElement** out, const char* call, Step&& next) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // A null element is refused before the prologue, so it neither costs clock time nor notes the
    // thread.
    if (!element) return E_POINTER;
    const UiaNodeId from = node_of(element);
    UIA_PROLOGUE(call, winsim::uia_scope(from));
    std::optional<UiaNodeId> found;
    {
      auto& s = state();
      std::lock_guard lock(s.mutex);
      // The rule runs with the mutex held, so it must not call anything that locks the state. An
      // id without a node gives no result, hence S_OK with NULL.
      if (valid(s, from)) found = next(s, s.nodes[static_cast<size_t>(from)]);
    }
    if (found) *out = new Element(*found);
    return S_OK;
  }
};

class Automation final : public winsim::com::Object<IUIAutomation> {
 public:
  // Creation counts as a call too: it notes the thread and costs clock time, even if the interface
  // query then fails.
  Automation() : Object("IUIAutomation") { note_call(); }

  HRESULT STDMETHODCALLTYPE GetRootElement(IUIAutomationElement** root) override {
    if (!root) return E_POINTER;
    *root = nullptr;
    UIA_PROLOGUE("IUIAutomation::GetRootElement", scope());
    *root = new Element(winsim::kUiaRoot);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFocusedElement(IUIAutomationElement** element) override {
    if (!element) return E_POINTER;
    *element = nullptr;
    UIA_PROLOGUE("IUIAutomation::GetFocusedElement", scope());
    std::optional<UiaNodeId> focus;
    {
      auto& s = state();
      std::lock_guard lock(s.mutex);
      focus = s.focus;
    }
    if (focus) *element = new Element(*focus);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ControlViewWalker(IUIAutomationTreeWalker** walker) override {
    if (!walker) return E_POINTER;
    *walker = nullptr;
    UIA_PROLOGUE("IUIAutomation::get_ControlViewWalker", scope());
    *walker = new TreeWalker();
    return S_OK;
  }
};

// Runs during static initialisation to register the factory; the constant exists to trigger that,
// and its value isn't read.
[[maybe_unused]] const bool registered = [] {
  winsim::register_com_class(CLSID_CUIAutomation, "CUIAutomation", [](REFIID riid, void** out) -> HRESULT {
    auto* automation = new Automation();
    const HRESULT hr = automation->first_interface(riid, out);
    // Gives up the creation reference. If first_interface succeeded, the caller's reference keeps
    // the object alive; if not, the object goes away here.
    automation->Release();
    return hr;
  });
  return true;
}();

}  // namespace

namespace winsim {

UiaNodeId uia_add(UiaNodeId parent, UiaElementSpec spec) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  // The id is the index the node will get from the push_back below, so both must happen under the
  // same lock. After a reset the first node added gets id 1 and, by default, runtime id {42, 1}.
  const auto id = static_cast<UiaNodeId>(s.nodes.size());
  if (!spec.runtime_id) spec.runtime_id = std::vector<int32_t>{42, id};
  Node node;
  node.spec = std::move(spec);
  // An unknown parent, such as -1, falls back to the root, so the new node is still reachable.
  node.parent = valid(s, parent) ? parent : kUiaRoot;
  node.index_in_parent = s.nodes[static_cast<size_t>(node.parent)].children.size();
  s.nodes[static_cast<size_t>(node.parent)].children.push_back(id);
  s.nodes.push_back(std::move(node));
  return id;
}

// With prefix "row" and a count of 3 it adds row0, row1 and row2 and returns the id of row0; a
// count of 0 or less adds nothing and returns -1. The lock is taken per node, so another thread's
// nodes may land in between.
UiaNodeId uia_add_many(UiaNodeId parent, int count, const std::u16string& prefix) {
  UiaNodeId first = -1;
  for (int i = 0; i < count; ++i) {
    std::u16string name = prefix;
    for (char c : std::to_string(i)) name.push_back(static_cast<char16_t>(c));
    UiaElementSpec spec;
    spec.name = std::move(name);
    const UiaNodeId id = uia_add(parent, std::move(spec));
    if (i == 0) first = id;
  }
  return first;
}

// Replaces the whole spec rather than merging: a field left at its default overwrites the old
// value. The runtime id is the exception and survives when the new spec has none. Links and
// children aren't touched.
void uia_update(UiaNodeId id, const UiaElementSpec& spec) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (!valid(s, id)) return;
  UiaElementSpec& target = s.nodes[static_cast<size_t>(id)].spec;
  const std::optional<std::vector<int32_t>> kept = target.runtime_id;
  target = spec;
  if (!target.runtime_id) target.runtime_id = kept;
}

UiaElementSpec uia_spec(UiaNodeId id) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return valid(s, id) ? s.nodes[static_cast<size_t>(id)].spec : UiaElementSpec{};
}

void uia_set_focus(std::optional<UiaNodeId> id) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.focus = id;
}

// Scripts the walker's answer without moving the node: passing nullopt makes it look like the last
// sibling. The override stays until a reset, though a later call can change its target.
void uia_set_next_sibling(UiaNodeId id, std::optional<UiaNodeId> next) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (!valid(s, id)) return;
  s.nodes[static_cast<size_t>(id)].next_overridden = true;
  s.nodes[static_cast<size_t>(id)].next_override = next;
}

void uia_set_previous_sibling(UiaNodeId id, std::optional<UiaNodeId> previous) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (!valid(s, id)) return;
  s.nodes[static_cast<size_t>(id)].previous_overridden = true;
  s.nodes[static_cast<size_t>(id)].previous_override = previous;
}

// Changes GetParentElement's answer alone. Sibling steps still go through the real parent.
void uia_set_parent(UiaNodeId id, std::optional<UiaNodeId> parent) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (!valid(s, id)) return;
  s.nodes[static_cast<size_t>(id)].parent_overridden = true;
  s.nodes[static_cast<size_t>(id)].parent_override = parent;
}

// Elements, their patterns and ranges all carry this string, so a failure scoped to "uia:3" can
// meet calls on each of them, and walker steps that start from element 3.
std::string uia_scope(UiaNodeId id) { return "uia:" + std::to_string(id); }

void uia_set_call_cost_ms(uint64_t milliseconds) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.call_cost_ms = milliseconds;
}

std::map<DWORD, Apartment> uia_threads() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  return s.threads;
}

// Picks out UI Automation objects by the prefix of their kind. BSTR and SAFEARRAY are counted
// whole, because those kinds don't say who allocated them.
int64_t uia_live_resources() {
  int64_t total = 0;
  for (const auto& [kind, count] : live_com_resources()) {
    if (kind.rfind("COM:IUIAutomation", 0) == 0 || kind == "BSTR" || kind == "SAFEARRAY") total += count;
  }
  return total;
}

}  // namespace winsim
