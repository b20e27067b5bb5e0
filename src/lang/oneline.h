// OneLine: a text with its line breaks turned into spaces, for places that hold exactly one line.
#pragma once

#include <QString>

// Each CR and each LF becomes one space (a CR LF pair two), so the text keeps
// its length: a mail header cannot be split by it, a display line does not
// shift the lines below.
inline QString OneLine(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}
