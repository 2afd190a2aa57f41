// winsim: the Win32 and COM calls the module makes, for the Linux build and its tests.
#pragma once

#include "winsim/types.h"
#include "winsim/base.h"
#include "winsim/input.h"
#include "winsim/security.h"
#include "winsim/shell.h"
#include "winsim/clipboard.h"
#include "winsim/gdi.h"
#include "winsim/messages.h"
#include "winsim/process.h"
#include "winsim/com.h"
#include "winsim/core_audio.h"
#include "winsim/sync.h"
