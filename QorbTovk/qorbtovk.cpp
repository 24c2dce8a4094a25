// qorbtovk.cpp: QorbTovk asks for a device and a module and writes a hex
// dump of the first 64 KiB of that module's memory on a remote device to
// "QorbTovkDump_Dev<d>Mod<m>.txt", leaving out lines that are all zero or all
// ones.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "devregistry.h"
#include "errtexts.h"
#include "nofollow.h"
#include "qorbservice.h"

namespace {

constexpr int kMaxModule = 7;
constexpr unsigned kDumpBytes = 0x10000;
constexpr unsigned kLineBytes = 16;
constexpr unsigned kBlockWords = 512;  // 1 KiB of module memory per read
constexpr unsigned kPageBytes = 4096;  // an empty line between pages
constexpr size_t kRegTextSize = 256;

CQORBInterface myQorbDevice;

// Input that is not a number leaves 0.
int ReadNumber() {
  int value = 0;
  if (scanf("%d", &value) != 1) value = 0;
  return value;
}

// "DD-Mon-YYYY HH:MM:SS", the day padded with a blank.
void StartTimeText(char (&text)[21]) {
  const time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  snprintf(text, sizeof text, "%2d-%s-%04d %02d:%02d:%02d", local.tm_mday,
           kMonths[local.tm_mon % 12], (local.tm_year + 1900) % 10000, local.tm_hour, local.tm_min,
           local.tm_sec);
}

std::string ErrorText(int code) {
  char text[256];
  Get_Error_String_QORB(code, 254, text);
  return text;
}

// A new file of that name: an old one is removed first, and the new one is
// created exclusively, so no link planted in between is followed.
FILE* CreateDumpFile(const char* name) {
  if (unlink(name) != 0 && errno != ENOENT) return nullptr;
  const int fd = OpenNoFollow(name, O_WRONLY | O_CREAT | O_EXCL);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "w");
  if (f == nullptr) close(fd);
  return f;
}

void WriteDeviceLine(FILE* f, int device, ConnectionType type) {
  if (type == CONNECT_TYPE_NET) {
    char mac[kRegTextSize] = "", ip[kRegTextSize] = "";
    WORD port = 0;
    GetNetInfo(device, mac, ip, &port);
    fprintf(f, "Device %d is a Qorb 'NET' device at IP address: '%s' UDP Port: %u\n", device, ip,
            static_cast<unsigned>(port));
  } else {
    char vid[kRegTextSize] = "", pid[kRegTextSize] = "", serial[kRegTextSize] = "";
    GetUsbInfo(device, vid, pid, serial);
    fprintf(f, "Device %d is a Qorb 'USB' device with VID %s, PID %s, and Serial Number: '%s'\n",
            device, vid, pid, serial);
  }
}

void Dump(FILE* f, int module) {
  WORD buffer[kBlockWords];
  unsigned lastPage = 0;  // page of the last line written
  for (unsigned a = 0; a < kDumpBytes; a += kLineBytes) {
    if (a % (kBlockWords * 2) == 0) {
      // Cleared first: a failed read leaves zeros, never the last block.
      memset(buffer, 0, sizeof buffer);
      const int rc = myQorbDevice.PeekWORDBuffer_Qorb(module, kBlockWords, a, buffer);
      if (rc < 0) {
        printf("\nBAD myQorbDevice.PeekWORDBuffer_Qorb (line 148 qorbtovk): %s\n\n",
               ErrorText(rc).c_str());
      }
    }
    const WORD* w = buffer + (a % (kBlockWords * 2)) / 2;
    bool allZero = true, allOnes = true;
    for (unsigned k = 0; k < 8; ++k) {
      allZero = allZero && w[k] == 0x0000;
      allOnes = allOnes && w[k] == 0xFFFF;
    }
    if (allZero || allOnes) continue;
    if (a / kPageBytes > lastPage) fprintf(f, "\n");
    lastPage = a / kPageBytes;
    fprintf(f, "%04X:  %04X %04X %04X %04X %04X %04X %04X %04X\n", a, w[0], w[1], w[2], w[3], w[4],
            w[5], w[6], w[7]);
  }
}

int Fail() {
  myQorbDevice.Disconnect_Qorb();
  return -1;
}

}  // namespace

int main() {
  char started[21];
  StartTimeText(started);
  printf("Zavtronic Tovk Dump Utility for Qorb Devices\n\n");
  printf("Enter the device number to examine: ");
  fflush(stdout);
  const int device = ReadNumber();
  printf("\n");

  const int rc = myQorbDevice.DevConnect_Qorb(device);
  if (rc != 0) {
    printf("Error connecting to Qorb device %d: %s\n\n", device, ErrorText(rc).c_str());
    return Fail();
  }
  printf("Enter the module number: ");
  fflush(stdout);
  const int module = ReadNumber();
  // Checked before the file is made: a bad module or registry entry leaves
  // no file behind.
  if (module < 0 || module > kMaxModule) {
    printf("\nInvalid module number %d (0 to %d); exiting program....\n\n", module, kMaxModule);
    return Fail();
  }
  ConnectionType type = CONNECT_TYPE_NONE;
  if (GetConnectionType(device, &type) < 0) {
    printf("Error retrieving QORB connection type info for device %d; exiting program....\n\n",
           device);
    return Fail();
  }

  char name[260];
  snprintf(name, sizeof name, "QorbTovkDump_Dev%dMod%d.txt", device, module);
  FILE* f = CreateDumpFile(name);
  if (f == nullptr) {
    perror("Error opening output file");
    return Fail();
  }
  fprintf(f, "QORB Tovk Memory Dump\n---------------------\n\n");
  if (type != CONNECT_TYPE_NET && type != CONNECT_TYPE_USB && type != CONNECT_TYPE_USB3XX) {
    fprintf(f, "Error: Device %d is an unknown type of device\n", device);
    fclose(f);
    return Fail();
  }
  WriteDeviceLine(f, device, type);
  fprintf(f, "Tovk dump of Device %d Module %d was created at: %s\n\n", device, module, started);
  fprintf(f, "Hi-Lo Byte Order is set.\n\n");
  Dump(f, module);
  printf("\nQorb Tovk hex dump complete!\n\n");
  fclose(f);
  myQorbDevice.Disconnect_Qorb();
  return 0;
}
