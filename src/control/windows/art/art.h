// Identifiers of the bitmaps in art.rc.
#pragma once

#define IDB_VOLUME_SCALE 242
#define IDB_MICROPHONE 270   // microphone pane open, closed; talk
#define IDB_ZOOM_SPEAKER 271 // zoom pane closed, open; speaker pane open, closed
#define IDB_RECORD 272       // ready, recording
#define IDB_PLAYBACK 273     // pause, play, stop
#define IDB_SPEAKER_MUTE 274
#define IDB_MICROPHONE_MUTE 275
#define IDB_FULL_SCREEN 303
