// The private way for a program built with the Linux library to reach a
// serial board whose program already runs: when the program defines this
// function (the `talvec` tool does, for --attach) and it answers non-zero,
// the serial line opens without the board's reset exchange, and a read of
// one word shows that the firmware answers instead.  The library only
// refers to it, weakly: it exports nothing new, and a host that does not
// define it gets the reset as ever.  Not installed; no host should rely on
// it.
#pragma once

extern "C" int talvec_private_open_without_reset(void) __attribute__((weak));
