// The one place that knows which server families are built in.
#include "streaming/family3k/parser3k.h"
#include "streaming/family3k/sc_operation3000.h"
#include "streaming/family456k/family456k.h"
#include "streaming/manager/stream_manager.h"
#include "streaming/manager/talk_upload.h"
#include "streaming/parsers/mjpeg_parser.h"
#include "streaming/rtsp/sc_operation7000.h"

namespace korvane {
namespace {

void StreamMgr_Register456KModule()
{
    SC_5K_RegisterOperations();
    SC_5K_RegisterParser();
}

void StreamMgr_Register2KModule()
{
    SC_2K_RegisterParser();
}

void StreamMgr_Register3KModule()
{
    SC_3K_RegisterOperations();
    SC_3K_RegisterParsers();
}

} // namespace

Result StreamMgr_RegisterModules()
{
    // Only once, because other controls' threads may be reading the tables.
    [[maybe_unused]] static const bool registered = [] {
        StreamMgr_Register3KModule();
        StreamMgr_Register7KModule();
        StreamMgr_Register456KModule();
        StreamMgr_Register2KModule();
        StreamMgr_RegisterSIPModule();
        return true;
    }();
    return kOk;
}

} // namespace korvane
