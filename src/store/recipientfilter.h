// Which recipients a record set over the Emails table shows, by their mail event.
#pragma once

#include "store/mailevent.h"

struct RecipientFilter
{
    enum class Kind {
        Everyone,
        OneEvent,       // the recipients of exactly this event (the settings dialog's list)
        EventAndAll,    // those of this event and those of every event (an alert's recipients)
    };

    Kind kind = Kind::Everyone;
    MailEvent event = MailEvent::All;

    static RecipientFilter Everyone() { return {}; }
    static RecipientFilter Of(MailEvent event) { return {Kind::OneEvent, event}; }
    static RecipientFilter AlertOf(MailEvent event) { return {Kind::EventAndAll, event}; }

    bool operator==(const RecipientFilter &) const = default;
};
