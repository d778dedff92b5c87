// vmhost: a header of a layer below it, then one of module.
#include "jni/java_side.h"
#include "module/module_state.h"
