// StateCall: one setter call on the three states, so the links can keep their decoding tables as data.
#pragma once

#include "monitor/powerstates.h"

#include <cstdint>

// A link reports a change as calls on PowerStates in an order that matters
// (the countdown is cancelled or armed by them); a table row lists the calls.
struct StateCall
{
    void (PowerStates::*setter)(UpsState, bool);
    UpsState state;
};

// Makes the calls of one row in their order, none forced.
template <typename Calls> void Apply(PowerStates &states, const Calls &calls)
{
    for (const StateCall &call : calls)
        (states.*call.setter)(call.state, false);
}
