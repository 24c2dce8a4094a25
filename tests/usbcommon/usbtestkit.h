// usbtestkit.h: what the USB 2 and USB 3 tests build their cases from
// alike: simulated bridges by serial number and model, numbered serials,
// opens through a library's Init call with what it hands back, a clean
// handle table after each test, and a channel's additional error text.
#ifndef ZAV_TESTS_USBTESTKIT_H
#define ZAV_TESTS_USBTESTKIT_H

#include <stdio.h>

#include <string>

#include "usbhandle.h"
#include "wintypes.h"

namespace usbtest {

// A simulated bridge's settings (zavsim::Usb2BridgeConfig or
// Usb3BridgeConfig) with this serial number and model text.
template <typename Config>
Config Bridge(const std::string& serial, const std::string& model) {
  Config c;
  c.serial = serial;
  c.model = model;
  return c;
}

// "S<i>"; built with snprintf, as g++ 12 warns falsely on "S" + std::string.
inline std::string Serial(int i) {
  char text[16];
  snprintf(text, sizeof text, "S%d", i);
  return text;
}

// What an open hands back: its result, the handle, the device id text and
// the attached serial numbers ("unset" where the library wrote nothing).
struct OpenResult {
  int code;
  ZAV_USB_HANDLE handle;
  std::string id;
  std::string alt;
};

// Opens with the library's Init call (Init_Usb2xx or Init_Usb3xx).
template <typename Init>
OpenResult Open(Init init, const char* model, const char* serial, BYTE letter) {
  OpenResult r{0, -1, "", ""};
  char id[200] = "unset";
  char alt[512] = "unset";
  r.code = init(model, serial, letter, sizeof id, id, &r.handle, sizeof alt, alt);
  r.id = id;
  r.alt = alt;
  return r;
}

// The handle table lives as long as the process: each test releases every
// handle (release refuses those not in use) and turns the traces off again.
template <typename Release>
void ReleaseAll(Release release, int handles) {
  for (int h = 0; h < handles; ++h) release(h);
}

// The channel's additional error text.
template <typename Channel>
std::string AdditionalText(Channel& channel) {
  char text[513];
  channel.GetLastErrorAdditionalDbgInfo(sizeof text, text);
  return text;
}

}  // namespace usbtest

#endif  // ZAV_TESTS_USBTESTKIT_H
