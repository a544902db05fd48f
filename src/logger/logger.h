// Everything a user of the logging facility needs: the Log interface and
// the registry that hands out loggers.
#pragma once

#include "logger/config.h"    // IWYU pragma: export
#include "logger/level.h"     // IWYU pragma: export
#include "logger/log.h"       // IWYU pragma: export
#include "logger/registry.h"  // IWYU pragma: export
