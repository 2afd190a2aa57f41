// Placeholders for the entry points of this subsystem until it is built: each throws a
// GenericFailure that names it.
#include "module/class_tags.h"
#include "module/handlers.h"
#include "module/not_built.h"

namespace process {

NOT_BUILT_FUNCTION(process_is_admin, "ProcessIsAdmin")
NOT_BUILT_FUNCTION(process_run_as_admin, "ProcessRunAsAdmin")
NOT_BUILT_FUNCTION(process_is_admin_user, "ProcessIsAdminUser")

}  // namespace process
