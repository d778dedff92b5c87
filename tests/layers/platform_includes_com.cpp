// platform: its own header, then one of com, above it.
#include "platform/registry.h"
#include "com/iunknown.h"
