// The one trace hook. No sink is installed in the product, so a trace costs one load and writes nothing; tests and
// debugging builds install one. Any thread may trace. Never trace a password or an authorization header.
#pragma once

#include "foundation/base/text.h"

namespace korvane {

enum class TraceLevel {
    Error = 513,
    Warning = 514,
    MinorWarning = 515,
    Notice = 516,
    State = 517,
    Detail = 518,
    FineDetail = 519,
    Traffic = 520,
    TrafficDetail = 521,
    ReleasedWhileRunning = 524,
};

using TraceSink = void (*)(const char* file, int line, TraceLevel level, const char* text);

void Trace_SetSink(TraceSink sink);
bool Trace_IsOn();

// The line begins with the address of `object`, as "(%X) ", unless that is null.
void Trace_Write(const char* file, int line, TraceLevel level, const void* object, const char* format, ...)
    KORVANE_PRINTF(5);

} // namespace korvane

// KORVANE_TRACE(Warning, this, "no answer after %u ms", waited);
#define KORVANE_TRACE(level, object, ...)                                                                              \
    (::korvane::Trace_IsOn()                                                                                           \
         ? ::korvane::Trace_Write(__FILE_NAME__, __LINE__, ::korvane::TraceLevel::level, object, __VA_ARGS__)          \
         : void())
