// vmhost: a header of a layer below it, then one of tray.
#include "config/tray_settings.h"
#include "tray/tray_icon.h"
