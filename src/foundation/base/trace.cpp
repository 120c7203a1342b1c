/*
 * Formats trace lines and hands them to one process-wide sink, which can be exchanged while other
 * threads trace.
 */
#include "foundation/base/trace.h"

#include <atomic>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>

namespace korvane {
namespace {

std::atomic<TraceSink> installedSink;

} // namespace

void Trace_SetSink(TraceSink sink)
{
    installedSink = sink;
}

bool Trace_IsOn()
{
    return installedSink.load(std::memory_order_relaxed) != nullptr;
}

void Trace_Write(const char* file, int line, TraceLevel level, const void* object, const char* format, ...)
{
    // Loaded once, so that a sink removed after the test cannot lead to a call through null.
    const TraceSink sink = installedSink;
    if (!sink)
        return;
    char text[512];
    size_t prefix = 0;
    if (object)
        prefix = std::snprintf(text, sizeof text, "(%" PRIXPTR ") ", reinterpret_cast<uintptr_t>(object));
    va_list arguments;
    va_start(arguments, format);
    // Longer text is cut to fit. The buffer lives on the stack, so a sink must copy what it keeps.
    std::vsnprintf(text + prefix, sizeof text - prefix, format, arguments);
    va_end(arguments);
    sink(file, line, level, text);
}

} // namespace korvane
