// The cancel signal of an SMTP exchange, an eventfd the socket's polls include.
#include "alerts/linux/smtpcancel.h"

#include <sys/eventfd.h>
#include <unistd.h>

SmtpCancel::SmtpCancel() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SmtpCancel::~SmtpCancel()
{
    if (fd_ >= 0) ::close(fd_);
}

void SmtpCancel::cancel()
{
    cancelled_.store(true);
    if (fd_ >= 0) {
        const eventfd_t one = 1;
        (void)::write(fd_, &one, sizeof one);
    }
}
