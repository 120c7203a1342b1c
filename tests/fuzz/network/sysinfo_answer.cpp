/*
 * Parses the input as a sysinfo text and, if that succeeds, derives a server description first
 * from the model alone, then from the record.
 */
#include "foundation/base/bytes.h"
#include "foundation/sysinfo/sysinfo.h"

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TSysInfo info;
    TServerDesc desc;
    if (SysInfo_ParseSysInfo(AsText({data, size}), &info) == kOk) {
        IgnoreResult(SysInfo_GetServerDesc(info.Model, &desc));
        IgnoreResult(SysInfo_DescFromSysInfo(info, &desc, kSysInfoAllFields));
    }
    return 0;
}
