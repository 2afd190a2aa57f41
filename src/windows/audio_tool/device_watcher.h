// The process-wide endpoint-change watcher. One watcher exists per process, whichever caller
// started it. Its thread registers a DeviceNotificationClient with the system's enumerator, then
// handles the inbox: each notification, in arrival order, becomes at most one event handed to the
// sink, until the stop message comes; then it unregisters and ends.
//
// Rules kept here:
// - The slot is a lock around an optional handle (the inbox and the thread). start checks the slot,
//   starts the thread and stores the handle in one hold of the lock; stop takes the handle out under
//   the lock and joins after unlocking.
// - A handle stays stored until stop, also when its thread failed to set itself up and has ended.
// - The notification client only posts to the inbox; every COM call is the watcher thread's.
#pragma once

#include <functional>

#include "windows/audio_tool/device_change.h"

namespace audio_tool {

// Receives the watcher's events on the watcher thread; must not wait.
using DeviceEventSink = std::function<void(DeviceChangeEvent)>;

// Starts the watcher with its sink; false (and the sink dropped) when one is stored already.
bool start_device_watcher(DeviceEventSink sink);
// Stops and joins the stored watcher, if any; returns once its thread has ended.
void stop_device_watcher();
// Whether a watcher is stored (running, or ended after a failed set-up).
bool device_watcher_stored();

}  // namespace audio_tool
