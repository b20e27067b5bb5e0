// The emulated standard UPS of the device-layer tests, built into the monitor's device tests as well.
#include "../devices/emulated_standard_ups.cpp"
