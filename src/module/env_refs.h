// References the module keeps for as long as one environment lives (each class constructor):
// taken at registration and deleted by that environment's clean-up, so an ended worker leaves none.
#pragma once

#include <node_api.h>

#include <cstddef>

#include "module/binding.h"

namespace binding {

// A strong reference to `value`, deleted when the environment is cleaned up.
Result<void> keep_for_environment(napi_env env, napi_value value);
// How many such references are held in the process, for leak accounting in the tests.
size_t environment_refs_live();

}  // namespace binding
