// zavlink.c: the kernel driver stand-in. Preloaded (or linked ahead of libc),
// it catches the opens of "/dev/zavlink%d" and answers the driver's requests
// on the descriptors it hands out. Each descriptor is a duplicate of a real
// memory file whose offsets are the simulated physical addresses, so the
// product's own mmap of a bank works unchanged. Codes and records are written
// here from the driver contract, not taken from the product's header, so a
// wrong code or layout on the product side shows up as a refused request.
#define _GNU_SOURCE
#include "zavlink.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

// Default visibility keeps the overriding libc calls and the zavlink_ control calls visible to the
// dynamic linker.
#define ZL_EXPORT __attribute__((visibility("default")))

// The driver's control codes: type 'E', Linux encoding.
#define REQ_BANK_INFO 0xC0184501u
// Each code has direction in bits 31-30, record size in bits 29-16, 'E' in bits 15-8 and the
// request number in the low byte. This one is read, 4 bytes, number 2.
#define REQ_INT_COUNT 0x80044502u
#define REQ_CHANNEL_COUNT 0xC0044503u
#define REQ_INT_CHANNELS 0x80014504u
#define REQ_IRQ_LINE 0x80044505u
// No direction or size bits. The request carries no record, so ioctl does not require an argument
// pointer for it.
#define REQ_WAIT_DEVICE 0x4506u
#define REQ_ENDIO 0x4507u
// Read-write, size 0x0C = 12, which is sizeof(struct irq_request), number 8.
#define REQ_WAIT_MODULE 0xC00C4508u
// Read-write, size 0x110 = 272, which is sizeof(struct multi_request), number 9.
#define REQ_WAIT_MULTIPLE 0xC1104509u

// The caller fills bank, and the answer fills address and length. The explicit padding and 8-byte
// alignment give 24 bytes (0x18 in the code) on 32- and 64-bit builds alike.
struct bank_info {
  uint32_t bank;
  uint32_t pad0;
  uint64_t address;
  uint32_t length;
  uint32_t pad1;
} __attribute__((aligned(8)));
_Static_assert(sizeof(struct bank_info) == 24, "bank info record");

// timeout is in milliseconds: negative waits for ever, 0 only looks. timed_out comes back 1 when
// nothing arrived.
struct irq_request {
  int32_t module;
  int32_t timeout;
  uint32_t timed_out;
};
_Static_assert(sizeof(struct irq_request) == 12, "irq request record");

// Each used pair is a device and either a bank or 255 for any bank of that device. On return, bit
// i of interrupting is set when pair i fired.
struct multi_request {
  int32_t pairs[32][2];
  int32_t numpairs;
  uint32_t interrupting;
  int32_t timeout;
  uint32_t timed_out;
};
_Static_assert(sizeof(struct multi_request) == 272, "multiple wait record");

_Static_assert(sizeof(struct zavlink_log_entry) == 32, "log entry is the same in 32 and 64 bits");

// An errno fault fails the request with that errno. A count fault changes the byte count a read or
// write reports.
enum { FAULT_NONE = 0, FAULT_ERRNO = 1, FAULT_COUNT = 2 };

// times gates the fault: at 0 it is inactive whatever kind and value hold, and -1 never runs out.
struct fault {
  int32_t kind;
  int32_t value;  // errno or count delta
  int32_t times;  // left; -1 = until cleared
  int32_t pad;
};

// What other processes share: injected faults and the request log. Fixed
// widths only, because a 32-bit process reads what a 64-bit one wrote.
struct shared_state {
  // Marks the state as initialised. A mapped file without it is zeroed and stamped.
  uint32_t magic;
  // Counts every logged request. It keeps rising past ZAVLINK_LOG_MAX, but only the first
  // ZAVLINK_LOG_MAX entries are stored.
  uint32_t log_count;
  struct fault faults[ZAVLINK_MAX_DEVICES][ZAVLINK_OP_COUNT];
  struct zavlink_log_entry log[ZAVLINK_LOG_MAX];
};
#define STATE_MAGIC 0x5a4c4e4bu

// phys is the bank's simulated physical address, which is also its byte offset in the device's
// memory file.
struct bank {
  int present;
  uint64_t phys;
  uint32_t length;
};

struct device {
  int present;
  int irq;
  int have_signature, have_boardtype;
  uint16_t signature, boardtype;
  uint16_t modinfo[8];
  int have_modinfo[8];
  struct bank banks[ZAVLINK_BANKS];
  // This process's own descriptor of the memory file. Descriptors handed to the product are
  // duplicates of it.
  int memfd;
  // The memory file's size: the highest bank end, at least 4096, rounded up to a multiple of 4096.
  uint64_t memsize;
  // Interrupt state, guarded by g_mu.
  uint32_t total;
  // Interrupts per bank, answered by REQ_CHANNEL_COUNT. total counts all banks together.
  uint32_t counts[ZAVLINK_BANKS];
  // Cleared one bit at a time by module waits, and by multiple waits naming that bank.
  uint32_t pending;    // bit per bank
  // Set by every interrupt and cleared only by the device wait or a 255 pair. It is independent of
  // the bank bits.
  int device_pending;  // any bank, for the device wait
  // Bits for banks 0-7 only. REQ_INT_CHANNELS returns them and clears them.
  uint8_t shadow;
};

// One open device descriptor. dev -1 marks the slot as free.
struct fdent {
  int fd;
  int dev;
  // Set only by lseek and by whole-stretch transfers. The high 32 bits are the repeat code and the
  // low 32 bits the card offset.
  uint64_t pos;
};

// At most this many device descriptors can be open at once. Beyond that, open fails with EMFILE.
enum { MAX_FDS = 256 };

// Guards the device table, the descriptor table, the loaded flags and every interrupt wait. g_cv
// is always waited on with this lock held.
static pthread_mutex_t g_mu = PTHREAD_MUTEX_INITIALIZER;
// Initialised in init_once on CLOCK_MONOTONIC, the same clock deadline_after reads, so timed waits
// are immune to wall-clock changes.
static pthread_cond_t g_cv;
static pthread_once_t g_once = PTHREAD_ONCE_INIT;
static int g_loaded;
static int g_env_tried;
static char g_shared_prefix[PATH_MAX];
static struct device g_dev[ZAVLINK_MAX_DEVICES];
// The mapped shared_state. It stays null until a board is installed, and until then logging and
// fault injection do nothing.
static struct shared_state* g_state;
// The number of threads currently parked inside wait_for, reported by zavlink_blocked_waiters.
static int g_blocked;
static struct fdent g_fds[MAX_FDS];
static int g_nfds;  // atomic: lets unrelated descriptors skip the lock

