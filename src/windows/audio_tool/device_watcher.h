// The process-wide endpoint-change watcher. One watcher exists per process, whichever caller
// started it. Its thread registers a DeviceNotificationClient with the system's enumerator, then
// handles the inbox: each notification, in arrival order, becomes at most one event handed to the
// sink, until the stop message comes; then it unregisters and ends.
//
// Rules kept here:
// - The slot is a lock around an optional handle (the inbox and the thread). start checks the slot,
//   starts the thread and stores the handle in one hold of the lock; stop takes the handle out under
//   the lock and joins after unlocking.
// - A handle stays stored until a stop takes it, also when its thread failed to set itself up and
//   has ended.
// - The notification client only posts to the inbox; every COM call is the watcher thread's.
#pragma once

#include <functional>
#include <memory>

#include "windows/audio_tool/device_change.h"

namespace audio_tool {

// Receives the watcher's events on the watcher thread; must not wait.
using DeviceEventSink = std::function<void(DeviceChangeEvent)>;

// Names one start of the watcher. The slot holds it for as long as that watcher is stored, so a
// weak reference to it expires once the watcher has been stopped.
struct WatcherStart {};

// Starts the watcher with its sink and returns its start; nullptr (and the sink dropped) when one
// is stored already.
std::shared_ptr<WatcherStart> start_device_watcher(DeviceEventSink sink);
// Stops and joins the stored watcher, if any; returns once its thread has ended.
void stop_device_watcher();
// The same, only when the stored watcher is the one of `start`; otherwise nothing happens.
void stop_device_watcher_of(const WatcherStart& start);
// Whether a watcher is stored (running, or ended after a failed set-up).
bool device_watcher_stored();

}  // namespace audio_tool
