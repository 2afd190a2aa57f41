// UI Automation element access: the thin routines every UI Automation job goes through.
//
// Rules the callers rely on:
// - One UiAutomation per job, created and used on the job's own blocking-pool thread only; nothing
//   here is shared, cached or handed to another thread. create_ui_automation() puts the thread in
//   the multithreaded apartment and never uninitialises COM (a later job on the thread gets S_FALSE).
// - Every object handed out (element, walker, pattern, range, range array) is a ComRef: its one
//   owner releases it. BSTRs and SAFEARRAYs are freed inside the routine that reads them.
// - A failed read gives a Failure (the HRESULT, and the system's message for it); a call that
//   succeeds without an object or array gives code 0. Reads never throw, except the control-type
//   read, which throws ControlTypeOutOfRange for an identifier outside 50000..50040 (the job's fault).
// - Texts are UTF-8; an unpaired surrogate becomes U+FFFD. Nothing is trimmed here.
// - All parent, child and sibling steps go through the control-view walker.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/uia.h"
#include "windows/ui_auto/tree_walk.h"
#include "windows/ui_auto/ui_values.h"

namespace ui_auto {

using Element = platform::ComRef<IUIAutomationElement>;
using Walker = platform::ComRef<IUIAutomationTreeWalker>;
using TextPattern = platform::ComRef<IUIAutomationTextPattern>;
using ValuePattern = platform::ComRef<IUIAutomationValuePattern>;
using TextRange = platform::ComRef<IUIAutomationTextRange>;
using TextRangeArray = platform::ComRef<IUIAutomationTextRangeArray>;

// The failure record of a call that returned `hr` (a success code becomes code 0): the code and the
// system's message for it with its trailing line break trimmed ("" when the system has none). Drops
// any error information the failed call left on the thread.
Failure failure_record(HRESULT hr);

// The job's automation object.
class UiAutomation {
 public:
  // create_ui_automation: CoInitializeEx(COINIT_MULTITHREADED) (S_FALSE goes on; any failure,
  // RPC_E_CHANGED_MODE included, is the failure), then CoCreateInstance(CLSID_CUIAutomation,
  // CLSCTX_ALL, IID_IUIAutomation).
  static UiResult<UiAutomation> create();

  UiResult<Element> root_element() const;
  UiResult<Element> focused_element() const;
  UiResult<Walker> control_view_walker() const;

 private:
  explicit UiAutomation(platform::ComRef<IUIAutomation> automation) : automation_(std::move(automation)) {}
  platform::ComRef<IUIAutomation> automation_;
};

// "Failed to create UIAutomation: <failure record>": the line a job writes when create() fails.
std::string create_failure_line(const Failure& failure);
// Writes one line to standard error.
void write_stderr_line(const std::string& line);
// The job's automation object, or nullopt after writing the creation failure's line.
std::optional<UiAutomation> automation_or_report();

// The monotonic performance counter, in nanoseconds: the clock of the bounded walks.
std::chrono::nanoseconds performance_counter_now();

// The control-view walker's steps. The root has no parent; the last sibling no next one, the first
// no previous one.
UiResult<Element> element_parent(IUIAutomationTreeWalker* walker, IUIAutomationElement* element);
UiResult<Element> element_first_child(IUIAutomationTreeWalker* walker, IUIAutomationElement* element);
UiResult<Element> element_last_child(IUIAutomationTreeWalker* walker, IUIAutomationElement* element);
UiResult<Element> element_next_sibling(IUIAutomationTreeWalker* walker, IUIAutomationElement* element);
UiResult<Element> element_previous_sibling(IUIAutomationTreeWalker* walker, IUIAutomationElement* element);

// Current property values (no cache).
UiResult<std::string> element_name(IUIAutomationElement* element);
UiResult<std::string> element_automation_id(IUIAutomationElement* element);
UiResult<std::string> element_help_text(IUIAutomationElement* element);
UiResult<int32_t> element_process_id(IUIAutomationElement* element);
// Throws ControlTypeOutOfRange for an identifier outside 50000..50040.
UiResult<int32_t> element_control_type(IUIAutomationElement* element);
// A one-dimensional VT_I4 or VT_INT array read from its lower to its upper bound; any other shape
// is a failure.
UiResult<std::vector<int32_t>> element_runtime_id(IUIAutomationElement* element);

// Patterns: an element without the pattern gives code 0.
UiResult<TextPattern> element_text_pattern(IUIAutomationElement* element);
UiResult<ValuePattern> element_value_pattern(IUIAutomationElement* element);
UiResult<TextRange> text_pattern_document_range(IUIAutomationTextPattern* pattern);
UiResult<TextRangeArray> text_pattern_visible_ranges(IUIAutomationTextPattern* pattern);
UiResult<TextRangeArray> text_pattern_selection(IUIAutomationTextPattern* pattern);
// The ranges in array order; on a failure the ranges already taken are released.
UiResult<std::vector<TextRange>> com_array_to_vec(IUIAutomationTextRangeArray* ranges);
// `max_length` goes to GetText unchanged: -1 for the whole range, else at most that many units.
UiResult<std::string> text_range_get_text(IUIAutomationTextRange* range, int32_t max_length);
UiResult<std::string> value_pattern_current_value(IUIAutomationValuePattern* pattern);

// The element source of the walks in tree_walk.h over one control-view walker.
class WalkerSource {
 public:
  using Element = ui_auto::Element;
  explicit WalkerSource(IUIAutomationTreeWalker* walker) : walker_(walker) {}

  UiResult<Element> first_child(const Element& e) { return element_first_child(walker_, e.get()); }
  UiResult<Element> next_sibling(const Element& e) { return element_next_sibling(walker_, e.get()); }
  UiResult<Element> parent(const Element& e) { return element_parent(walker_, e.get()); }
  UiResult<int32_t> control_type(const Element& e) { return element_control_type(e.get()); }
  UiResult<std::vector<int32_t>> runtime_id(const Element& e) { return element_runtime_id(e.get()); }
  UiResult<std::string> name(const Element& e) { return element_name(e.get()); }
  UiResult<std::string> automation_id(const Element& e) { return element_automation_id(e.get()); }
  // The document range's text and, with `visible_ranges`, each visible range's; every range and
  // the pattern are released before it returns.
  UiResult<PatternTexts> text_pattern_texts(const Element& e, int32_t max_length, bool visible_ranges);
  UiResult<std::string> value_pattern_value(const Element& e);

 private:
  IUIAutomationTreeWalker* walker_;
};

}  // namespace ui_auto