// The system's own functions, found behind this library.
static int (*real_open)(const char*, int, ...);
static int (*real_open64)(const char*, int, ...);
static int (*real_openat)(int, const char*, int, ...);
static int (*real_openat64)(int, const char*, int, ...);
static int (*real___open_2)(const char*, int);
static int (*real___open64_2)(const char*, int);
static int (*real___openat_2)(int, const char*, int);
static int (*real___openat64_2)(int, const char*, int);
static int (*real_close)(int);
static ssize_t (*real_read)(int, void*, size_t);
static ssize_t (*real___read_chk)(int, void*, size_t, size_t);
static ssize_t (*real_write)(int, const void*, size_t);
static off_t (*real_lseek)(int, off_t, int);
static off64_t (*real_lseek64)(int, off64_t, int);
static int (*real_ioctl)(int, unsigned long, ...);

// Each dlsym(RTLD_NEXT, ...) finds the definition that follows this library in lookup order. That
// is normally libc's, which the overrides pass unrelated calls to.
static void init_once(void) {
  real_open = dlsym(RTLD_NEXT, "open");
  real_open64 = dlsym(RTLD_NEXT, "open64");
  real_openat = dlsym(RTLD_NEXT, "openat");
  real_openat64 = dlsym(RTLD_NEXT, "openat64");
  real___open_2 = dlsym(RTLD_NEXT, "__open_2");
  real___open64_2 = dlsym(RTLD_NEXT, "__open64_2");
  real___openat_2 = dlsym(RTLD_NEXT, "__openat_2");
  real___openat64_2 = dlsym(RTLD_NEXT, "__openat64_2");
  real_close = dlsym(RTLD_NEXT, "close");
  real_read = dlsym(RTLD_NEXT, "read");
  real___read_chk = dlsym(RTLD_NEXT, "__read_chk");
  real_write = dlsym(RTLD_NEXT, "write");
  real_lseek = dlsym(RTLD_NEXT, "lseek");
  real_lseek64 = dlsym(RTLD_NEXT, "lseek64");
  real_ioctl = dlsym(RTLD_NEXT, "ioctl");
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&g_cv, &attr);
  pthread_condattr_destroy(&attr);
  // Statics start at 0, which would look like descriptor 0 and device 0, so every descriptor and
  // slot is marked unused with -1.
  for (int i = 0; i < ZAVLINK_MAX_DEVICES; ++i) g_dev[i].memfd = -1;
  for (int i = 0; i < MAX_FDS; ++i) {
    g_fds[i].fd = -1;
    g_fds[i].dev = -1;
  }
}

// Every entry point calls this first, so the real_ pointers and g_cv are ready before use.
static void init(void) { pthread_once(&g_once, init_once); }

// ---------------------------------------------------------------- board file

struct board {
  char shared_prefix[PATH_MAX];
  struct device dev[ZAVLINK_MAX_DEVICES];
};

static int parse_number(const char* s, uint64_t* out) {
  if (s == NULL) return -1;
  char* end = NULL;
  errno = 0;
  // Base 0 accepts decimal, 0x hex and leading-0 octal. Text after the number, as in "12k", fails
  // the check below.
  const unsigned long long v = strtoull(s, &end, 0);
  if (errno != 0 || end == s || *end != '\0') return -1;
  *out = v;
  return 0;
}

// Reads the board file; 0 or -errno. Runs without the lock held.
static int parse_board(const char* path, struct board* b) {
  // Anything the file does not mention stays 0: no irq, no identification words, no banks.
  memset(b, 0, sizeof *b);
  // "e" opens the file close-on-exec.
  FILE* f = fopen(path, "re");
  if (f == NULL) return -errno;
  char line[512];
  struct device* cur = NULL;
  int rc = 0;
  while (rc == 0 && fgets(line, sizeof line, f) != NULL) {
    char* hash = strchr(line, '#');
    // Everything from '#' to the end of the line is ignored.
    if (hash != NULL) *hash = '\0';
    char* save = NULL;
    char* word = strtok_r(line, " \t\r\n", &save);
    if (word == NULL) continue;
    // Takes up to three arguments. Further words on the line are ignored.
    char* a1 = strtok_r(NULL, " \t\r\n", &save);
    char* a2 = strtok_r(NULL, " \t\r\n", &save);
    char* a3 = strtok_r(NULL, " \t\r\n", &save);
    uint64_t v1 = 0, v2 = 0, v3 = 0;
    if (strcmp(word, "shared") == 0) {
      // Leaves 16 bytes for the ".state" and ".dev<n>" suffixes added later.
      if (a1 == NULL || strlen(a1) >= sizeof b->shared_prefix - 16) rc = -EINVAL;
      else snprintf(b->shared_prefix, sizeof b->shared_prefix, "%s", a1);
    } else if (strcmp(word, "device") == 0) {
      if (parse_number(a1, &v1) != 0 || v1 >= ZAVLINK_MAX_DEVICES) rc = -EINVAL;
      else {
        // The lines that follow describe this device until the next "device" line.
        cur = &b->dev[v1];
        cur->present = 1;
      }
    } else if (cur == NULL) {
      // Any keyword other than "shared" or "device" before the first "device" line is an error.
      rc = -EINVAL;
    } else if (strcmp(word, "irq") == 0) {
      if (parse_number(a1, &v1) != 0) rc = -EINVAL;
      else cur->irq = (int)v1;
    } else if (strcmp(word, "signature") == 0) {
      if (parse_number(a1, &v1) != 0 || v1 > 0xFFFF) rc = -EINVAL;
      else {
        cur->signature = (uint16_t)v1;
        cur->have_signature = 1;
      }
    } else if (strcmp(word, "boardtype") == 0) {
      if (parse_number(a1, &v1) != 0 || v1 > 0xFFFF) rc = -EINVAL;
      else {
        cur->boardtype = (uint16_t)v1;
        cur->have_boardtype = 1;
      }
    } else if (strcmp(word, "module") == 0) {
      if (parse_number(a1, &v1) != 0 || v1 > 7 || parse_number(a2, &v2) != 0 || v2 > 0x1F ||
          (a3 != NULL && strcmp(a3, "wide") != 0)) {
        rc = -EINVAL;
      } else {
        // The type sits in the low five bits and "wide" adds 0x20. For example, "module 3 0x11
        // wide" stores 0x31 for module 3.
        cur->modinfo[v1] = (uint16_t)(v2 | (a3 != NULL ? 0x20 : 0));
        cur->have_modinfo[v1] = 1;
      }
    } else if (strcmp(word, "bank") == 0) {
      if (parse_number(a1, &v1) != 0 || v1 >= ZAVLINK_BANKS || parse_number(a2, &v2) != 0 ||
          parse_number(a3, &v3) != 0 || v3 == 0 || v3 > 0xFFFFFFFFu || v2 + v3 > 0x100000000ull) {
        rc = -EINVAL;
      } else {
        cur->banks[v1].present = 1;
        cur->banks[v1].phys = v2;
        cur->banks[v1].length = (uint32_t)v3;
      }
    } else {
      rc = -EINVAL;
    }
  }
  fclose(f);
  return rc;
}

