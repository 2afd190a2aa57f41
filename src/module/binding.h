// The call conventions every JavaScript entry point of the module follows: reading arguments,
// converting values both ways, building result objects, and turning failures into thrown errors.
// Everything here runs on the JavaScript thread of the calling environment.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace binding {

// The status names of Node-API's napi_status values 0 to 22; any other value is "Unknown".
const char* status_name(int status);
// A raw status outside 0..22 counts as "Unknown" (kept as this value).
constexpr int kUnknownStatus = -1;
int normalize_status(int status);

// The native form of every failure that reaches JavaScript. `exception`, when set, is a JavaScript
// exception captured on the JavaScript thread; it is thrown or rejected as it is.
struct BindingError {
  int status = napi_generic_failure;
  std::string message;
  napi_value exception = nullptr;
};

BindingError new_error(int status, std::string message);
inline BindingError generic_failure(std::string message) { return new_error(napi_generic_failure, std::move(message)); }

// A value or a BindingError.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(BindingError error) : v_(std::in_place_index<1>, std::move(error)) {}
  bool ok() const { return v_.index() == 0; }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  BindingError& error() { return std::get<1>(v_); }
  const BindingError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, BindingError> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(BindingError error) : error_(std::move(error)) {}
  bool ok() const { return !error_.has_value(); }
  BindingError& error() { return *error_; }
  const BindingError& error() const { return *error_; }

 private:
  std::optional<BindingError> error_;
};

// Unwraps a Result inside a function that itself returns a Result: on failure the error is returned.
#define BINDING_CONCAT_(a, b) a##b
#define BINDING_CONCAT(a, b) BINDING_CONCAT_(a, b)
#define BINDING_TRY(decl, expr) BINDING_TRY_IMPL(decl, expr, BINDING_CONCAT(binding_try_, __LINE__))
#define BINDING_TRY_IMPL(decl, expr, tmp) \
  auto tmp = (expr);                      \
  if (!tmp.ok()) return std::move(tmp.error()); \
  decl = std::move(tmp.value())
#define BINDING_CHECK(expr)                                          \
  do {                                                               \
    auto binding_check_result = (expr);                              \
    if (!binding_check_result.ok()) return std::move(binding_check_result.error()); \
  } while (0)

// Writes the message to standard error and ends the process: for broken invariants inside a
// Node-API callback, a hook procedure or a COM callback.
[[noreturn]] void fatal(const std::string& message);

// ---- Reading a call -------------------------------------------------------------------------------

struct CallInfo {
  napi_value self = nullptr;
  napi_value args[2] = {nullptr, nullptr};
};

// Reads `this` and exactly `count` (0, 1 or 2) arguments; missing ones read as undefined.
Result<CallInfo> read_js_call_info(napi_env env, napi_callback_info info, size_t count);

// ---- Conversions from JavaScript ----------------------------------------------------------------

const char* value_type_name(napi_valuetype type);

Result<uint32_t> js_value_to_u32(napi_env env, napi_value value);
Result<int32_t> js_value_to_i32(napi_env env, napi_value value);
Result<double> js_value_to_f64(napi_env env, napi_value value);
Result<uint16_t> js_value_to_u16(napi_env env, napi_value value);
Result<bool> js_value_to_bool(napi_env env, napi_value value);
Result<std::string> js_value_to_string(napi_env env, napi_value value);
Result<std::optional<std::string>> js_value_to_optional_string(napi_env env, napi_value value);

// Arrays. The length is the caller's to choose (a sparse `new Array(2 ** 32 - 1)` holds no element
// at all), so it sizes nothing: the elements are read by index from 0 upwards and converted one by
// one, and the first that fails ends the conversion (a hole reads as undefined).
// The array's length; "InvalidArg" with "Given napi value is not an array" for anything else.
Result<uint32_t> js_array_length(napi_env env, napi_value value);
Result<napi_value> js_array_element(napi_env env, napi_value array, uint32_t index);
// Each element through convert(env, element) -> Result<T>, in order.
template <class T, class Convert>
Result<std::vector<T>> js_array_to_vec(napi_env env, napi_value value, Convert&& convert) {
  BINDING_TRY(const uint32_t length, js_array_length(env, value));
  std::vector<T> out;
  for (uint32_t i = 0; i < length; ++i) {
    BINDING_TRY(napi_value element, js_array_element(env, value, i));
    BINDING_TRY(T item, convert(env, element));
    out.push_back(std::move(item));
  }
  return out;
}
Result<std::vector<std::string>> js_array_to_string_vec(napi_env env, napi_value value);

