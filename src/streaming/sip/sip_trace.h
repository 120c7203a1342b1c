// The SIP stack reports through the one trace hook; a control has no business on its host's standard output.
#pragma once

#include "foundation/base/trace.h"

#define SIP_TRACE(...) KORVANE_TRACE(Notice, nullptr, __VA_ARGS__)
