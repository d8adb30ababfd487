#pragma once
#include "kernel/state_event.h"

// Fired when the outermost edit opens.
class KX_API KxOpBeginEditEvent : public KxOpStateEvent {
public:
    KxOpBeginEditEvent() : KxOpStateEvent("KxOpBeginEditEvent") {}
};

// Fired when the outermost edit closes, after its coalesced changes were delivered.
class KX_API KxOpEndEditEvent : public KxOpStateEvent {
public:
    KxOpEndEditEvent() : KxOpStateEvent("KxOpEndEditEvent") {}
};
