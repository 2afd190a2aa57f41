#include "module/not_built.h"

namespace binding {

napi_value throw_not_built(napi_env env, const char* what) {
  throw_error(env, generic_failure(std::string("`") + what + "` is not built yet"));
  return nullptr;
}

}  // namespace binding
