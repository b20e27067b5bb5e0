// The alert mail events, stored with each recipient (Emails.ETYPE) in the order of the dialog's choice.
#pragma once

// A recipient of All receives the mails of every event; one of another code
// only the mails of that event.
enum class MailEvent : int {
    All = 0,
    MainsFailed = 1,
    MainsRestored = 2,
    BatteryLow = 3,
    BatteryRestored = 4,
};
