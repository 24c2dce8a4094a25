// zavlink.h: control of the kernel driver stand-in (libzavlink.so) for tests.
// The stand-in answers the driver's requests on the descriptors it hands out
// for "/dev/zavlink%d"; this header is only for the tests that drive it.
//
// The simulated board comes from a small text file, one directive a line
// ('#' starts a comment, numbers in C notation):
//   shared PREFIX          optional: memory and control state live in files
//                          PREFIX.dev<N> and PREFIX.state, so another process
//                          that loads the same board file sees them
//   device N               starts device N (0-31); the lines below belong to it
//   irq LINE               interrupt line answered by request 5
//   signature WORD         carrier signature word (bank 4, offset 0)
//   boardtype WORD         board type word (bank 4, offset 50)
//   module M TYPE [wide]   identification word of module M (0-7) in bank 4
//   bank B PHYS LENGTH     bank B (0-8) at physical address PHYS (below 4 GiB)
// A process that preloads the stand-in reads the file named by the
// environment variable ZAVLINK_BOARD at its first open of a device node;
// without it every open passes through to the system. A program built with
// AddressSanitizer needs that runtime ahead of the stand-in in LD_PRELOAD.
//
// Interrupts are latched: a raised interrupt stays pending for its bank (and
// for the device as a whole) until a wait that names it returns, so a test
// may raise before or after the waiter blocks. Interrupt state and waits are
// per process; memory, the request log and injected faults are shared with
// other processes when the board file says "shared".
//
// Every function may be called from any thread.
#ifndef ZAVLINK_H
#define ZAVLINK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// What a log entry or an injected fault refers to: requests 1-9 by number,
// then the system calls on a device descriptor.
enum {
  ZAVLINK_OP_BADREQUEST = 0,  // a control code the driver does not know
  ZAVLINK_OP_OPEN = 10,
  ZAVLINK_OP_CLOSE = 11,
  ZAVLINK_OP_SEEK = 12,
  ZAVLINK_OP_READ = 13,
  ZAVLINK_OP_WRITE = 14,
  ZAVLINK_OP_COUNT = 15
};

enum { ZAVLINK_MAX_DEVICES = 32, ZAVLINK_BANKS = 9, ZAVLINK_LOG_MAX = 4096 };

// One request as the stand-in received it. The same layout in 32-bit and
// 64-bit processes, since a shared log is read by both.
struct zavlink_log_entry {
  uint32_t dev;
  uint32_t op;      // ZAVLINK_OP_* or the request number 1-9
  uint32_t code;    // control code as passed (ioctl); 0 otherwise
  int32_t arg;      // bank of request 1, 3 or 8, pair count of request 9,
                    // seek origin; else 0
  uint64_t pos;     // seek position, or the position of a read or write
  uint32_t length;  // bytes asked to read or write
  int32_t result;   // what the call returned (-1: failed with an errno)
};

// Loads a board file afresh: memory zeroed (then the identification words
// written), interrupts, log and faults cleared. Returns 0 or -errno. Open
// descriptors keep the memory they had.
int zavlink_load_board(const char* path);

// Raises an interrupt of bank `bank` (0-8) of device `dev`: counts it, marks
// it pending and in the shadow byte, wakes the waits that name it.
// Returns 0, or -EINVAL for a device or bank not on the board.
int zavlink_raise_interrupt(int dev, int bank);

// Number of threads of this process blocked in an interrupt wait now.
int zavlink_blocked_waiters(void);

// Copies bank memory (offset from the bank's first byte); 0 or -EINVAL when
// the range does not lie inside the bank.
int zavlink_read_bank(int dev, int bank, uint32_t offset, void* buf, size_t n);
int zavlink_write_bank(int dev, int bank, uint32_t offset, const void* buf, size_t n);

// Makes the next `times` operations `op` on device `dev` fail with `err`
// (times -1: until cleared; 0: clears).
int zavlink_inject_errno(int dev, int op, int err, int times);

// Makes the next `times` reads or writes of device `dev` short: they move
// and report `delta` bytes fewer than asked (delta <= 0; like the system's
// own calls, a read or write never reports more than it was asked for).
int zavlink_inject_count(int dev, int op, int delta, int times);

// Clears every injected fault.
void zavlink_clear_faults(void);

// The request log, oldest first; it holds the first ZAVLINK_LOG_MAX entries.
uint32_t zavlink_log_count(void);
int zavlink_log_get(uint32_t index, struct zavlink_log_entry* out);
void zavlink_log_clear(void);

// Descriptors of device `dev` open in this process.
int zavlink_open_descriptors(int dev);

#ifdef __cplusplus
}
#endif

#endif  // ZAVLINK_H
