// Controls of winsim's UI Automation for JavaScript tests.
#include <optional>
#include <string>
#include <vector>

#include "control.h"
#include "platform/utf16.h"
#include "winsim/control_uia.h"

using namespace binding;

namespace {

// Builds winsim's simulated UI Automation tree from JavaScript and steers how it behaves: tests
// add elements, change focus and links, and make calls fail or cost time. spec_from_object turns a
// plain object into a UiaElementSpec with the help of the small optional readers, and uiaAdd
// returns the id by which later calls name that element, so an element has to be added before it
// can be focused or linked. Where null has a meaning of its own, ids are read through
// optional_node. The tree, the failures and the call cost are held by winsim, not here.
Result<std::optional<std::u16string>> optional_wide_field(napi_env env, napi_value object, const char* field) {
  BINDING_TRY(std::optional<std::string> text, optional_string_field(env, object, field));
  if (!text) return std::optional<std::u16string>();
  return std::optional<std::u16string>(platform::utf8_to_utf16(*text));
}

// Separates two outcomes: an absent field is a success holding an empty optional, while a field
// that is present but cannot be converted is a failure.
Result<std::optional<int32_t>> optional_i32_field(napi_env env, napi_value object, const char* field) {
  BINDING_TRY(std::optional<napi_value> value, get_optional_property(env, object, field));
  if (!value) return std::optional<int32_t>();
  BINDING_TRY(int32_t number, js_value_to_i32(env, *value));
  return std::optional<int32_t>(number);
}

// Keeps the array's order, duplicates and empty texts. One element that cannot be read fails the
// whole list, so a caller never gets part of it.
Result<std::vector<std::u16string>> wide_list(napi_env env, napi_value array) {
  std::vector<std::u16string> out;
  uint32_t length = 0;
  if (napi_get_array_length(env, array, &length) != napi_ok) return generic_failure("expected an array of texts");
  for (uint32_t i = 0; i < length; ++i) {
    napi_value item;
    if (napi_get_element(env, array, i, &item) != napi_ok) return generic_failure("cannot read a text");
    BINDING_TRY(std::string text, js_value_to_string(env, item));
    out.push_back(platform::utf8_to_utf16(text));
  }
  return out;
}

// { name, controlType, automationId, helpText, processId, runtimeId: [..], runtimeIdShape, value,
//   text: { document, visible: [..], selection: [..] } }, every field optional.
Result<winsim::UiaElementSpec> spec_from_object(napi_env env, napi_value object) {
  // Starts from the defaults of UiaElementSpec. Most fields are overwritten only when given, so a
  // test names just what it cares about.
  winsim::UiaElementSpec spec;
  BINDING_TRY(std::optional<std::u16string> name, optional_wide_field(env, object, "name"));
  if (name) spec.name = *name;
  BINDING_TRY(std::optional<int32_t> type, optional_i32_field(env, object, "controlType"));
  if (type) spec.control_type = *type;
  BINDING_TRY(std::optional<std::u16string> aid, optional_wide_field(env, object, "automationId"));
  if (aid) spec.automation_id = *aid;
  BINDING_TRY(std::optional<std::u16string> help, optional_wide_field(env, object, "helpText"));
  if (help) spec.help_text = *help;
  BINDING_TRY(std::optional<int32_t> pid, optional_i32_field(env, object, "processId"));
  if (pid) spec.process_id = *pid;
  BINDING_TRY(std::optional<napi_value> runtime_id, get_optional_property(env, object, "runtimeId"));
  if (runtime_id) {
    uint32_t length = 0;
    if (napi_get_array_length(env, *runtime_id, &length) != napi_ok) return generic_failure("runtimeId: an array");
    std::vector<int32_t> ids;
    for (uint32_t i = 0; i < length; ++i) {
      napi_value item;
      napi_get_element(env, *runtime_id, i, &item);
      BINDING_TRY(int32_t id, js_value_to_i32(env, item));
      ids.push_back(id);
    }
    // Assigned even when the array is empty, whereas leaving out runtimeId keeps the spec's
    // default.
    spec.runtime_id = ids;
  }
  BINDING_TRY(std::optional<std::string> shape, optional_string_field(env, object, "runtimeIdShape"));
  // The shape is read independently of the ids, so a test can give either one without the other.
  // An unknown name is a failure, which keeps a typo from silently falling back to the default
  // shape.
  if (shape) {
    if (*shape == "i4") spec.runtime_id_shape = winsim::RuntimeIdShape::I4;
    else if (*shape == "int") spec.runtime_id_shape = winsim::RuntimeIdShape::Int;
    else if (*shape == "null") spec.runtime_id_shape = winsim::RuntimeIdShape::Null;
    else if (*shape == "bstr") spec.runtime_id_shape = winsim::RuntimeIdShape::Bstr;
    else if (*shape == "twoDims") spec.runtime_id_shape = winsim::RuntimeIdShape::TwoDims;
    else if (*shape == "empty") spec.runtime_id_shape = winsim::RuntimeIdShape::Empty;
    else return generic_failure("unknown runtimeIdShape `" + *shape + "`");
  }
  BINDING_TRY(std::optional<std::u16string> value, optional_wide_field(env, object, "value"));
  // Assigned without a check because the spec's field can itself be empty: no `value` leaves the
  // element without one, while "" gives it an empty text.
  spec.value = value;
  BINDING_TRY(std::optional<napi_value> text, get_optional_property(env, object, "text"));
  // The presence of the object counts, not only its contents: `text: {}` still sets spec.text,
  // with UiaText's defaults.
  if (text) {
    winsim::UiaText t;
    BINDING_TRY(std::optional<std::u16string> document, optional_wide_field(env, *text, "document"));
    if (document) t.document = *document;
    BINDING_TRY(std::optional<napi_value> visible, get_optional_property(env, *text, "visible"));
    if (visible) {
      BINDING_TRY(t.visible, wide_list(env, *visible));
    }
    BINDING_TRY(std::optional<napi_value> selection, get_optional_property(env, *text, "selection"));
    if (selection) {
      BINDING_TRY(t.selection, wide_list(env, *selection));
    }
    spec.text = std::move(t);
  }
  return spec;
}

// Tests the type, not the number, for absence, so id 0 is an ordinary id and only null and
// undefined give an empty optional.
Result<std::optional<int32_t>> optional_node(napi_env env, napi_value value) {
  napi_valuetype type;
  if (napi_typeof(env, value, &type) != napi_ok) return generic_failure("cannot read the node");
  if (type == napi_null || type == napi_undefined) return std::optional<int32_t>();
  BINDING_TRY(int32_t id, js_value_to_i32(env, value));
  return std::optional<int32_t>(id);
}

// Up to four arguments; missing ones read as undefined.
struct Args {
  // The size has to match the argc passed in and the loop bound in read_args, since
  // napi_get_cb_info writes up to argc values here.
  napi_value v[4];
};
Result<Args> read_args(napi_env env, napi_callback_info info) {
  Args args;
  size_t argc = 4;
  if (napi_get_cb_info(env, info, &argc, args.v, nullptr, nullptr) != napi_ok) return generic_failure("bad call");
  napi_value undefined = nullptr;
  napi_get_undefined(env, &undefined);
  // After the call argc holds the number of arguments really passed. With two, slots 2 and 3 are
  // filled with undefined; with five, the loop does not run and the fifth argument is dropped.
  for (size_t i = argc; i < 4; ++i) args.v[i] = undefined;
  return args;
}

}  // namespace