// Whether an optional argument (an options object) is absent as a whole: undefined or null.
Result<bool> is_nullish(napi_env env, napi_value value);

// Option objects: the property's value, or nullopt when it is undefined (null is present).
Result<std::optional<napi_value>> get_optional_property(napi_env env, napi_value object, const char* field);
Result<std::optional<uint32_t>> optional_u32_field(napi_env env, napi_value object, const char* field);
Result<std::optional<uint16_t>> optional_u16_field(napi_env env, napi_value object, const char* field);
Result<std::optional<bool>> optional_bool_field(napi_env env, napi_value object, const char* field);
Result<std::optional<double>> optional_f64_field(napi_env env, napi_value object, const char* field);
Result<std::optional<std::string>> optional_string_field(napi_env env, napi_value object, const char* field);

// Appends " on <type_name>.<field>" to a failed field conversion's message.
template <class T>
Result<T> on_field(Result<T> result, const char* type_name, const char* field) {
  if (!result.ok()) result.error().message += std::string(" on ") + type_name + "." + field;
  return result;
}

// ---- Results to JavaScript ----------------------------------------------------------------------

Result<napi_value> undefined_js_value(napi_env env);
Result<napi_value> null_js_value(napi_env env);
Result<napi_value> bool_to_js_value(napi_env env, bool value);
Result<napi_value> u32_to_js_value(napi_env env, uint32_t value);
Result<napi_value> u16_to_js_value(napi_env env, uint16_t value);
Result<napi_value> i32_to_js_value(napi_env env, int32_t value);
Result<napi_value> i64_to_js_value(napi_env env, int64_t value);
Result<napi_value> f64_to_js_value(napi_env env, double value);
Result<napi_value> str_to_js_value(napi_env env, std::string_view value);
Result<napi_value> optional_string_to_js_value(napi_env env, const std::optional<std::string>& value);
Result<napi_value> create_js_array(napi_env env, size_t length);
Result<void> set_element(napi_env env, napi_value array, uint32_t index, napi_value value);
// Converts each element with `convert` (returning Result<napi_value>) into a new array.
template <class T, class F>
Result<napi_value> vec_to_js_array(napi_env env, const std::vector<T>& items, F&& convert) {
  BINDING_TRY(napi_value array, create_js_array(env, items.size()));
  for (size_t i = 0; i < items.size(); ++i) {
    BINDING_TRY(napi_value item, convert(env, items[i]));
    BINDING_CHECK(set_element(env, array, static_cast<uint32_t>(i), item));
  }
  return array;
}

struct Property {
  const char* name;
  napi_value value;
};
// A new object whose properties are defined at once, in order, writable, enumerable, configurable.
Result<napi_value> create_js_object_with_properties(napi_env env, const std::vector<Property>& properties);
// An ordinary assignment object[field] = value.
Result<void> set_property(napi_env env, napi_value object, const char* field, napi_value value);
// Sets the optional text as a string, or null when absent.
Result<void> set_optional_string_field(napi_env env, napi_value object, const char* field,
                                       const std::optional<std::string>& value);

// A Buffer holding exactly these bytes (taken over without a copy where the host allows).
Result<napi_value> buffer_to_js_value(napi_env env, std::vector<uint8_t> bytes);

// ---- Errors ---------------------------------------------------------------------------------------

// The JavaScript Error for the failure: `code` is the status name, `message` the message (or the
// captured exception itself).
Result<napi_value> error_to_js_value(napi_env env, const BindingError& error);
// The throw rule: PendingException throws nothing more; an exception already pending is rethrown
// unchanged; otherwise the error is thrown.
void throw_error(napi_env env, BindingError error);

// Runs a synchronous handler body returning Result<napi_value>: a failure is thrown and the
// handler returns no value.
template <class F>
napi_value run_sync(napi_env env, F&& body) {
  Result<napi_value> result = BindingError{};
  try {
    result = body();
  } catch (const std::exception& fault) {
    fatal(std::string("fault in a JavaScript call: ") + fault.what());
  } catch (...) {
    fatal("fault in a JavaScript call");
  }
  if (!result.ok()) {
    throw_error(env, std::move(result.error()));
    return nullptr;
  }
  return result.value();
}

}  // namespace binding
