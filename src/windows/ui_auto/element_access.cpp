#include "windows/ui_auto/element_access.h"

#include <cstdio>
#include <utility>

#include "platform/utf16.h"

namespace ui_auto {

namespace {

// Frees a BSTR the callee handed out.
class OwnedBstr {
 public:
  OwnedBstr() = default;
  OwnedBstr(const OwnedBstr&) = delete;
  OwnedBstr& operator=(const OwnedBstr&) = delete;
  ~OwnedBstr() {
    if (text_) SysFreeString(text_);
  }
  BSTR* put() { return &text_; }
  std::string utf8() const {
    if (!text_) return {};
    return platform::utf16_to_utf8(platform::wide_view(text_, SysStringLen(text_)));
  }

 private:
  BSTR text_ = nullptr;
};

// Destroys a SAFEARRAY the callee handed out.
class OwnedSafeArray {
 public:
  OwnedSafeArray() = default;
  OwnedSafeArray(const OwnedSafeArray&) = delete;
  OwnedSafeArray& operator=(const OwnedSafeArray&) = delete;
  ~OwnedSafeArray() {
    if (array_) SafeArrayDestroy(array_);
  }
  SAFEARRAY** put() { return &array_; }
  SAFEARRAY* get() const { return array_; }

 private:
  SAFEARRAY* array_ = nullptr;
};

template <class Call>
UiResult<std::string> read_bstr(Call&& call) {
  OwnedBstr text;
  const HRESULT hr = call(text.put());
  if (FAILED(hr)) return failure_record(hr);
  return text.utf8();
}

// An interface handed back through `call`, or the failure; S_OK with NULL is a failure of code 0.
template <class T, class Call>
UiResult<platform::ComRef<T>> read_object(Call&& call) {
  platform::ComRef<T> object;
  const HRESULT hr = call(object.put());
  if (FAILED(hr) || !object) return failure_record(hr);
  return object;
}

// GetCurrentPattern, then QueryInterface for the pattern's interface.
template <class T>
UiResult<platform::ComRef<T>> element_pattern(IUIAutomationElement* element, PATTERNID id, REFIID iid) {
  platform::ComRef<IUnknown> unknown;
  HRESULT hr = element->GetCurrentPattern(id, unknown.put());
  if (FAILED(hr) || !unknown) return failure_record(hr);
  platform::ComRef<T> pattern;
  hr = unknown->QueryInterface(iid, pattern.put_void());
  if (FAILED(hr) || !pattern) return failure_record(hr);
  return pattern;
}

}  // namespace

Failure failure_record(HRESULT hr) {
  if (!FAILED(hr)) return Failure{0, ""};
  platform::discard_error_info();
  WCHAR* buffer = nullptr;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  const DWORD length =
      FormatMessageW(flags, nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
  std::string message;
  if (length != 0 && buffer) message = platform::utf16_to_utf8(platform::wide_view(buffer, length));
  if (buffer) LocalFree(buffer);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  return Failure{static_cast<int32_t>(hr), std::move(message)};
}

UiResult<UiAutomation> UiAutomation::create() {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  if (FAILED(hr)) return failure_record(hr);
  platform::ComRef<IUIAutomation> automation;
  hr = CoCreateInstance(CLSID_CUIAutomation, nullptr, CLSCTX_ALL, IID_IUIAutomation, automation.put_void());
  if (FAILED(hr) || !automation) return failure_record(hr);
  return UiAutomation(std::move(automation));
}

UiResult<Element> UiAutomation::root_element() const {
  return read_object<IUIAutomationElement>([&](IUIAutomationElement** out) { return automation_->GetRootElement(out); });
}

UiResult<Element> UiAutomation::focused_element() const {
  return read_object<IUIAutomationElement>(
      [&](IUIAutomationElement** out) { return automation_->GetFocusedElement(out); });
}

UiResult<Walker> UiAutomation::control_view_walker() const {
  return read_object<IUIAutomationTreeWalker>(
      [&](IUIAutomationTreeWalker** out) { return automation_->get_ControlViewWalker(out); });
}

std::string create_failure_line(const Failure& failure) {
  return "Failed to create UIAutomation: " + format_failure(failure);
}

void write_stderr_line(const std::string& line) {
  const std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

UiResult<Element> element_parent(IUIAutomationTreeWalker* walker, IUIAutomationElement* element) {
  return read_object<IUIAutomationElement>(
      [&](IUIAutomationElement** out) { return walker->GetParentElement(element, out); });
}

UiResult<Element> element_first_child(IUIAutomationTreeWalker* walker, IUIAutomationElement* element) {
  return read_object<IUIAutomationElement>(
      [&](IUIAutomationElement** out) { return walker->GetFirstChildElement(element, out); });
}

UiResult<Element> element_last_child(IUIAutomationTreeWalker* walker, IUIAutomationElement* element) {
  return read_object<IUIAutomationElement>(
      [&](IUIAutomationElement** out) { return walker->GetLastChildElement(element, out); });
}

UiResult<Element> element_next_sibling(IUIAutomationTreeWalker* walker, IUIAutomationElement* element) {
  return read_object<IUIAutomationElement>(
      [&](IUIAutomationElement** out) { return walker->GetNextSiblingElement(element, out); });
}

UiResult<Element> element_previous_sibling(IUIAutomationTreeWalker* walker, IUIAutomationElement* element) {
  return read_object<IUIAutomationElement>(
      [&](IUIAutomationElement** out) { return walker->GetPreviousSiblingElement(element, out); });
}

UiResult<std::string> element_name(IUIAutomationElement* element) {
  return read_bstr([&](BSTR* out) { return element->get_CurrentName(out); });
}

UiResult<std::string> element_automation_id(IUIAutomationElement* element) {
  return read_bstr([&](BSTR* out) { return element->get_CurrentAutomationId(out); });
}

UiResult<std::string> element_help_text(IUIAutomationElement* element) {
  return read_bstr([&](BSTR* out) { return element->get_CurrentHelpText(out); });
}

UiResult<int32_t> element_process_id(IUIAutomationElement* element) {
  int id = 0;
  const HRESULT hr = element->get_CurrentProcessId(&id);
  if (FAILED(hr)) return failure_record(hr);
  return static_cast<int32_t>(id);
}

UiResult<int32_t> element_control_type(IUIAutomationElement* element) {
  CONTROLTYPEID id = 0;
  const HRESULT hr = element->get_CurrentControlType(&id);
  if (FAILED(hr)) return failure_record(hr);
  return checked_control_type(static_cast<int32_t>(id));
}

UiResult<std::vector<int32_t>> element_runtime_id(IUIAutomationElement* element) {
  OwnedSafeArray array;
  HRESULT hr = element->GetRuntimeId(array.put());
  if (FAILED(hr) || !array.get()) return failure_record(hr);
  VARTYPE vt = VT_EMPTY;
  hr = SafeArrayGetVartype(array.get(), &vt);
  if (FAILED(hr)) return failure_record(hr);
  if ((vt != VT_I4 && vt != VT_INT) || SafeArrayGetDim(array.get()) != 1) return failure_record(DISP_E_BADVARTYPE);
  LONG lower = 0;
  LONG upper = -1;
  if (FAILED(hr = SafeArrayGetLBound(array.get(), 1, &lower))) return failure_record(hr);
  if (FAILED(hr = SafeArrayGetUBound(array.get(), 1, &upper))) return failure_record(hr);
  std::vector<int32_t> ids;
  for (LONG i = lower; i <= upper; ++i) {
    int32_t value = 0;
    if (FAILED(hr = SafeArrayGetElement(array.get(), &i, &value))) return failure_record(hr);
    ids.push_back(value);
  }
  return ids;
}

UiResult<TextPattern> element_text_pattern(IUIAutomationElement* element) {
  return element_pattern<IUIAutomationTextPattern>(element, UIA_TextPatternId, platform::kIidTextPattern);
}

UiResult<ValuePattern> element_value_pattern(IUIAutomationElement* element) {
  return element_pattern<IUIAutomationValuePattern>(element, UIA_ValuePatternId, IID_IUIAutomationValuePattern);
}

UiResult<TextRange> text_pattern_document_range(IUIAutomationTextPattern* pattern) {
  return read_object<IUIAutomationTextRange>(
      [&](IUIAutomationTextRange** out) { return pattern->get_DocumentRange(out); });
}

UiResult<TextRangeArray> text_pattern_visible_ranges(IUIAutomationTextPattern* pattern) {
  return read_object<IUIAutomationTextRangeArray>(
      [&](IUIAutomationTextRangeArray** out) { return pattern->GetVisibleRanges(out); });
}

UiResult<TextRangeArray> text_pattern_selection(IUIAutomationTextPattern* pattern) {
  return read_object<IUIAutomationTextRangeArray>(
      [&](IUIAutomationTextRangeArray** out) { return pattern->GetSelection(out); });
}

UiResult<std::vector<TextRange>> com_array_to_vec(IUIAutomationTextRangeArray* ranges) {
  int length = 0;
  HRESULT hr = ranges->get_Length(&length);
  if (FAILED(hr)) return failure_record(hr);
  std::vector<TextRange> out;
  for (int i = 0; i < length; ++i) {
    UiResult<TextRange> range = read_object<IUIAutomationTextRange>(
        [&](IUIAutomationTextRange** slot) { return ranges->GetElement(i, slot); });
    if (!range) return range.failure();
    out.push_back(std::move(*range));
  }
  return out;
}

UiResult<std::string> text_range_get_text(IUIAutomationTextRange* range, int32_t max_length) {
  return read_bstr([&](BSTR* out) { return range->GetText(max_length, out); });
}

UiResult<std::string> value_pattern_current_value(IUIAutomationValuePattern* pattern) {
  return read_bstr([&](BSTR* out) { return pattern->get_CurrentValue(out); });
}

UiResult<PatternTexts> WalkerSource::text_pattern_texts(const Element& e, int32_t max_length, bool visible_ranges) {
  UiResult<TextPattern> pattern = element_text_pattern(e.get());
  if (!pattern) return pattern.failure();
  PatternTexts texts;
  if (UiResult<TextRange> document = text_pattern_document_range(pattern->get())) {
    texts.document = text_range_get_text(document->get(), max_length);
  }
  if (visible_ranges) {
    if (UiResult<TextRangeArray> array = text_pattern_visible_ranges(pattern->get())) {
      if (UiResult<std::vector<TextRange>> ranges = com_array_to_vec(array->get())) {
        for (TextRange& range : *ranges) {
          texts.visible.push_back(text_range_get_text(range.get(), max_length));
          range.reset();
        }
      }
    }
  }
  return texts;
}

UiResult<std::string> WalkerSource::value_pattern_value(const Element& e) {
  UiResult<ValuePattern> pattern = element_value_pattern(e.get());
  if (!pattern) return pattern.failure();
  return value_pattern_current_value(pattern->get());
}

std::optional<UiAutomation> automation_or_report() {
  UiResult<UiAutomation> automation = UiAutomation::create();
  if (!automation) {
    write_stderr_line(create_failure_line(automation.failure()));
    return std::nullopt;
  }
  return automation.take();
}

std::chrono::nanoseconds performance_counter_now() {
  LARGE_INTEGER frequency;
  LARGE_INTEGER count;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&count);
  const int64_t per_second = frequency.QuadPart > 0 ? frequency.QuadPart : 1;
  const int64_t seconds = count.QuadPart / per_second;
  const int64_t rest = count.QuadPart % per_second;
  return std::chrono::seconds(seconds) + std::chrono::nanoseconds(rest * 1'000'000'000 / per_second);
}

}  // namespace ui_auto
