// The UPS status codes of the USB link and the state calls of each, shared by every link that reports them.
#pragma once

class PowerStates;

// The status code in the first data byte of the USB UPS's input report; other
// links translate what their UPS says into the same codes.
enum UpsStatusCode : int {
    kUpsOnBattery = 1,       // mains failed, battery still fine
    kUpsOnBatteryLow = 2,    // mains failed, battery low
    kUpsOnMains = 3,         // mains and battery both fine
    kUpsStatusUnknown = -1,  // no usable code
};

// Makes the calls of the code's row, none forced, in the order that matters
// to the countdown (a battery recovery, which cancels it, before a mains
// failure, which arms it); any other code sets mains and battery Unknown. The
// link state is the caller's.
void ApplyUpsStatusCode(PowerStates &states, int code);
