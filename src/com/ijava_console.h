// The console component's interface and identifiers, as the VM manager and hosts see them (the
// public header).
#pragma once

#include "com/ijava_vm_manager.h"
