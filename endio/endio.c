/* endio.c: sends the end-of-I/O request to the kernel driver through the
 * node of device 0. A 32-bit program that needs nothing but libc. */
#include <fcntl.h>
#include <stdio.h>
#include <sys/ioctl.h>

#include "zavsysio.h"

int main(void) {
  char name[32];
  snprintf(name, sizeof name, ZAV_DEVICE_NODE_FORMAT, 0);
  const int fd = open(name, O_RDWR);
  if (fd < 0) {
    printf("Could not open %s\n", name);
    return -1;
  }
  if (ioctl(fd, ZAV_IOCTL_CALL_ENDIO) < 0) {
    puts("ZAV_IOCTL_CALL_ENDIO ioctl failed");
    return 1;
  }
  /* The descriptor closes when the process ends. */
  return 0;
}
