#include "control/transport.h"

namespace korvane {

void InstallHttpTransport(CKorvaneCtrl&, WorkingCredentials) {}

} // namespace korvane
