#pragma once
// The six built-in clips as RIFF/WAVE images (PCM, mono, 11025 Hz, 8 bit). Their bytes are
// written at build time by tools/MakeClips.cpp into a generated source of this library.

#include "ToolsSound.h"

extern const ClipImage ConnectClipImage; // connection to the time server established
extern const ClipImage DoneClipImage;    // system time synchronised
extern const ClipImage FailClipImage;    // synchronisation failed
extern const ClipImage ClickClipImage;   // a second start handed over
extern const ClipImage AlertClipImage;   // message and input window events
extern const ClipImage TickClipImage;    // toolkit countdown switched, value clamped
