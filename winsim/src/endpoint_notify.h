// Inside winsim: the registration list of endpoint notification clients, for the enumerator.
#pragma once

#include "winsim/windows.h"

namespace winsim::detail {

// RegisterEndpointNotificationCallback / UnregisterEndpointNotificationCallback for any enumerator:
// E_POINTER for a null client, E_NOTFOUND when unregistering a client that is not registered.
HRESULT register_notification_client(IMMNotificationClient* client);
HRESULT unregister_notification_client(IMMNotificationClient* client);

// Counts a simulated call or object made on a thread inside a notification callback.
void note_call_inside_notification();

}  // namespace winsim::detail