// uiaAdd(parent, spec) -> id
WINSIM_CONTROL_FUNCTION("uiaAdd", control_uia_add) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 2));
  BINDING_TRY(int32_t parent, js_value_to_i32(env, call.args[0]));
  BINDING_TRY(winsim::UiaElementSpec spec, spec_from_object(env, call.args[1]));
  return f64_to_js_value(env, winsim::uia_add(parent, std::move(spec)));
}

// uiaAddMany(parent, count, prefix) -> first id; the panes are named prefix0, prefix1, ...
WINSIM_CONTROL_FUNCTION("uiaAddMany", control_uia_add_many) {
  BINDING_TRY(Args call, read_args(env, info));
  BINDING_TRY(int32_t parent, js_value_to_i32(env, call.v[0]));
  BINDING_TRY(int32_t count, js_value_to_i32(env, call.v[1]));
  // The prefix has no default: when it is missing, undefined goes straight to the string
  // conversion.
  BINDING_TRY(std::string prefix, js_value_to_string(env, call.v[2]));
  return f64_to_js_value(env, winsim::uia_add_many(parent, count, platform::utf8_to_utf16(prefix)));
}

// uiaSetFocus(id | null)
WINSIM_CONTROL_FUNCTION("uiaSetFocus", control_uia_set_focus) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 1));
  // null reaches winsim as an empty optional, distinct from any id.
  BINDING_TRY(std::optional<int32_t> id, optional_node(env, call.args[0]));
  winsim::uia_set_focus(id);
  return undefined_js_value(env);
}

