#include "module/binding.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace binding {

namespace {

constexpr napi_property_attributes kDefaultAttributes =
    static_cast<napi_property_attributes>(napi_writable | napi_enumerable | napi_configurable);

// The type name of a value for a conversion message, or the failed napi_typeof as an error.
Result<const char*> type_name_of(napi_env env, napi_value value) {
  napi_valuetype type;
  napi_status status = napi_typeof(env, value, &type);
  if (status != napi_ok) return new_error(status, "");
  return value_type_name(type);
}

template <class T, class Read>
Result<T> read_number(napi_env env, napi_value value, const char* native_type, Read read) {
  T out{};
  napi_status status = read(env, value, &out);
  if (status == napi_ok) return out;
  BINDING_TRY(const char* type, type_name_of(env, value));
  return new_error(status, std::string("Failed to convert napi value ") + type + " into native type `" + native_type + "`");
}

Result<std::string> read_utf8(napi_env env, napi_value value, size_t length) {
  std::string out(length + 1, '\0');
  size_t copied = 0;
  napi_status status = napi_get_value_string_utf8(env, value, out.data(), out.size(), &copied);
  if (status != napi_ok) return new_error(status, "");
  out.resize(copied);
  return out;
}

Result<napi_value> get_named(napi_env env, napi_value object, const char* name) {
  napi_value out;
  napi_status status = napi_get_named_property(env, object, name, &out);
  if (status != napi_ok) return new_error(status, "");
  return out;
}

// The description of a value that is not a string, for the text conversion's message.
Result<std::string> describe_value(napi_env env, napi_value value) {
  napi_valuetype type;
  napi_status status = napi_typeof(env, value, &type);
  if (status != napi_ok) return new_error(status, "");
  switch (type) {
    case napi_boolean:
    case napi_number: {
      napi_value coerced;
      status = napi_coerce_to_string(env, value, &coerced);
      if (status != napi_ok) return new_error(status, "");
      size_t length = 0;
      status = napi_get_value_string_utf8(env, coerced, nullptr, 0, &length);
      if (status != napi_ok) return new_error(status, "");
      BINDING_TRY(std::string text, read_utf8(env, coerced, length));
      return std::string(value_type_name(type)) + " " + text + " ";
    }
    case napi_object: {
      napi_value global;
      status = napi_get_global(env, &global);
      if (status != napi_ok) return new_error(status, "");
      BINDING_TRY(napi_value json, get_named(env, global, "JSON"));
      BINDING_TRY(napi_value stringify, get_named(env, json, "stringify"));
      napi_value text_value;
      status = napi_call_function(env, json, stringify, 1, &value, &text_value);
      if (status != napi_ok) return new_error(status, "");
      size_t length = 0;
      // JSON.stringify answers undefined for values it cannot render; show that as its text.
      if (napi_get_value_string_utf8(env, text_value, nullptr, 0, &length) != napi_ok) return std::string("Object undefined");
      BINDING_TRY(std::string text, read_utf8(env, text_value, length));
      return "Object " + text;
    }
    case napi_function: {
      BINDING_TRY(napi_value name_value, get_named(env, value, "name"));
      std::string name;
      size_t length = 0;
      if (napi_get_value_string_utf8(env, name_value, nullptr, 0, &length) == napi_ok) {
        BINDING_TRY(std::string text, read_utf8(env, name_value, length));
        name = std::move(text);
      }
      if (name.empty()) name = "anonymous";
      return "function " + name + "(..) ";
    }
    default:
      return std::string(value_type_name(type));
  }
}

}  // namespace

const char* status_name(int status) {
  static const char* const kNames[] = {"Ok",
                                       "InvalidArg",
                                       "ObjectExpected",
                                       "StringExpected",
                                       "NameExpected",
                                       "FunctionExpected",
                                       "NumberExpected",
                                       "BooleanExpected",
                                       "ArrayExpected",
                                       "GenericFailure",
                                       "PendingException",
                                       "Cancelled",
                                       "EscapeCalledTwice",
                                       "HandleScopeMismatch",
                                       "CallbackScopeMismatch",
                                       "QueueFull",
                                       "Closing",
                                       "BigintExpected",
                                       "DateExpected",
                                       "ArrayBufferExpected",
                                       "DetachableArraybufferExpected",
                                       "WouldDeadlock",
                                       "NoExternalBuffersAllowed"};
  if (status < 0 || status > 22) return "Unknown";
  return kNames[status];
}

