// What the end of the shutdown countdown asks of the machines that share the UPS, before this one goes down.
#pragma once

class SecondaryShutdown
{
public:
    virtual ~SecondaryShutdown() = default;
    // Tells the secondaries to shut down and returns once they have left
    // (or a bound has passed); the window keeps running meanwhile.
    virtual void ShutDownSecondaries() = 0;
};
