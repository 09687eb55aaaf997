#pragma once
// The utility windows opened from the Tools and Utilities menus.

#include "tools/am_to_pm.h"
#include "tools/diagnostics.h"
#include "tools/eeprom_service.h"
#include "tools/hardware_info.h"
#include "tools/p1db.h"
#include "tools/signal_generator.h"