int normalize_status(int status) { return (status < 0 || status > 22) ? kUnknownStatus : status; }

BindingError new_error(int status, std::string message) {
  return BindingError{normalize_status(status), std::move(message), nullptr};
}

void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

const char* value_type_name(napi_valuetype type) {
  switch (type) {
    case napi_undefined: return "Undefined";
    case napi_null: return "Null";
    case napi_boolean: return "Boolean";
    case napi_number: return "Number";
    case napi_string: return "String";
    case napi_symbol: return "Symbol";
    case napi_object: return "Object";
    case napi_function: return "Function";
    case napi_external: return "External";
    default: return "Unknown";
  }
}

Result<CallInfo> read_js_call_info(napi_env env, napi_callback_info info, size_t count) {
  CallInfo call;
  size_t argc = count;
  napi_status status = napi_get_cb_info(env, info, &argc, count ? call.args : nullptr, &call.self, nullptr);
  if (status != napi_ok) return new_error(status, "Failed to initialize napi function call.");
  return call;
}

Result<uint32_t> js_value_to_u32(napi_env env, napi_value value) {
  return read_number<uint32_t>(env, value, "u32", napi_get_value_uint32);
}

Result<int32_t> js_value_to_i32(napi_env env, napi_value value) {
  return read_number<int32_t>(env, value, "i32", napi_get_value_int32);
}

Result<double> js_value_to_f64(napi_env env, napi_value value) {
  return read_number<double>(env, value, "f64", napi_get_value_double);
}

Result<uint16_t> js_value_to_u16(napi_env env, napi_value value) {
  BINDING_TRY(uint32_t wide, read_number<uint32_t>(env, value, "u16", napi_get_value_uint32));
  if (wide > 0xFFFF) return generic_failure("Failed to convert u32 to u16");
  return static_cast<uint16_t>(wide);
}

Result<bool> js_value_to_bool(napi_env env, napi_value value) {
  bool out = false;
  napi_status status = napi_get_value_bool(env, value, &out);
  if (status != napi_ok) return new_error(status, "Failed to convert napi value into native type `bool`");
  return out;
}

Result<std::string> js_value_to_string(napi_env env, napi_value value) {
  size_t length = 0;
  napi_status status = napi_get_value_string_utf8(env, value, nullptr, 0, &length);
  if (status != napi_ok) {
    BINDING_TRY(std::string description, describe_value(env, value));
    return new_error(status, "Failed to convert JavaScript value `" + description + "` into native type `String`");
  }
  auto text = read_utf8(env, value, length);
  if (!text.ok()) {
    const int read_status = text.error().status;
    BINDING_TRY(std::string description, describe_value(env, value));
    return new_error(read_status, "Failed to convert napi `" + description + "` into native type `String`");
  }
  return std::move(text.value());
}

Result<bool> is_nullish(napi_env env, napi_value value) {
  napi_valuetype type;
  napi_status status = napi_typeof(env, value, &type);
  if (status != napi_ok) return new_error(status, "Failed to convert napi value into native type `optional string`");
  return type == napi_undefined || type == napi_null;
}

Result<std::optional<std::string>> js_value_to_optional_string(napi_env env, napi_value value) {
  BINDING_TRY(bool absent, is_nullish(env, value));
  if (absent) return std::optional<std::string>();
  BINDING_TRY(std::string text, js_value_to_string(env, value));
  return std::optional<std::string>(std::move(text));
}

Result<uint32_t> js_array_length(napi_env env, napi_value value) {
  bool is_array = false;
  napi_status status = napi_is_array(env, value, &is_array);
  if (status != napi_ok) return new_error(status, "Failed to check given napi value is array");
  if (!is_array) return new_error(napi_invalid_arg, "Given napi value is not an array");
  uint32_t length = 0;
  status = napi_get_array_length(env, value, &length);
  if (status != napi_ok) return new_error(status, "Failed to get Array length");
  return length;
}

Result<napi_value> js_array_element(napi_env env, napi_value array, uint32_t index) {
  napi_value element;
  napi_status status = napi_get_element(env, array, index, &element);
  if (status != napi_ok) return new_error(status, "Failed to get element with index `" + std::to_string(index) + "`");
  return element;
}

