// config: its own header, then one of perf, above it.
#include "config/product_settings.h"
#include "perf/perf_marker.h"
