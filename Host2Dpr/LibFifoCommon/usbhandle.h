// usbhandle.h: the handle both USB access libraries and their transports
// pass around. Plain C, for the libraries' public headers.
#ifndef ZAV_USBHANDLE_H
#define ZAV_USBHANDLE_H

// The index of an open channel or device in a USB library's handle table.
typedef int ZAV_USB_HANDLE;

#endif  // ZAV_USBHANDLE_H
