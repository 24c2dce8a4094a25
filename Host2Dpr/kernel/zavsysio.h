// zavsysio.h: the control requests of the local boards' kernel driver and
// their payload records, as user space passes them on the descriptor of
// "/dev/zavlink%d". Shared by the kernel driver interface and the 32-bit
// endio tool, so it is plain C and has the same layout in 32 and 64 bits.
#ifndef ZAV_ZAVSYSIO_H
#define ZAV_ZAVSYSIO_H

#include <stddef.h>
#include <stdint.h>
#include <sys/ioctl.h>

#ifdef __cplusplus
#define ZAV_SYSIO_STATIC_ASSERT static_assert
#else
#define ZAV_SYSIO_STATIC_ASSERT _Static_assert
#endif

// Format of the device node's name; the number is the device number 0-31.
#define ZAV_DEVICE_NODE_FORMAT "/dev/zavlink%d"

// Request 1: the caller sets dwBank (0-8); the driver fills the bank's
// physical address and length.
typedef struct {
  uint32_t dwBank;
  uint32_t reserved1;
  uint64_t dwAddress;
  uint32_t dwLength;
  uint32_t reserved2;
} __attribute__((aligned(8))) ZavBankInfo;

// Request 8: waits for one bank's interrupt; the driver sets timedOut when
// the time-out (milliseconds) expired first.
typedef struct {
  int32_t nModule;
  int32_t timeout;
  uint32_t timedOut;
} ZavIRQRequest;

// One (device, bank) pair of the multiple wait; 255 as the bank names the
// whole device.
typedef struct {
  int32_t nDevice;
  int32_t nModule;
} t_ZavDevModPair;

enum { ZAV_MAX_DEV_MOD_PAIRS = 32 };

// Request 9: waits for any listed pair, whatever its device. Pairs beyond
// numpairs hold -1 and -1; modulesInterrupting is sent as 0 and comes back
// with bit i set for each pair i that interrupted.
typedef struct {
  t_ZavDevModPair DevModPairs[ZAV_MAX_DEV_MOD_PAIRS];
  int32_t numpairs;
  uint32_t modulesInterrupting;
  int32_t timeout;
  uint32_t timedOut;
} ZavMultipleIRQMultipleDeviceRequest;

#define ZAV_IOCTL_TYPE 'E'
#define ZAV_IOCTL_GET_BANK_INFO _IOWR(ZAV_IOCTL_TYPE, 1, ZavBankInfo)
#define ZAV_IOCTL_GET_INT_COUNT _IOR(ZAV_IOCTL_TYPE, 2, uint32_t)
#define ZAV_IOCTL_GET_CHANNEL_INT_COUNT _IOWR(ZAV_IOCTL_TYPE, 3, uint32_t)
#define ZAV_IOCTL_GET_INT_CHANNELS _IOR(ZAV_IOCTL_TYPE, 4, uint8_t)
#define ZAV_IOCTL_GET_IRQ_NUMBER _IOR(ZAV_IOCTL_TYPE, 5, uint32_t)
#define ZAV_IOCTL_WAIT_FOR_INTERRUPT _IO(ZAV_IOCTL_TYPE, 6)
#define ZAV_IOCTL_CALL_ENDIO _IO(ZAV_IOCTL_TYPE, 7)
#define ZAV_IOCTL_WAIT_FOR_MODULE_INTERRUPT _IOWR(ZAV_IOCTL_TYPE, 8, ZavIRQRequest)
#define ZAV_IOCTL_WAIT_FOR_MULTIPLE_INTERRUPTS \
  _IOWR(ZAV_IOCTL_TYPE, 9, ZavMultipleIRQMultipleDeviceRequest)

// DMA positions: the repeat code in bits 63-32, the card offset in 31-0.
#define ZAV_DMA_REPEAT_SHIFT 32

#define ZAV_SYSIO_AT(type, field, off) \
  ZAV_SYSIO_STATIC_ASSERT(offsetof(type, field) == (off), #type "." #field)

ZAV_SYSIO_STATIC_ASSERT(sizeof(ZavBankInfo) == 24, "ZavBankInfo size");
ZAV_SYSIO_AT(ZavBankInfo, dwBank, 0);
ZAV_SYSIO_AT(ZavBankInfo, dwAddress, 8);
ZAV_SYSIO_AT(ZavBankInfo, dwLength, 16);

ZAV_SYSIO_STATIC_ASSERT(sizeof(ZavIRQRequest) == 12, "ZavIRQRequest size");
ZAV_SYSIO_AT(ZavIRQRequest, nModule, 0);
ZAV_SYSIO_AT(ZavIRQRequest, timeout, 4);
ZAV_SYSIO_AT(ZavIRQRequest, timedOut, 8);

ZAV_SYSIO_STATIC_ASSERT(sizeof(t_ZavDevModPair) == 8, "t_ZavDevModPair size");
ZAV_SYSIO_STATIC_ASSERT(sizeof(ZavMultipleIRQMultipleDeviceRequest) == 272,
                        "ZavMultipleIRQMultipleDeviceRequest size");
ZAV_SYSIO_AT(ZavMultipleIRQMultipleDeviceRequest, DevModPairs, 0);
ZAV_SYSIO_AT(ZavMultipleIRQMultipleDeviceRequest, numpairs, 256);
ZAV_SYSIO_AT(ZavMultipleIRQMultipleDeviceRequest, modulesInterrupting, 260);
ZAV_SYSIO_AT(ZavMultipleIRQMultipleDeviceRequest, timeout, 264);
ZAV_SYSIO_AT(ZavMultipleIRQMultipleDeviceRequest, timedOut, 268);

// The codes are the driver's; the encoding must reproduce them exactly.
ZAV_SYSIO_STATIC_ASSERT(ZAV_IOCTL_GET_BANK_INFO == 0xC0184501u, "request 1");
ZAV_SYSIO_STATIC_ASSERT(ZAV_IOCTL_GET_INT_COUNT == 0x80044502u, "request 2");
ZAV_SYSIO_STATIC_ASSERT(ZAV_IOCTL_GET_CHANNEL_INT_COUNT == 0xC0044503u, "request 3");
ZAV_SYSIO_STATIC_ASSERT(ZAV_IOCTL_GET_INT_CHANNELS == 0x80014504u, "request 4");
ZAV_SYSIO_STATIC_ASSERT(ZAV_IOCTL_GET_IRQ_NUMBER == 0x80044505u, "request 5");
ZAV_SYSIO_STATIC_ASSERT(ZAV_IOCTL_WAIT_FOR_INTERRUPT == 0x4506u, "request 6");
ZAV_SYSIO_STATIC_ASSERT(ZAV_IOCTL_CALL_ENDIO == 0x4507u, "request 7");
ZAV_SYSIO_STATIC_ASSERT(ZAV_IOCTL_WAIT_FOR_MODULE_INTERRUPT == 0xC00C4508u, "request 8");
ZAV_SYSIO_STATIC_ASSERT(ZAV_IOCTL_WAIT_FOR_MULTIPLE_INTERRUPTS == 0xC1104509u, "request 9");

#undef ZAV_SYSIO_AT
#undef ZAV_SYSIO_STATIC_ASSERT

#endif  // ZAV_ZAVSYSIO_H