// uiaSetNextSibling(id, next | null)
WINSIM_CONTROL_FUNCTION("uiaSetNextSibling", control_uia_set_next_sibling) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 2));
  BINDING_TRY(int32_t id, js_value_to_i32(env, call.args[0]));
  BINDING_TRY(std::optional<int32_t> next, optional_node(env, call.args[1]));
  winsim::uia_set_next_sibling(id, next);
  return undefined_js_value(env);
}

// uiaSetParent(id, parent | null)
WINSIM_CONTROL_FUNCTION("uiaSetParent", control_uia_set_parent) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 2));
  BINDING_TRY(int32_t id, js_value_to_i32(env, call.args[0]));
  BINDING_TRY(std::optional<int32_t> parent, optional_node(env, call.args[1]));
  winsim::uia_set_parent(id, parent);
  return undefined_js_value(env);
}

// uiaSetClass("registered" | "notRegistered" | "nullObject")
WINSIM_CONTROL_FUNCTION("uiaSetClass", control_uia_set_class) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 1));
  BINDING_TRY(std::string state, js_value_to_string(env, call.args[0]));
  // Already holds the answer for "registered", so the last branch below only has to reject unknown
  // names. That happens before set_com_class, so a bad name changes nothing.
  winsim::ClassRegistration registration = winsim::ClassRegistration::Registered;
  if (state == "notRegistered") registration = winsim::ClassRegistration::NotRegistered;
  else if (state == "nullObject") registration = winsim::ClassRegistration::NullObject;
  else if (state != "registered") return generic_failure("unknown class state `" + state + "`");
  winsim::set_com_class("CUIAutomation", registration);
  return undefined_js_value(env);
}

// uiaInjectFailure(method, node | null, hresult, times = 1): "IUIAutomationElement::get_CurrentName"
// on one element (its objects and the walker's steps from it) or on every one.
WINSIM_CONTROL_FUNCTION("uiaInjectFailure", control_uia_inject_failure) {
  BINDING_TRY(Args call, read_args(env, info));
  BINDING_TRY(std::string method, js_value_to_string(env, call.v[0]));
  BINDING_TRY(std::optional<int32_t> node, optional_node(env, call.v[1]));
  // Read as a double because failure codes do not fit a signed 32-bit number when written as
  // positive hex: 0x80004005 is 2147500037, above the limit of 2147483647.
  BINDING_TRY(double code, js_value_to_f64(env, call.v[2]));
  // optional_node serves here as a reader for an optional count, not for a node; an empty result
  // becomes 1 below.
  BINDING_TRY(std::optional<int32_t> times, optional_node(env, call.v[3]));
  // With a node, the method name is combined with that element's scope, so the failure is tied to
  // it. Without one the bare name is used, which covers every element.
  const std::string name = node ? winsim::scoped_call(method, winsim::uia_scope(*node)) : method;
  // Going through int64_t and then uint32_t keeps the low 32 bits, so both spellings of a code
  // work: 2147500037 and -2147467259 each end up as 0x80004005.
  winsim::inject_com_failure(name, static_cast<HRESULT>(static_cast<uint32_t>(static_cast<int64_t>(code))),
                             std::nullopt, times.value_or(1));
  return undefined_js_value(env);
}

// uiaSetCallCost(ms): each UI Automation call advances the virtual clock by this much.
WINSIM_CONTROL_FUNCTION("uiaSetCallCost", control_uia_set_call_cost) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 1));
  BINDING_TRY(double ms, js_value_to_f64(env, call.args[0]));
  // The cast drops fractions: 1.9 counts as 1 ms, and 0.5 makes calls cost nothing.
  winsim::uia_set_call_cost_ms(static_cast<uint64_t>(ms));
  return undefined_js_value(env);
}

// uiaLiveResources(): live UI Automation objects, BSTRs and SAFEARRAYs.
WINSIM_CONTROL_FUNCTION("uiaLiveResources", control_uia_live_resources) {
  // One total over all kinds, so a test can compare it before and after some work to see that
  // something is still held, but not which kind.
  return f64_to_js_value(env, static_cast<double>(winsim::uia_live_resources()));
}
