// tray: the interface it meets vmhost through, then vmhost itself.
#include "com/ijava_vm_manager.h"
#include "vmhost/java_vm_manager.h"
