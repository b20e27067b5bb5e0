// A way to stop an SMTP exchange from another thread: every wait of the socket wakes on it.
#pragma once

#include <atomic>

class SmtpCancel
{
public:
    SmtpCancel();
    ~SmtpCancel();
    SmtpCancel(const SmtpCancel &) = delete;
    SmtpCancel &operator=(const SmtpCancel &) = delete;

    // Safe from any thread; the exchange then fails with "cancelled" at its
    // next wait (or at once when it is waiting).
    void cancel();
    bool cancelled() const { return cancelled_.load(); }
    // Readable once cancelled; polled beside the socket.
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    std::atomic<bool> cancelled_{false};
};
