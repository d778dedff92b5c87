// The diagnosis on Windows: the system's own notification area shows the icon and its balloon,
// so there is nothing to probe.
#include "diagnosis/diagnosis.h"

namespace lmx::diagnosis {

DesktopFacts probeDesktop() { return DesktopFacts(); }

}  // namespace lmx::diagnosis