Result<std::vector<std::string>> js_array_to_string_vec(napi_env env, napi_value value) {
  return js_array_to_vec<std::string>(env, value, js_value_to_string);
}

Result<std::optional<napi_value>> get_optional_property(napi_env env, napi_value object, const char* field) {
  napi_value key;
  napi_status status = napi_create_string_utf8(env, field, NAPI_AUTO_LENGTH, &key);
  if (status != napi_ok) return new_error(status, std::string("Failed to create property key with `") + field + "`");
  napi_value value;
  status = napi_get_property(env, object, key, &value);
  if (status != napi_ok) return new_error(status, std::string("Failed to get property with field `") + field + "`");
  napi_valuetype type;
  status = napi_typeof(env, value, &type);
  if (status != napi_ok) return new_error(status, "");
  if (type == napi_undefined) return std::optional<napi_value>();
  return std::optional<napi_value>(value);
}

template <class T, class Convert>
static Result<std::optional<T>> optional_field(napi_env env, napi_value object, const char* field, Convert convert) {
  BINDING_TRY(std::optional<napi_value> value, get_optional_property(env, object, field));
  if (!value) return std::optional<T>();
  BINDING_TRY(T converted, convert(env, *value));
  return std::optional<T>(std::move(converted));
}

Result<std::optional<uint32_t>> optional_u32_field(napi_env env, napi_value object, const char* field) {
  return optional_field<uint32_t>(env, object, field, js_value_to_u32);
}
Result<std::optional<uint16_t>> optional_u16_field(napi_env env, napi_value object, const char* field) {
  return optional_field<uint16_t>(env, object, field, js_value_to_u16);
}
Result<std::optional<bool>> optional_bool_field(napi_env env, napi_value object, const char* field) {
  return optional_field<bool>(env, object, field, js_value_to_bool);
}
Result<std::optional<double>> optional_f64_field(napi_env env, napi_value object, const char* field) {
  return optional_field<double>(env, object, field, js_value_to_f64);
}
Result<std::optional<std::string>> optional_string_field(napi_env env, napi_value object, const char* field) {
  return optional_field<std::string>(env, object, field, js_value_to_string);
}

// ---- Results ----

#define BINDING_MAKE_VALUE(call, message) \
  napi_value out;                         \
  napi_status status = (call);            \
  if (status != napi_ok) return new_error(status, message); \
  return out

Result<napi_value> undefined_js_value(napi_env env) {
  BINDING_MAKE_VALUE(napi_get_undefined(env, &out), "Failed to create napi undefined value");
}
Result<napi_value> null_js_value(napi_env env) {
  BINDING_MAKE_VALUE(napi_get_null(env, &out), "Failed to create napi null value");
}
Result<napi_value> bool_to_js_value(napi_env env, bool value) {
  BINDING_MAKE_VALUE(napi_get_boolean(env, value, &out), "Failed to convert native type `bool` into napi value");
}
Result<napi_value> u32_to_js_value(napi_env env, uint32_t value) {
  BINDING_MAKE_VALUE(napi_create_uint32(env, value, &out), "Failed to convert native type `u32` into napi value");
}
Result<napi_value> u16_to_js_value(napi_env env, uint16_t value) {
  BINDING_MAKE_VALUE(napi_create_uint32(env, value, &out), "Failed to convert native type `u16` into napi value");
}
Result<napi_value> i32_to_js_value(napi_env env, int32_t value) {
  BINDING_MAKE_VALUE(napi_create_int32(env, value, &out), "Failed to convert native type `i32` into napi value");
}
Result<napi_value> i64_to_js_value(napi_env env, int64_t value) {
  BINDING_MAKE_VALUE(napi_create_int64(env, value, &out), "Failed to convert native type `i64` into napi value");
}
Result<napi_value> f64_to_js_value(napi_env env, double value) {
  BINDING_MAKE_VALUE(napi_create_double(env, value, &out), "Failed to convert native type `f64` into napi value");
}
Result<napi_value> str_to_js_value(napi_env env, std::string_view value) {
  BINDING_MAKE_VALUE(napi_create_string_utf8(env, value.data(), value.size(), &out),
                     "Failed to convert native `String` into napi `string`");
}
Result<napi_value> optional_string_to_js_value(napi_env env, const std::optional<std::string>& value) {
  if (value) return str_to_js_value(env, *value);
  BINDING_MAKE_VALUE(napi_get_null(env, &out), "Failed to convert native type `optional string` into napi value");
}
Result<napi_value> create_js_array(napi_env env, size_t length) {
  BINDING_MAKE_VALUE(napi_create_array_with_length(env, length, &out), "Failed to create napi Array");
}

