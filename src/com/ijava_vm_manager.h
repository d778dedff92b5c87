// The VM manager's interface and identifiers, as hosts see them (the public header), with the
// JNI types its AttachThread hands out.
#pragma once

#include <jni.h>

#include "com/iunknown.h"