// ---------------------------------------------------------- memory and state

static int memory_path(char* out, size_t size, const char* prefix, int dev) {
  // For example, prefix "/tmp/b" and device 3 give "/tmp/b.dev3".
  const int n = snprintf(out, size, "%s.dev%d", prefix, dev);
  return n > 0 && (size_t)n < size ? 0 : -ENAMETOOLONG;
}

// Opens (fresh: creates anew, zeroed) a memory or state file of `size` bytes.
static int open_backing(const char* path, const char* memname, uint64_t size, int fresh,
                        int* created) {
  int fd = -1;
  *created = 0;
  if (path == NULL) {
    // With no shared prefix, the memory is an anonymous memfd, always new and zero-filled.
    fd = memfd_create(memname, MFD_CLOEXEC);
    *created = 1;
  } else {
    if (!fresh) {
      // Without fresh, an existing file is attached as it is, with its size and contents.
      fd = real_open(path, O_RDWR | O_CLOEXEC | O_LARGEFILE);
      // Only a missing file is made anew: another process's memory is never
      // replaced because this one could not open it.
      if (fd < 0 && errno != ENOENT) return -errno;
    }
    if (fd < 0) {
      // Removes any old file so O_EXCL creates a new, zeroed one. Processes that already map the
      // old file keep it.
      unlink(path);
      fd = real_open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_LARGEFILE, 0600);
      *created = 1;
    }
  }
  if (fd < 0) return -errno;
  // Only a new file is sized. An attached file keeps the size it already had.
  if (*created && ftruncate64(fd, (off64_t)size) != 0) {
    const int e = errno;
    real_close(fd);
    return -e;
  }
  return fd;
}

static void write_word(int fd, uint64_t at, uint16_t value) {
  // The low byte is written first, so words are little-endian.
  const uint8_t bytes[2] = {(uint8_t)(value & 0xFF), (uint8_t)(value >> 8)};
  if (pwrite64(fd, bytes, 2, (off64_t)at) != 2) return;
}

// Writes the identification words of the carrier register block (bank 4).
static void write_identification(const struct device* d) {
  // Bank 4 holds the carrier registers. The highest word written ends at offset 64, hence the
  // length check.
  const struct bank* b = &d->banks[4];
  if (!b->present || b->length < 64) return;
  if (d->have_signature) write_word(d->memfd, b->phys + 0, d->signature);
  if (d->have_boardtype) write_word(d->memfd, b->phys + 50, d->boardtype);
  for (int m = 0; m < 8; ++m) {
    if (!d->have_modinfo[m]) continue;
    // Modules 0-3 sit at offsets 8, 10, 12 and 14, and modules 4-7 at 56 to 62. For example,
    // module 5 is at 58.
    const uint64_t off = m < 4 ? 8 + 2u * (unsigned)m : 56 + 2u * (unsigned)(m - 4);
    write_word(d->memfd, b->phys + off, d->modinfo[m]);
  }
}

