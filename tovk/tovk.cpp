// tovk.cpp: dumps one bank of a local board, mapped through the kernel
// driver interface, as hex words to "tovk.dmp", headed by the module's
// identification block when the bank holds one.
#include <stdio.h>
#include <time.h>

#include "kerneldev.h"
#include "nofollow.h"

namespace {

// Offsets of a module's identification bytes in its dual-port memory.
constexpr unsigned long kIdMarker = 0x3FFE;  // the letter E
constexpr unsigned long kIdTypeLow = 0x3E82;
constexpr unsigned long kIdTypeHigh = 0x3E83;
constexpr unsigned long kIdFirmware = 0x3E80;  // major:minor nibbles
constexpr unsigned long kIdMonitor = 0x3E84;   // M: concurrent monitor
constexpr unsigned long kIdHardware = 0x700A;  // major:minor nibbles

bool ReadNumber(int* value) { return scanf("%d", value) == 1; }

void WriteIdentification(FILE* f, const volatile BYTE* bank, unsigned long length) {
  if (length <= kIdMarker || bank[kIdMarker] != 'E') return;
  const unsigned high = bank[kIdTypeHigh];
  const unsigned low = bank[kIdTypeLow];
  if (high == 0x10 && low == 'M') fprintf(f, "\tModule type is Pelto");
  else fprintf(f, "\tModule type is %02x%02x", high, low);
  fprintf(f, "\n");
  const unsigned firmware = bank[kIdFirmware];
  fprintf(f, "\tFirmware revision is %d.%d\n", firmware >> 4, firmware & 0xF);
  if (bank[kIdMonitor] == 'M') fprintf(f, "\t\twith Internal Concurrent Monitor\n");
  // A bank too short to hold the hardware revision has none to show.
  if (length > kIdHardware) {
    const unsigned hardware = bank[kIdHardware];
    fprintf(f, "\tHardware revision is %d.%d\n", hardware >> 4, hardware & 0xF);
  }
  fprintf(f, "\n");
}

// Lines of eight 16-bit words; lines all 0 or all 0xFFFF are left out. The
// last 16 bytes of the bank are not dumped.
void WriteDump(FILE* f, const volatile BYTE* bank, unsigned long length) {
  for (unsigned long i = 0; i + 16 < length; i += 16) {
    const volatile WORD* line = reinterpret_cast<const volatile WORD*>(bank + i);
    WORD words[8];
    bool allZero = true, allOnes = true;
    for (int k = 0; k < 8; ++k) {
      words[k] = line[k];
      allZero = allZero && words[k] == 0;
      allOnes = allOnes && words[k] == 0xFFFF;
    }
    if (allZero || allOnes) continue;
    if (i == 0x4000 || i == 0x5000 || i == 0x6000 || i == 0x7000) fprintf(f, "\n");
    fprintf(f, "%04lX: ", i);
    for (WORD w : words) fprintf(f, "%04X ", w);
    fprintf(f, "\v\n");
  }
}

}  // namespace

int main() {
  puts("ZAVTRONIC Dual-Port RAM hex dump (tovk)\n");
  puts("---  Output will be written to the file tovk.dmp  ---\n");
  int deviceIn = 0, bankIn = 0;
  printf("Enter the device number of the Zavtronic board (default for ZoltPCI family is 25): ");
  if (!ReadNumber(&deviceIn)) {
    puts("\nInvalid input");
    return 1;
  }
  printf("Enter the module number: ");
  if (!ReadNumber(&bankIn)) {
    puts("\nInvalid input");
    return 1;
  }
  const unsigned short device = static_cast<unsigned short>(deviceIn);
  const unsigned short bank = static_cast<unsigned short>(bankIn);

  int rc = OpenKernelDevice(device);
  if (rc != 0) {
    printf("Error %d opening kernel device\n", rc);
    return 1;
  }
  void* memory = nullptr;
  rc = MapMemory(device, &memory, bank);
  if (rc != 0) {
    CloseKernelDevice(device);
    printf("Error %d mapping memory\n", rc);
    return 1;
  }
  unsigned long length = 0;
  GetBankRamSize(device, &length, bank);

  FILE* f = FOpenNoFollow("tovk.dmp", "w+");
  if (f == nullptr) {
    puts("Cannot open file for writing");
    return 1;
  }
  const time_t now = time(nullptr);
  char when[32] = "";
  ctime_r(&now, when);
  fprintf(f, "Tovk: Memory Dump\n");
  fprintf(f, "--------------------\n");
  fprintf(f, "\nFor device %d, bank %d, at time %s\n", device, bank, when);
  const volatile BYTE* bytes = static_cast<const volatile BYTE*>(memory);
  WriteIdentification(f, bytes, length);
  WriteDump(f, bytes, length);
  fclose(f);
  // The device stays open until the process ends.
  return 0;
}
