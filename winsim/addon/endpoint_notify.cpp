// winsim's endpoint notification controls for JavaScript tests.
#include <string>
#include <vector>

#include "control.h"
#include "platform/utf16.h"
#include "winsim/control_endpoint_notify.h"

using namespace binding;

namespace {

Result<winsim::EndpointNotice::Kind> notice_kind(const std::string& name) {
  using Kind = winsim::EndpointNotice::Kind;
  if (name == "stateChanged") return Kind::StateChanged;
  if (name == "added") return Kind::Added;
  if (name == "removed") return Kind::Removed;
  if (name == "defaultChanged") return Kind::DefaultChanged;
  if (name == "propertyValueChanged") return Kind::PropertyValueChanged;
  return generic_failure("unknown notice kind " + name);
}

// { kind, id?: string | null, units?: number[], flow?, role?, state? }; `units` gives the id as raw
// UTF-16 units (lone surrogates included), `id: null` or no id a null pointer.
Result<winsim::EndpointNotice> notice_from_js(napi_env env, napi_value object) {
  winsim::EndpointNotice notice;
  BINDING_TRY(std::optional<std::string> kind, optional_string_field(env, object, "kind"));
  BINDING_TRY(notice.kind, notice_kind(kind.value_or("")));
  BINDING_TRY(std::optional<napi_value> id, get_optional_property(env, object, "id"));
  if (id) {
    BINDING_TRY(std::optional<std::string> text, js_value_to_optional_string(env, *id));
    if (text) notice.id = platform::utf8_to_utf16(*text);
  }
  BINDING_TRY(std::optional<napi_value> units, get_optional_property(env, object, "units"));
  if (units) {
    uint32_t length = 0;
    napi_get_array_length(env, *units, &length);
    std::u16string raw;
    for (uint32_t i = 0; i < length; ++i) {
      napi_value unit;
      napi_get_element(env, *units, i, &unit);
      BINDING_TRY(uint32_t value, js_value_to_u32(env, unit));
      raw.push_back(static_cast<char16_t>(value));
    }
    notice.id = raw;
  }
  BINDING_TRY(std::optional<double> flow, optional_f64_field(env, object, "flow"));
  BINDING_TRY(std::optional<double> role, optional_f64_field(env, object, "role"));
  BINDING_TRY(std::optional<double> state, optional_f64_field(env, object, "state"));
  notice.flow = static_cast<int32_t>(flow.value_or(0));
  notice.role = static_cast<int32_t>(role.value_or(0));
  notice.state = static_cast<uint32_t>(state.value_or(0));
  return notice;
}

}  // namespace

// fireEndpointNotifications([[notice, ...], ...]): each inner list on a simulated system thread of
// its own, all at once; returns when every call has returned.
WINSIM_CONTROL_FUNCTION("fireEndpointNotifications", control_fire_endpoint_notifications) {
  BINDING_TRY(CallInfo call, read_js_call_info(env, info, 1));
  // Sized by what the lists hold, not by their lengths.
  const auto notices = [](napi_env e, napi_value list) {
    return js_array_to_vec<winsim::EndpointNotice>(e, list, notice_from_js);
  };
  BINDING_TRY(std::vector<std::vector<winsim::EndpointNotice>> threads,
              js_array_to_vec<std::vector<winsim::EndpointNotice>>(env, call.args[0], notices));
  winsim::fire_endpoint_notifications(threads);
  return undefined_js_value(env);
}

WINSIM_CONTROL_FUNCTION("registeredNotificationClients", control_registered_notification_clients) {
  return f64_to_js_value(env, static_cast<double>(winsim::registered_notification_clients()));
}

WINSIM_CONTROL_FUNCTION("callsInsideNotificationCallbacks", control_calls_inside_notification_callbacks) {
  return f64_to_js_value(env, static_cast<double>(winsim::calls_inside_notification_callbacks()));
}