#undef BINDING_MAKE_VALUE

Result<void> set_element(napi_env env, napi_value array, uint32_t index, napi_value value) {
  napi_status status = napi_set_element(env, array, index, value);
  if (status != napi_ok) return new_error(status, "Failed to set element with index `" + std::to_string(index) + "`");
  return {};
}

Result<napi_value> create_js_object_with_properties(napi_env env, const std::vector<Property>& properties) {
  napi_value object;
  napi_status status = napi_create_object(env, &object);
  if (status != napi_ok) return new_error(status, "Failed to create object");
  if (properties.empty()) return object;
  std::vector<napi_property_descriptor> descriptors;
  descriptors.reserve(properties.size());
  for (const Property& p : properties)
    descriptors.push_back({p.name, nullptr, nullptr, nullptr, nullptr, p.value, kDefaultAttributes, nullptr});
  status = napi_define_properties(env, object, descriptors.size(), descriptors.data());
  if (status != napi_ok) return new_error(status, "Failed to define properties");
  return object;
}

Result<void> set_property(napi_env env, napi_value object, const char* field, napi_value value) {
  napi_value key;
  napi_status status = napi_create_string_utf8(env, field, NAPI_AUTO_LENGTH, &key);
  if (status != napi_ok) return new_error(status, std::string("Failed to create property key with `") + field + "`");
  status = napi_set_property(env, object, key, value);
  if (status != napi_ok) return new_error(status, std::string("Failed to set property with field `") + field + "`");
  return {};
}

Result<void> set_optional_string_field(napi_env env, napi_value object, const char* field,
                                       const std::optional<std::string>& value) {
  BINDING_TRY(napi_value js, optional_string_to_js_value(env, value));
  return set_property(env, object, field, js);
}

Result<napi_value> buffer_to_js_value(napi_env env, std::vector<uint8_t> bytes) {
  napi_value out;
  if (bytes.empty()) {
    napi_status status = napi_create_buffer(env, 0, nullptr, &out);
    if (status != napi_ok) return new_error(status, "Failed to create napi buffer");
    return out;
  }
  // Handed to the Buffer's finalizer, which frees it; the host also runs that finalizer when it
  // fails to make the Buffer after taking the bytes. Only a host that refuses external buffers
  // leaves them with us.
  auto* owned = new std::vector<uint8_t>(std::move(bytes));
  napi_status status = napi_create_external_buffer(
      env, owned->size(), owned->data(),
      [](napi_env, void*, void* hint) { delete static_cast<std::vector<uint8_t>*>(hint); }, owned, &out);
  if (status == napi_ok) return out;
  if (status == napi_no_external_buffers_allowed) {
    status = napi_create_buffer_copy(env, owned->size(), owned->data(), nullptr, &out);
    delete owned;
    if (status == napi_ok) return out;
  }
  return new_error(status, "Failed to create napi buffer");
}

// ---- Errors ----

Result<napi_value> error_to_js_value(napi_env env, const BindingError& error) {
  if (error.exception) return error.exception;
  napi_value code;
  napi_value message;
  napi_status status = napi_create_string_utf8(env, status_name(error.status), NAPI_AUTO_LENGTH, &code);
  if (status != napi_ok) return new_error(status, "Failed to create error code");
  status = napi_create_string_utf8(env, error.message.data(), error.message.size(), &message);
  if (status != napi_ok) return new_error(status, "Failed to create error message");
  napi_value out;
  status = napi_create_error(env, code, message, &out);
  if (status != napi_ok) return new_error(status, "Failed to create error");
  return out;
}

void throw_error(napi_env env, BindingError error) {
  if (error.status == napi_pending_exception) return;
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) != napi_ok) fatal("Check exception status failed");
  if (pending) {
    napi_value exception;
    if (napi_get_and_clear_last_exception(env, &exception) != napi_ok) fatal("Get and clear last exception failed");
    napi_throw(env, exception);
    return;
  }
  auto value = error_to_js_value(env, error);
  if (value.ok()) {
    napi_throw(env, value.value());
  } else {
    napi_throw_error(env, status_name(error.status), error.message.c_str());
  }
}

}  // namespace binding