// Installs a parsed board; called with g_mu held. `fresh` zeroes shared files
// that already exist; otherwise they are attached as another process left them.
static int install_board(struct board* nb, int fresh) {
  char path[PATH_MAX];
  const char* prefix = nb->shared_prefix[0] != '\0' ? nb->shared_prefix : NULL;
  struct shared_state* st = MAP_FAILED;
  int created = 0;
  if (prefix == NULL) {
    // An anonymous shared mapping is seen only by this process and its forked children.
    st = mmap(NULL, sizeof *st, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    created = 1;
  } else {
    if (snprintf(path, sizeof path, "%s.state", prefix) >= (int)sizeof path) return -ENAMETOOLONG;
    const int fd = open_backing(path, NULL, sizeof *st, fresh, &created);
    if (fd < 0) return fd;
    st = mmap(NULL, sizeof *st, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The mapping stays valid after its descriptor is closed.
    real_close(fd);
  }
  if (st == MAP_FAILED) return -errno;
  if (created || st->magic != STATE_MAGIC) {
    memset(st, 0, sizeof *st);
    st->magic = STATE_MAGIC;
  }
  for (int i = 0; i < ZAVLINK_MAX_DEVICES; ++i) {
    struct device* d = &nb->dev[i];
    d->memfd = -1;
    if (!d->present) continue;
    // Starts at 4096 so a device with no banks still gets one page.
    uint64_t end = 4096;
    for (int k = 0; k < ZAVLINK_BANKS; ++k) {
      if (d->banks[k].present && d->banks[k].phys + d->banks[k].length > end)
        end = d->banks[k].phys + d->banks[k].length;
    }
    // For example, a bank at 0x10000 of length 0x2345 ends at 0x12345, giving memsize 0x13000.
    d->memsize = (end + 4095) & ~(uint64_t)4095;
    char memname[32];
    snprintf(memname, sizeof memname, "zavlink%d", i);
    int rc = prefix == NULL ? 0 : memory_path(path, sizeof path, prefix, i);
    const int fd =
        rc != 0 ? rc
                : open_backing(prefix == NULL ? NULL : path, memname, d->memsize, fresh, &created);
    // On failure, releases the memory files opened so far and the state mapping. The previous
    // board stays installed.
    if (fd < 0) {
      for (int j = 0; j < i; ++j) {
        if (nb->dev[j].memfd >= 0) real_close(nb->dev[j].memfd);
      }
      munmap(st, sizeof *st);
      return fd;
    }
    d->memfd = fd;
    // Identification words go only into new memory. Attached memory keeps what the other process
    // wrote.
    if (created) write_identification(d);
  }
  // Open descriptors keep the files they duplicated; only our own copies go.
  for (int i = 0; i < ZAVLINK_MAX_DEVICES; ++i) {
    if (g_dev[i].memfd >= 0) real_close(g_dev[i].memfd);
  }
  if (g_state != NULL) munmap(g_state, sizeof *g_state);
  // The parsed board was zero-filled by parse_board, so installing also resets every interrupt
  // counter and pending bit.
  memcpy(g_dev, nb->dev, sizeof g_dev);
  memcpy(g_shared_prefix, nb->shared_prefix, sizeof g_shared_prefix);
  g_state = st;
  g_loaded = 1;
  return 0;
}

// The file is parsed without holding the lock, and only the install runs under g_mu.
static int load(const char* path, int fresh) {
  struct board* nb = malloc(sizeof *nb);
  if (nb == NULL) return -ENOMEM;
  int rc = parse_board(path, nb);
  if (rc == 0) {
    pthread_mutex_lock(&g_mu);
    rc = install_board(nb, fresh);
    pthread_mutex_unlock(&g_mu);
  }
  free(nb);
  return rc;
}

// A preloaded process learns its board from the environment, once.
static void load_from_environment(void) {
  pthread_mutex_lock(&g_mu);
  // An explicit zavlink_load_board also counts as tried, so the environment never replaces it.
  const int tried = g_env_tried || g_loaded;
  g_env_tried = 1;
  pthread_mutex_unlock(&g_mu);
  if (tried) return;
  const char* path = getenv("ZAVLINK_BOARD");
  // Loads without fresh, so preloaded processes attach to the shared files another process already
  // set up.
  if (path != NULL && path[0] != '\0') load(path, 0);
}

// ------------------------------------------------------------ log and faults

static void log_request(uint32_t dev, uint32_t op, uint32_t code, int32_t arg, uint64_t pos,
                        uint32_t length, int32_t result) {
  if (g_state == NULL) return;
  // The count is shared between processes, so each request claims its own index atomically.
  // Indices at or past ZAVLINK_LOG_MAX are dropped.
  const uint32_t i = __atomic_fetch_add(&g_state->log_count, 1, __ATOMIC_ACQ_REL);
  if (i >= ZAVLINK_LOG_MAX) return;
  struct zavlink_log_entry* e = &g_state->log[i];
  e->dev = dev;
  e->op = op;
  e->code = code;
  e->arg = arg;
  e->pos = pos;
  e->length = length;
  e->result = result;
}

// Takes one use of a fault of `kind` set on (dev, op); returns 1 and its value.
static int take_fault(int dev, int op, int kind, int32_t* value) {
  if (g_state == NULL || dev < 0 || dev >= ZAVLINK_MAX_DEVICES || op < 0 || op >= ZAVLINK_OP_COUNT)
    return 0;
  struct fault* f = &g_state->faults[dev][op];
  int32_t times = __atomic_load_n(&f->times, __ATOMIC_ACQUIRE);
  for (;;) {
    // A fault of another kind on the same (dev, op) is left untaken. For example, the count check
    // in transfer ignores an errno fault.
    if (times == 0 || __atomic_load_n(&f->kind, __ATOMIC_RELAXED) != kind) return 0;
    // -1 is left as it is, and positive counts step down: 2 becomes 1 and then 0, after which the
    // fault is inactive.
    const int32_t next = times < 0 ? times : times - 1;
    // The compare-and-swap lets processes sharing the state consume one use each without a lock. A
    // failed swap reloads times and retries.
    if (__atomic_compare_exchange_n(&f->times, &times, next, 0, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
      break;
  }
  *value = __atomic_load_n(&f->value, __ATOMIC_RELAXED);
  return 1;
}

// ------------------------------------------------------------ descriptors

static struct fdent* find_fd(int fd) {
  for (int i = 0; i < MAX_FDS; ++i) {
    if (g_fds[i].dev >= 0 && g_fds[i].fd == fd) return &g_fds[i];
  }
  return NULL;
}

static int is_ours_hint(int fd) {
  // This is only a hint: when no device descriptor is open, every call skips the lock. When some
  // are open, find_fd gives the answer.
  return fd >= 0 && __atomic_load_n(&g_nfds, __ATOMIC_ACQUIRE) > 0;
}

// Device number of "/dev/zavlink<digits>", else -1 (another path).
static int device_of_path(const char* path) {
  static const char kPrefix[] = "/dev/zavlink";
  if (path == NULL || strncmp(path, kPrefix, sizeof kPrefix - 1) != 0) return -1;
  const char* p = path + sizeof kPrefix - 1;
  if (*p < '0' || *p > '9') return -1;
  long n = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + (*p - '0');
    // Stops at seven digits, so the number cannot overflow. Larger numbers count as another path.
    if (n > 1000000) return -1;
  }
  // "/dev/zavlink12" gives 12, while "/dev/zavlink1a" and "/dev/zavlink" give -1. Only the path
  // text is compared, never dirfd.
  return *p == '\0' ? (int)n : -1;
}

// Opens a device node; returns -2 when the path is not ours (pass through).
static int open_device(const char* path, int flags) {
  init();
  const int dev = device_of_path(path);
  if (dev < 0) return -2;
  load_from_environment();
  pthread_mutex_lock(&g_mu);
  // With no board, even a zavlink path goes to the real open.
  if (!g_loaded) {
    pthread_mutex_unlock(&g_mu);
    return -2;
  }
  int result = -1, err = 0;
  int32_t injected = 0;
  if (dev >= ZAVLINK_MAX_DEVICES || !g_dev[dev].present) {
    err = ENOENT;
  } else if (take_fault(dev, ZAVLINK_OP_OPEN, FAULT_ERRNO, &injected)) {
    err = injected;
  } else {
    int slot = -1;
    for (int i = 0; i < MAX_FDS && slot < 0; ++i) {
      if (g_fds[i].dev < 0) slot = i;
    }
    const int fd =
        slot < 0 ? -1 : fcntl(g_dev[dev].memfd, (flags & O_CLOEXEC) ? F_DUPFD_CLOEXEC : F_DUPFD, 0);
    if (slot < 0) {
      err = EMFILE;
    } else if (fd < 0) {
      err = errno;
    } else {
      g_fds[slot].fd = fd;
      g_fds[slot].dev = dev;
      g_fds[slot].pos = 0;
      __atomic_add_fetch(&g_nfds, 1, __ATOMIC_ACQ_REL);
      result = fd;
    }
  }
  // Logged whether or not the open succeeded, with the flags as the argument and the descriptor or
  // -1 as the result.
  log_request((uint32_t)dev, ZAVLINK_OP_OPEN, 0, flags, 0, 0, result);
  pthread_mutex_unlock(&g_mu);
  if (result < 0) errno = err;
  return result;
}

// O_TMPFILE spans several bits, so all of them must be set.
static int mode_wanted(int flags) { return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE; }

// Reads the mode only when the flags say one was passed, since reading an absent variadic argument
// is undefined.
#define TAKE_MODE(flags, last)      \
  mode_t mode = 0;                  \
  if (mode_wanted(flags)) {         \
    va_list ap;                     \
    va_start(ap, last);             \
    mode = (mode_t)va_arg(ap, int); \
    va_end(ap);                     \
  }

ZL_EXPORT int open(const char* path, int flags, ...) {
  TAKE_MODE(flags, flags);
  const int r = open_device(path, flags);
  return r != -2 ? r : real_open(path, flags, mode);
}

ZL_EXPORT int open64(const char* path, int flags, ...) {
  TAKE_MODE(flags, flags);
  const int r = open_device(path, flags);
  return r != -2 ? r : real_open64(path, flags, mode);
}

ZL_EXPORT int openat(int dirfd, const char* path, int flags, ...) {
  TAKE_MODE(flags, flags);
  const int r = open_device(path, flags);
  return r != -2 ? r : real_openat(dirfd, path, flags, mode);
}

ZL_EXPORT int openat64(int dirfd, const char* path, int flags, ...) {
  TAKE_MODE(flags, flags);
  const int r = open_device(path, flags);
  return r != -2 ? r : real_openat64(dirfd, path, flags, mode);
}

int __open_2(const char* path, int flags);
int __open64_2(const char* path, int flags);
int __openat_2(int dirfd, const char* path, int flags);
int __openat64_2(int dirfd, const char* path, int flags);

ZL_EXPORT int __open_2(const char* path, int flags) {
  const int r = open_device(path, flags);
  if (r != -2) return r;
  // Falls back to the plain call when libc has no fortified variant.
  return real___open_2 != NULL ? real___open_2(path, flags) : real_open(path, flags);
}

ZL_EXPORT int __open64_2(const char* path, int flags) {
  const int r = open_device(path, flags);
  if (r != -2) return r;
  return real___open64_2 != NULL ? real___open64_2(path, flags) : real_open64(path, flags);
}

ZL_EXPORT int __openat_2(int dirfd, const char* path, int flags) {
  const int r = open_device(path, flags);
  if (r != -2) return r;
  return real___openat_2 != NULL ? real___openat_2(dirfd, path, flags)
                                 : real_openat(dirfd, path, flags);
}

ZL_EXPORT int __openat64_2(int dirfd, const char* path, int flags) {
  const int r = open_device(path, flags);
  if (r != -2) return r;
  return real___openat64_2 != NULL ? real___openat64_2(dirfd, path, flags)
                                   : real_openat64(dirfd, path, flags);
}

ZL_EXPORT int close(int fd) {
  init();
  if (is_ours_hint(fd)) {
    pthread_mutex_lock(&g_mu);
    struct fdent* e = find_fd(fd);
    if (e != NULL) {
      log_request((uint32_t)e->dev, ZAVLINK_OP_CLOSE, 0, 0, 0, 0, 0);
      // Frees the slot before the real close, so a descriptor number the system reuses is not
      // taken for a device.
      e->dev = -1;
      e->fd = -1;
      __atomic_sub_fetch(&g_nfds, 1, __ATOMIC_ACQ_REL);
    }
    pthread_mutex_unlock(&g_mu);
  }
  // The real descriptor is closed in every case.
  return real_close(fd);
}

// ------------------------------------------------------------------ seek

// Seeks a device descriptor; only positions from the start make sense for
// the driver. Returns 1 when `fd` is ours (result in *out).
static int seek_device(int fd, int64_t offset, int whence, int64_t* out) {
  if (!is_ours_hint(fd)) return 0;
  pthread_mutex_lock(&g_mu);
  struct fdent* e = find_fd(fd);
  if (e == NULL) {
    pthread_mutex_unlock(&g_mu);
    return 0;
  }
  int32_t injected = 0;
  int err = 0;
  // Only absolute positions are accepted. SEEK_CUR, SEEK_END and negative offsets fail with
  // EINVAL.
  if (take_fault(e->dev, ZAVLINK_OP_SEEK, FAULT_ERRNO, &injected)) err = injected;
  else if (whence != SEEK_SET || offset < 0) err = EINVAL;
  else e->pos = (uint64_t)offset;
  *out = err != 0 ? -1 : offset;
  log_request((uint32_t)e->dev, ZAVLINK_OP_SEEK, 0, whence, (uint64_t)offset, 0, err != 0 ? -1 : 0);
  pthread_mutex_unlock(&g_mu);
  if (err != 0) errno = err;
  return 1;
}

ZL_EXPORT off_t lseek(int fd, off_t offset, int whence) {
  init();
  int64_t r = 0;
  if (!seek_device(fd, (int64_t)offset, whence, &r)) return real_lseek(fd, offset, whence);
  // With a 32-bit off_t, a position carrying a repeat code cannot be returned, so this fails with
  // EOVERFLOW.
  if (r > (int64_t)(((uint64_t)1 << (sizeof(off_t) * 8 - 1)) - 1)) {
    errno = EOVERFLOW;
    return -1;
  }
  return (off_t)r;
}

ZL_EXPORT off64_t lseek64(int fd, off64_t offset, int whence) {
  init();
  int64_t r = 0;
  if (!seek_device(fd, (int64_t)offset, whence, &r)) return real_lseek64(fd, offset, whence);
  return (off64_t)r;
}

// ------------------------------------------------------------------ DMA

// A read or write at the descriptor's position: repeat code in bits 63-32,
// card offset (from bank 0's physical address) in bits 31-0. Repeat code 0
// moves a stretch of memory; 2, 4 and 8 move units of that many bytes, all
// at the same address. Returns 1 when `fd` is ours (result in *out).
static int transfer(int fd, void* buf, size_t n, int writing, ssize_t* out) {
  if (!is_ours_hint(fd)) return 0;
  pthread_mutex_lock(&g_mu);
  struct fdent* e = find_fd(fd);
  if (e == NULL) {
    pthread_mutex_unlock(&g_mu);
    return 0;
  }
  const int op = writing ? ZAVLINK_OP_WRITE : ZAVLINK_OP_READ;
  const struct device* d = &g_dev[e->dev];
  const uint64_t pos = e->pos;
  // For example, position 0x0000000400000100 gives repeat 4 and card offset 0x100.
  const uint32_t repeat = (uint32_t)(pos >> 32);
  const uint32_t card = (uint32_t)pos;
  int32_t injected = 0;
  int err = 0;
  ssize_t reported = (ssize_t)n;
  size_t moved = n;
  // The bytes touched at one address: all n for repeat 0, otherwise one unit.
  const size_t unit = repeat == 0 ? n : repeat;
  uint64_t phys = 0;
  if (take_fault(e->dev, op, FAULT_ERRNO, &injected)) {
    err = injected;
  } else if (repeat != 0 && repeat != 2 && repeat != 4 && repeat != 8) {
    err = EINVAL;
  } else if (n < 16 || n % 8 != 0 || n > 0x7FFFFFFF) {
    err = EINVAL;
  } else if (!d->banks[0].present) {
    err = ENXIO;
  } else {
    // The sum wraps to 32 bits. For example, bank 0 at 0x1000 with card 0x20 gives 0x1020, and
    // [phys, phys+unit) must lie inside one present bank.
    phys = (uint32_t)(d->banks[0].phys + card);
    int inside = 0;
    for (int k = 0; k < ZAVLINK_BANKS && !inside; ++k) {
      const struct bank* b = &d->banks[k];
      inside = b->present && phys >= b->phys && phys + unit <= b->phys + b->length;
    }
    if (!inside) err = EFAULT;
  }
  // With n 64 and a delta of -16, the transfer reports 48 and moves 48 bytes. A delta of -100
  // reports and moves 0.
  if (err == 0 && take_fault(e->dev, op, FAULT_COUNT, &injected)) {
    const int64_t r = (int64_t)n + injected;
    reported = r < 0 ? 0 : (ssize_t)r;
    moved = (size_t)reported < n ? (size_t)reported : n;
  }
  if (err == 0) {
    // Repeat code 0 moves the whole stretch at once; the others move each
    // unit to or from the one address.
    uint8_t* p = buf;
    const size_t step = repeat == 0 ? moved : unit;
    // For repeat 4 with 48 bytes to move, this moves 12 units, all at phys. Bytes left over that
    // do not fill a whole unit are not moved.
    for (size_t done = 0; step > 0 && done + step <= moved; done += step) {
      const ssize_t r = writing ? pwrite64(d->memfd, p + done, step, (off64_t)phys)
                                : pread64(d->memfd, p + done, step, (off64_t)phys);
      if (r != (ssize_t)step) {
        err = EIO;
        break;
      }
    }
    // Only whole-stretch transfers advance the position. Repeated units leave it where it is.
    if (repeat == 0 && err == 0) e->pos += moved;
  }
  *out = err != 0 ? -1 : reported;
  // Logs the position before the transfer and the requested length, not the count moved.
  log_request((uint32_t)e->dev, (uint32_t)op, 0, 0, pos, (uint32_t)n, (int32_t)*out);
  pthread_mutex_unlock(&g_mu);
  if (err != 0) errno = err;
  return 1;
}

ZL_EXPORT ssize_t read(int fd, void* buf, size_t n) {
  init();
  ssize_t r = 0;
  return transfer(fd, buf, n, 0, &r) ? r : real_read(fd, buf, n);
}

ssize_t __read_chk(int fd, void* buf, size_t n, size_t buflen);
ZL_EXPORT ssize_t __read_chk(int fd, void* buf, size_t n, size_t buflen) {
  init();
  ssize_t r = 0;
  // Aborts like the fortified libc check when the length exceeds the buffer.
  if (n > buflen) abort();
  if (transfer(fd, buf, n, 0, &r)) return r;
  return real___read_chk != NULL ? real___read_chk(fd, buf, n, buflen) : real_read(fd, buf, n);
}

ZL_EXPORT ssize_t write(int fd, const void* buf, size_t n) {
  init();
  ssize_t r = 0;
  return transfer(fd, (void*)buf, n, 1, &r) ? r : real_write(fd, buf, n);
}

// ---------------------------------------------------------------- requests

static struct timespec deadline_after(int32_t ms) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_sec += ms / 1000;
  t.tv_nsec += (long)(ms % 1000) * 1000000L;
  if (t.tv_nsec >= 1000000000L) {
    t.tv_sec += 1;
    t.tv_nsec -= 1000000000L;
  }
  return t;
}

// Blocks (g_mu held) until `ready` finds something or the time-out passes.
// A negative time-out waits for ever, 0 only looks. Returns 1 on time-out.
// `ready` consumes what it finds, so each call of it that succeeds is the
// wait's answer: an interrupt raised just as the time-out ends is reported,
// never taken by one look and then missed by the next.
static int wait_for(int (*ready)(void*), void* what, int32_t timeout_ms) {
  // A negative time-out never uses the deadline, so 0 only fills it in.
  const struct timespec deadline = deadline_after(timeout_ms < 0 ? 0 : timeout_ms);
  for (;;) {
    if (ready(what)) return 0;
    if (timeout_ms == 0) return 1;
    // Counted while parked, so a test can raise an interrupt once a waiter is known to be blocked.
    ++g_blocked;
    const int r = timeout_ms < 0 ? pthread_cond_wait(&g_cv, &g_mu)
                                 : pthread_cond_timedwait(&g_cv, &g_mu, &deadline);
    --g_blocked;
    // One last look after the time-out catches an interrupt raised just as the deadline passed.
    if (r == ETIMEDOUT) return ready(what) ? 0 : 1;
  }
}

// Consumes the device flag, so one interrupt wakes one device wait.
static int device_ready(void* p) {
  struct device* d = p;
  if (!d->device_pending) return 0;
  d->device_pending = 0;
  return 1;
}

struct module_wait {
  struct device* d;
  int bank;
};

static int module_ready(void* p) {
  struct module_wait* w = p;
  const uint32_t bit = 1u << w->bank;
  if (!(w->d->pending & bit)) return 0;
  w->d->pending &= ~bit;
  return 1;
}

static int multiple_ready(void* p) {
  struct multi_request* m = p;
  uint32_t bits = 0;
  for (int i = 0; i < m->numpairs; ++i) {
    const struct device* d = &g_dev[m->pairs[i][0]];
    const int bank = m->pairs[i][1];
    // For example, pairs (0,2) and (1,255) with only device 0 bank 2 pending give bits 0b01.
    if (bank == 255 ? d->device_pending : (d->pending & (1u << bank)) != 0) bits |= 1u << i;
  }
  if (bits == 0) return 0;
  // Collects first, then clears, so pairs that fire together are reported and consumed in one
  // answer.
  for (int i = 0; i < m->numpairs; ++i) {
    if (!(bits & (1u << i))) continue;
    struct device* d = &g_dev[m->pairs[i][0]];
    const int bank = m->pairs[i][1];
    if (bank == 255) d->device_pending = 0;
    else d->pending &= ~(1u << bank);
  }
  m->interrupting = bits;
  return 1;
}

// Answers one control request on device `dev` (g_mu held); 0 or an errno.
static int answer(int dev, unsigned long code, void* arg, int32_t* logged_arg) {
  struct device* d = &g_dev[dev];
  switch (code) {
    case REQ_BANK_INFO: {
      struct bank_info* bi = arg;
      *logged_arg = (int32_t)bi->bank;
      // The bank number is checked against the table before it is used as an index.
      if (bi->bank >= ZAVLINK_BANKS || !d->banks[bi->bank].present) return EINVAL;
      bi->address = d->banks[bi->bank].phys;
      bi->length = d->banks[bi->bank].length;
      return 0;
    }
    case REQ_INT_COUNT: *(uint32_t*)arg = d->total; return 0;
    case REQ_CHANNEL_COUNT: {
      uint32_t* channel = arg;
      *logged_arg = (int32_t)*channel;
      // The channel number comes in and is replaced by that bank's interrupt count.
      if (*channel >= ZAVLINK_BANKS) return EINVAL;
      *channel = d->counts[*channel];
      return 0;
    }
    case REQ_INT_CHANNELS:
      // Channels that interrupted since the last look; looking clears them.
      *(uint8_t*)arg = d->shadow;
      d->shadow = 0;
      return 0;
    case REQ_IRQ_LINE: *(uint32_t*)arg = (uint32_t)d->irq; return 0;
    // Waits without a time-out, and g_mu is released while parked.
    case REQ_WAIT_DEVICE: wait_for(device_ready, d, -1); return 0;
    case REQ_ENDIO: return 0;
    case REQ_WAIT_MODULE: {
      struct irq_request* r = arg;
      *logged_arg = r->module;
      if (r->module < 0 || r->module >= ZAVLINK_BANKS) return EINVAL;
      struct module_wait w = {d, r->module};
      // The wait consumes the bank's pending bit.
      r->timed_out = (uint32_t)wait_for(module_ready, &w, r->timeout);
      return 0;
    }
    case REQ_WAIT_MULTIPLE: {
      struct multi_request* m = arg;
      *logged_arg = m->numpairs;
      if (m->numpairs < 1 || m->numpairs > 32) return EINVAL;
      // Stricter than a driver need be, to hold the caller to the record:
      // unused pairs are -1 and -1, and the bit field goes out as 0.
      if (m->interrupting != 0) return EINVAL;
      for (int i = 0; i < 32; ++i) {
        const int pd = m->pairs[i][0], pm = m->pairs[i][1];
        if (i >= m->numpairs) {
          if (pd != -1 || pm != -1) return EINVAL;
        } else if (pd < 0 || pd >= ZAVLINK_MAX_DEVICES ||
                   ((pm < 0 || pm >= ZAVLINK_BANKS) && pm != 255)) {
          return EINVAL;
        }
      }
      m->timed_out = (uint32_t)wait_for(multiple_ready, m, m->timeout);
      return 0;
    }
    // ENOTTY is the usual answer to a request the driver does not know.
    default: return ENOTTY;
  }
}

static uint32_t request_number(unsigned long code) {
  switch (code) {
    case REQ_BANK_INFO:
    case REQ_INT_COUNT:
    case REQ_CHANNEL_COUNT:
    case REQ_INT_CHANNELS:
    case REQ_IRQ_LINE:
    case REQ_WAIT_DEVICE:
    case REQ_ENDIO:
    case REQ_WAIT_MODULE:
    // The low byte is the request number, which indexes the fault table and goes into the log.
    case REQ_WAIT_MULTIPLE: return (uint32_t)(code & 0xFF);
    default: return ZAVLINK_OP_BADREQUEST;
  }
}

ZL_EXPORT int ioctl(int fd, unsigned long code, ...) {
  init();
  va_list ap;
  va_start(ap, code);
  // Every request here takes a pointer or nothing, so one pointer-sized argument is read.
  void* arg = va_arg(ap, void*);
  va_end(ap);
  if (!is_ours_hint(fd)) return real_ioctl(fd, code, arg);
  pthread_mutex_lock(&g_mu);
  struct fdent* e = find_fd(fd);
  if (e == NULL) {
    pthread_mutex_unlock(&g_mu);
    // A descriptor without a slot belongs to something else, so the request goes to the real
    // ioctl.
    return real_ioctl(fd, code, arg);
  }
  const int dev = e->dev;
  const uint32_t nr = request_number(code);
  int32_t injected = 0, logged_arg = 0;
  int err = 0;
  // An unknown code is checked under ZAVLINK_OP_BADREQUEST. A request with direction bits and a
  // null argument fails with EFAULT.
  if (take_fault(dev, (int)nr, FAULT_ERRNO, &injected)) err = injected;
  else if (arg == NULL && (code & 0xC0000000u) != 0) err = EFAULT;
  else err = answer(dev, code, arg, &logged_arg);
  // Logs the full code, the argument answer chose to log, and 0 or -1.
  log_request((uint32_t)dev, nr, (uint32_t)code, logged_arg, 0, 0, err != 0 ? -1 : 0);
  pthread_mutex_unlock(&g_mu);
  if (err != 0) {
    errno = err;
    return -1;
  }
  return 0;
}

// ---------------------------------------------------------------- control

ZL_EXPORT int zavlink_load_board(const char* path) {
  init();
  if (path == NULL) return -EINVAL;
  // A fresh load zeroes any shared files that already exist.
  const int rc = load(path, 1);
  if (rc == 0) {
    pthread_mutex_lock(&g_mu);
    // Marks the environment as tried, so ZAVLINK_BOARD cannot later replace this board.
    g_env_tried = 1;
    pthread_mutex_unlock(&g_mu);
  }
  return rc;
}

static int bank_ok(int dev, int bank) {
  return g_loaded && dev >= 0 && dev < ZAVLINK_MAX_DEVICES && g_dev[dev].present && bank >= 0 &&
         bank < ZAVLINK_BANKS && g_dev[dev].banks[bank].present;
}

ZL_EXPORT int zavlink_raise_interrupt(int dev, int bank) {
  init();
  pthread_mutex_lock(&g_mu);
  int rc = -EINVAL;
  if (g_loaded && dev >= 0 && dev < ZAVLINK_MAX_DEVICES && g_dev[dev].present && bank >= 0 &&
      bank < ZAVLINK_BANKS) {
    struct device* d = &g_dev[dev];
    // One interrupt updates every view at once: the total, the bank's count, the bank's pending
    // bit, the device flag and the bank's shadow bit.
    ++d->total;
    ++d->counts[bank];
    d->pending |= 1u << bank;
    d->device_pending = 1;
    if (bank < 8) d->shadow |= (uint8_t)(1u << bank);
    // Wakes every waiter. Each one re-checks its own condition, and those whose bits are still
    // clear go back to waiting.
    pthread_cond_broadcast(&g_cv);
    rc = 0;
  }
  pthread_mutex_unlock(&g_mu);
  return rc;
}

ZL_EXPORT int zavlink_blocked_waiters(void) {
  init();
  pthread_mutex_lock(&g_mu);
  const int n = g_blocked;
  pthread_mutex_unlock(&g_mu);
  return n;
}

static int bank_copy(int dev, int bank, uint32_t offset, void* buf, size_t n, int writing) {
  init();
  pthread_mutex_lock(&g_mu);
  int rc = -EINVAL;
  // The offset is relative to the bank, and the 64-bit sum keeps a large offset from wrapping past
  // the length check.
  if (bank_ok(dev, bank) && (uint64_t)offset + n <= g_dev[dev].banks[bank].length) {
    const off64_t at = (off64_t)(g_dev[dev].banks[bank].phys + offset);
    const ssize_t r =
        writing ? pwrite64(g_dev[dev].memfd, buf, n, at) : pread64(g_dev[dev].memfd, buf, n, at);
    rc = r == (ssize_t)n ? 0 : -EIO;
  }
  pthread_mutex_unlock(&g_mu);
  return rc;
}

ZL_EXPORT int zavlink_read_bank(int dev, int bank, uint32_t offset, void* buf, size_t n) {
  return bank_copy(dev, bank, offset, buf, n, 0);
}

ZL_EXPORT int zavlink_write_bank(int dev, int bank, uint32_t offset, const void* buf, size_t n) {
  return bank_copy(dev, bank, offset, (void*)buf, n, 1);
}

static int inject(int dev, int op, int kind, int value, int times) {
  init();
  if (dev < 0 || dev >= ZAVLINK_MAX_DEVICES || op < 0 || op >= ZAVLINK_OP_COUNT || times < -1)
    return -EINVAL;
  pthread_mutex_lock(&g_mu);
  int rc = -ENXIO;
  if (g_state != NULL) {
    struct fault* f = &g_state->faults[dev][op];
    // Deactivates the fault while kind and value change, so a process taking faults never pairs a
    // new kind with an old value.
    __atomic_store_n(&f->times, 0, __ATOMIC_RELEASE);
    __atomic_store_n(&f->kind, kind, __ATOMIC_RELAXED);
    __atomic_store_n(&f->value, value, __ATOMIC_RELAXED);
    __atomic_store_n(&f->times, times, __ATOMIC_RELEASE);
    rc = 0;
  }
  pthread_mutex_unlock(&g_mu);
  return rc;
}

ZL_EXPORT int zavlink_inject_errno(int dev, int op, int err, int times) {
  return inject(dev, op, FAULT_ERRNO, err, times);
}

ZL_EXPORT int zavlink_inject_count(int dev, int op, int delta, int times) {
  // Only reads and writes have counts, and the delta may only shrink them.
  if ((op != ZAVLINK_OP_READ && op != ZAVLINK_OP_WRITE) || delta > 0) return -EINVAL;
  return inject(dev, op, FAULT_COUNT, delta, times);
}

ZL_EXPORT void zavlink_clear_faults(void) {
  init();
  pthread_mutex_lock(&g_mu);
  if (g_state != NULL) {
    for (int d = 0; d < ZAVLINK_MAX_DEVICES; ++d) {
      for (int op = 0; op < ZAVLINK_OP_COUNT; ++op)
        __atomic_store_n(&g_state->faults[d][op].times, 0, __ATOMIC_RELEASE);
    }
  }
  pthread_mutex_unlock(&g_mu);
}

ZL_EXPORT uint32_t zavlink_log_count(void) {
  init();
  pthread_mutex_lock(&g_mu);
  uint32_t n = g_state == NULL ? 0 : __atomic_load_n(&g_state->log_count, __ATOMIC_ACQUIRE);
  pthread_mutex_unlock(&g_mu);
  // Clamped because log_count keeps rising after the log is full.
  return n < ZAVLINK_LOG_MAX ? n : ZAVLINK_LOG_MAX;
}

ZL_EXPORT int zavlink_log_get(uint32_t index, struct zavlink_log_entry* out) {
  init();
  pthread_mutex_lock(&g_mu);
  int rc = -EINVAL;
  if (g_state != NULL && out != NULL && index < ZAVLINK_LOG_MAX &&
      index < __atomic_load_n(&g_state->log_count, __ATOMIC_ACQUIRE)) {
    *out = g_state->log[index];
    rc = 0;
  }
  pthread_mutex_unlock(&g_mu);
  return rc;
}

ZL_EXPORT void zavlink_log_clear(void) {
  init();
  pthread_mutex_lock(&g_mu);
  // New entries are written again from index 0.
  if (g_state != NULL) __atomic_store_n(&g_state->log_count, 0, __ATOMIC_RELEASE);
  pthread_mutex_unlock(&g_mu);
}

ZL_EXPORT int zavlink_open_descriptors(int dev) {
  init();
  pthread_mutex_lock(&g_mu);
  int n = 0;
  for (int i = 0; i < MAX_FDS; ++i) {
    // Counts this process's open descriptors on the device.
    if (g_fds[i].dev == dev && g_fds[i].fd >= 0) ++n;
  }
  pthread_mutex_unlock(&g_mu);
  return n;
}
