// Plain values of the UI Automation reads: the failure record every failed read gives, control
// types and their names, runtime identifiers, identity-key and text helpers. No COM here.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ui_auto {

// What a failed UI Automation read gives: the HRESULT (0 for a call that succeeded without an
// object or array) and the system's message for it, trailing line break trimmed, "" when none.
struct Failure {
  int32_t code = 0;
  std::string message;
};

// `Error { code: <signed decimal>, message: "<escaped>" }`: the form of the failure lines.
std::string format_failure(const Failure& failure);

// A read's value, or the failure record that took its place.
template <class T>
class UiResult {
 public:
  UiResult(T value) : value_(std::move(value)) {}  // NOLINT: a value converts implicitly
  UiResult(Failure failure) : failure_(std::move(failure)) {}  // NOLINT
  static UiResult fail(int32_t code, std::string message = {}) { return UiResult(Failure{code, std::move(message)}); }

  explicit operator bool() const { return value_.has_value(); }
  bool ok() const { return value_.has_value(); }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T&& operator*() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  // The value moved out, or nullopt after a failure.
  std::optional<T> take() { return std::move(value_); }
  const Failure& failure() const { return failure_; }

 private:
  std::optional<T> value_;
  Failure failure_;
};

// Control types: the read accepts exactly kFirstControlType..kLastControlType.
inline constexpr int32_t kFirstControlType = 50000;
inline constexpr int32_t kLastControlType = 50040;
inline constexpr int32_t kComboBoxControlType = 50003;
inline constexpr int32_t kEditControlType = 50004;
inline constexpr int32_t kTextControlType = 50020;
inline constexpr int32_t kGroupControlType = 50026;
inline constexpr int32_t kDocumentControlType = 50030;
inline constexpr int32_t kWindowControlType = 50032;

// Thrown by a control-type read that gets an identifier outside the accepted range: it ends the
// job in a fault (its join fails and the function resolves its fallback value). Everything the
// job holds is released by its owners as the fault unwinds.
class ControlTypeOutOfRange : public std::exception {
 public:
  explicit ControlTypeOutOfRange(int32_t id) : id_(id) {}
  const char* what() const noexcept override { return "control type identifier outside 50000..50040"; }
  int32_t id() const { return id_; }

 private:
  int32_t id_;
};

// The checked control type: `id` itself, or ControlTypeOutOfRange.
int32_t checked_control_type(int32_t id);

// The name of an accepted control type ("Edit", "Pane", ...); "" for any other identifier.
std::string_view control_type_name(int32_t id);

// ComboBox, Edit, Text and Document: the control types that count as an edit box.
bool is_edit_like_control_type(int32_t id);

// `type is: Some(<name>)` for a read control type, `type is: None` for a failed read.
std::string control_type_line(const std::optional<int32_t>& control_type);

// Leading and trailing Unicode White_Space removed.
std::string trimmed(std::string_view text);

// "[42, 7, -3]"; "[]" for an empty identifier.
std::string runtime_id_text(const std::vector<int32_t>& runtime_id);

// Texts of the Text pattern as one string: the trimmed non-empty pieces, the document's first and
// then each visible range's that differs byte for byte from every piece before it, joined by "\n".
std::string join_text_pieces(const std::optional<std::string>& document,
                             const std::vector<std::optional<std::string>>& visible);

}  // namespace ui_auto
