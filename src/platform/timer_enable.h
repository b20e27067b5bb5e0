// EnableTimer: starts a QTimer only when it is not running, so its interval is never restarted.
#pragma once

#include <QTimer>

// Enabling a timer that runs already must not restart its interval: a window
// opened by the first report is neither extended nor restarted by later ones.
inline void EnableTimer(QTimer &timer)
{
    if (!timer.isActive()) timer.start();
}
