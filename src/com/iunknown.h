// The COM base interfaces IUnknown and IClassFactory with their identifiers: those of the public
// header, so that the library and its hosts share one declaration.
#pragma once

#include "lmxcore/lmxcore.h"
#include "platform/com_types.h"
