// jni: its own header, then one of config, beside it.
#include "jni/smart_java_ref.h"
#include "config/product_settings.h"
