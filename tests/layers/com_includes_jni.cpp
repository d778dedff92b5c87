// com: its own header, then one of jni, above it.
#include "com/ijava_console.h"
#include "jni/java_side.h"
