// The private messages and timers of the control's window, and the events that it fires.
#pragma once

#include "com/base.h"
#include "com/window.h"

namespace korvane {

class CKorvaneCtrl;

// The comments give wParam and lParam.
enum PrivateMessage : UINT {
    UM_DZOOM_REDRAW = 1801,
    UM_WARNING = 3025, // Warning; its parameter
    UM_NEW_VIDEO = 3026,
    UM_NEW_AUDIO_PIECE = 3027,
    UM_CONNECTION_STATE = 3028, // ConnectionNews; EConnectionType
    UM_MD_ALERT = 3029,         // bit i: window i alerts; byte i: its level
    UM_PROTOCOL_ROLLING = 3030,
    UM_DIDO_ALERT = 3032,          // changed bits; current bits
    UM_VIDEO_SIZE = 3033,          // width; height
    UM_MEDIADB_REPAIR_DONE = 3034, // result; whether it was a whole database
    UM_CONNECTED = 3040,           // the window thread's share of a new connection
    UM_SCHEDULE_RECONNECT = 3041,
    UM_SWITCH_URL = 3042,
    UM_PRESENTATION_FAILED = 3043,
    UM_MOTION_NEW = 4025,
    UM_MOTION_SAVE = 4026,
    UM_MOTION_RENAME = 4027,
    UM_TALK_STATE = 4129,
    UM_MOTION_RELOAD = 4130,
    UM_RTSP_STATE = 4131,         // ERtspState; whether the range is known
    UM_RTSP_SEEK = 4132,          // position in ten-thousandths
    UM_SLIDER_TRACKING = 4133,    // whether the user holds the slider
    UM_RTSP_POSITION_TEXT = 4134, // position; buffer
    UM_RTSP_POSITION = 4135,      // position
    UM_AVI_STATUS = 4136,         // EAVIRecordState
    UM_RECORD_ERROR = 4137,
    UM_RECORD_DISK = 4138,
    UM_AVI_STOP = 4139,
    UM_NEW_PACKET = 4140,
    UM_MASK_RELOAD = 4142,
    UM_MP4_STATUS = 4143, // EAVIRecordState
    UM_MP4_STOP = 4144,
    UM_SERVER_MODEL_TYPE = 4145, // EServerModelType
    UM_AVI_FILE_NAME = 4146,     // seconds since 1970
    UM_RTSP_RESTART = 4147,
    UM_CONNECT_THREAD_END = 4148,
    UM_VIDEO_SIGNAL = 4150, // EVideoSignalState
    UM_MAX_RECONNECTION = 4152,
    UM_HTTP_REQUEST_FAILED = 4153,    // HTTP status
    UM_TALK_STATUS = 4157,            // ETalkStatus
    UM_VIDEO_CODEC = 4158,            // EVideoCodecType
    UM_PROTOCOL_ROLLING_EVENT = 4159, // EConnProtocol
    UM_RTSP_STATUS = 4160,            // ERtspState
    UM_DO_CHANGE = 4161,              // 1 on success
    UM_AVI_START_WAITING = 4162,
    UM_AVI_FAILED = 4170,
    UM_AVI_ARM_TIMEOUT = 4171,
    UM_AVI_RESTARTED = 4172,
    UM_MUTE_BUTTON = 4225,   // 1 speaker, 2 microphone; muted
    UM_VOLUME_CHANGE = 4226, // 1 speaker, 2 microphone; volume
    UM_TALK_BUTTON = 4227,   // 1 starts, 0 stops
    UM_TALK_ENDED = 4228,
    UM_RTSP_PLAYPAUSE = 4229, // ERtspState
    UM_RTSP_STOP = 4230,
    UM_AVI_RECORD_BUTTON = 4231, // EAVIRecordState
    UM_MP4_RECORD_BUTTON = 4232, // EAVIRecordState
    UM_FULLSCREEN_BUTTON = 4234, // 1 enters
    UM_FULLSCREEN_KEY = 4235,    // virtual key
    UM_MASK_NEW = 4825,
    UM_MASK_SAVE = 4826,
    UM_MASK_RENAME = 4827,
    UM_REGION_ACTIVATE = 5025,
    UM_REGION_DESTROY = 5026,
    UM_REGION_MOVED = 5027,
    UM_DZOOM_ENABLE = 7125,
    UM_DZOOM_FACTOR = 7126,
    UM_DZOOM_ORIGIN = 7127,
    UM_DZOOM_NAVIGATOR = 7128,
};

// These may come with every frame, and the next one makes up for one that is lost.
constexpr bool IsFrameNews(UINT message)
{
    return message == UM_MD_ALERT || message == UM_RTSP_POSITION;
}

enum ConnectionNews : WPARAM { kConnectionOk = 1, kConnectionBroken = 2 };

enum class TimerId : UINT_PTR {
    Reconnect = 1002,
    Wheel = 1003,
    RepaintEditors = 1004,
    SecondUrl = 1102,
    AviTimeout = 2001,
    FirstAnimationStep = 2002,
    Animation = 2003,
    Joystick = 2004,
    Mp4Blink = 2006,
    PictureWatch = 2007,
};

inline bool IsTimer(const com::Message& message, TimerId timer)
{
    return message.id == WM_TIMER && message.wParam == static_cast<WPARAM>(timer);
}

// The dispids of _IKorvaneCtrlEvents.
enum class HostEvent : DISPID {
    OnClick = 1,
    OnConnectionBroken = 2,
    OnNewAudioPiece = 3,
    OnConnectionOK = 5,
    OnRecordStatus = 6,
    OnMDAlert = 7,
    OnDIDOAlert = 8,
    OnNewVideo = 9,
    OnNewPacket = 10,
    OnAVIStatus = 11,
    OnMP4Status = 12,
    OnServerModelType = 13,
    OnRequestAVIFileName = 14,
    OnVideoSignalChange = 85,
    OnReachMaxReconnection = 87,
    OnHttpRequestFailed = 88,
    OnVideoCodec = 89,
    OnProtocolRolling = 90,
    OnTalkStatus = 900,
    OnRtspStatus = 901,
    OnDOChange = 902,
    OnEPTZSend = 905,
};

// Every feature has one of these, which sees each message and timer until one answers it.
using MessageHandler = com::Handled(CKorvaneCtrl& ctrl, const com::Message& message);

// The messages that do nothing but fire an event.
MessageHandler OnEventMessage;

} // namespace korvane
