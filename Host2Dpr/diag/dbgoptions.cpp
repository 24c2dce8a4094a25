// dbgoptions.cpp: the debug options record and the options file: defaults,
// reading KEY=value lines by key prefix, and rewriting the file at unload.
#include "dbgoptions.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "nofollow.h"

t_IniOptions iniOptions;

namespace {

constexpr size_t kLineSize = 254;  // at most 253 characters per read
constexpr size_t kMaxName = 60;
constexpr size_t kMaxValue = 120;

enum class Conv { None, Int, VersionOverride, Long32 };

struct Key {
  const char* key;  // upper case; a name that begins with it matches
  Conv conv;
  int* intField;
  uint32_t* u32Field;
};

// In the order of matching: the first key that begins the name wins.
const Key kKeys[] = {
    {"DUMMY", Conv::None, nullptr, nullptr},
    {"SAVEINIFILE", Conv::Int, &iniOptions.saveIniFile, nullptr},
    {"OPTION_DEBUG_ALWAYSON", Conv::Int, &iniOptions.option_Debug_AlwaysOn, nullptr},
    {"OPTION_DEBUG_MSGHEADERS", Conv::Int, &iniOptions.option_Debug_MsgHeaders, nullptr},
    {"OPTION_DEBUG_FTINTERFACE", Conv::Int, &iniOptions.option_Debug_FTInterface, nullptr},
    {"OPTION_DEBUG_LOGUSBINTTIMEOUTS", Conv::Int, &iniOptions.option_Debug_LogUsbIntTimeouts,
     nullptr},
    {"OPTION_DEBUG_MEASUREINTTIMING", Conv::Int, &iniOptions.option_Debug_MeasureIntTiming,
     nullptr},
    {"OPTION_MSGHEADER_VERSIONOVERRIDE", Conv::VersionOverride,
     &iniOptions.option_MsgHeader_VersionOverride, nullptr},
    {"OPTION_MSGHEADER_DEBUGBYTE", Conv::Int, &iniOptions.option_MsgHeader_DebugByte, nullptr},
    {"OPTION_DWORDAS2WORDS", Conv::Int, &iniOptions.option_DWordAs2Words, nullptr},
    {"OPTION_INTNOTIFICATION_TIMEOUTMILLISEC", Conv::Long32, nullptr,
     &iniOptions.option_IntNotification_Timeout_Millisec},
    {"OPTION_INTNOTIFICATION_TIMEOUT_MILLISEC", Conv::Long32, nullptr,
     &iniOptions.option_IntNotification_Timeout_Millisec},
    {"OPTION_INTNOTIFICATION_SLEEPOVERRIDE_MILLISEC", Conv::Long32, nullptr,
     &iniOptions.option_IntNotification_SleepOverride_Millisec},
};

// Decimal with leading blanks and a sign; stops at the first other
// character; no digits give 0. Out-of-range values wrap as atoi does.
long ToLong(const char* value) { return strtol(value, nullptr, 10); }

void ApplyLine(char* line) {
  char* nl = strchr(line, '\n');
  if (nl != nullptr) *nl = '\0';
  if (line[0] == '\0' || line[0] == ';') return;
  const char* eq = strchr(line, '=');
  if (eq == nullptr) return;

  char name[kMaxName + 1];
  size_t nameLen = static_cast<size_t>(eq - line);
  if (nameLen > kMaxName) nameLen = kMaxName;
  for (size_t i = 0; i < nameLen; ++i) {
    name[i] = static_cast<char>(toupper(static_cast<unsigned char>(line[i])));
  }
  name[nameLen] = '\0';
  char value[kMaxValue + 1];
  snprintf(value, sizeof value, "%s", eq + 1);

  for (const Key& k : kKeys) {
    if (strncmp(name, k.key, strlen(k.key)) != 0) continue;
    switch (k.conv) {
      case Conv::None: break;
      case Conv::Int: *k.intField = static_cast<int>(ToLong(value)); break;
      case Conv::VersionOverride: {
        const int v = static_cast<int>(ToLong(value));
        *k.intField = v < 0 || v > 7 ? -1 : v;
        break;
      }
      case Conv::Long32: *k.u32Field = static_cast<uint32_t>(ToLong(value)); break;
    }
    return;
  }
}

// Reads at most cap - 1 bytes up to and including a newline into `buf` and
// terminates them. `ended` tells whether a newline was read. False when the
// file has no byte left.
bool ReadPiece(FILE* f, char* buf, size_t cap, bool& ended) {
  size_t n = 0;
  ended = false;
  while (n + 1 < cap) {
    const int c = getc(f);
    if (c == EOF) break;
    buf[n++] = static_cast<char>(c);
    if (c == '\n') {
      ended = true;
      break;
    }
  }
  buf[n] = '\0';
  return n > 0;
}

// True when a newline lies ahead in `f`; the read position stays where it
// was. False at the end of the file or when the position cannot be restored.
bool NewlineFollows(FILE* f) {
  const long at = ftell(f);
  if (at < 0) return false;
  int c;
  while ((c = getc(f)) != EOF && c != '\n') {
  }
  return c == '\n' && fseek(f, at, SEEK_SET) == 0;
}

// The name field is caller-written; one without a terminator is no name.
bool HasFileName() {
  return memchr(iniOptions.iniFileName, '\0', sizeof iniOptions.iniFileName) != nullptr;
}

}  // namespace

int InitOptions(void) {
  memset(&iniOptions, 0, sizeof iniOptions);
  iniOptions.option_MsgHeader_VersionOverride = -1;
  return 0;
}

int LoadIniOptions(void) {
  if (!HasFileName()) return 0;
  FILE* f = fopen(iniOptions.iniFileName, "r");
  if (f == nullptr) return 0;
  // A file that exists at load is rewritten at unload unless it says not to.
  iniOptions.saveIniFile = 1;
  char line[kLineSize];
  bool lineEnds = false;  // the line being read is known to end with a newline
  for (;;) {
    bool ended = false;
    if (!ReadPiece(f, line, sizeof line, ended)) break;
    // A line longer than a read goes on as further lines; none of its pieces
    // is used unless a newline ends it.
    if (ended) {
      lineEnds = false;
    } else if (!lineEnds) {
      lineEnds = NewlineFollows(f);
      if (!lineEnds) break;
    }
    ApplyLine(line);
  }
  fclose(f);
  return 0;
}

int SaveIniOptions(void) {
  if (iniOptions.saveIniFile == 0) return 0;
  if (!HasFileName()) return 1;
  FILE* f = FOpenNoFollow(iniOptions.iniFileName, "w");
  if (f == nullptr) return 1;
  const t_IniOptions& o = iniOptions;
  fprintf(f, "; ZavQorbMs options (ini) file\n\n");
  fprintf(f, "; The inifilename is \"%s\"\n\n", o.iniFileName);
  fprintf(f,
          "; Set saveIniFile to 1 to save the inifile on program exit.\n"
          "; Set saveIniFile to 0 to disable saving changes to the inifile.\n"
          "saveIniFile=%d\n\n",
          o.saveIniFile);
  fprintf(f,
          "; BTW, QorbComm.log - entries are written from the device memory bridge, using "
          "stream writes to a text file\n"
          "; BTW, DebugDevXModX_HostToRemoteXXXChannel.log - entries are written from CHost2Dpr "
          "objects, using an internal CLogger\n"
          "; BTW, QorbTiming.log - entries can be written from anywhere, using logging functions "
          "that do formatted prints to a text file\n\n");
  fprintf(f,
          "; Set option_Debug_AlwaysOn to 1 to override the debug logging settings and force it "
          "on.\n"
          "; Set option_Debug_AlwaysOn to 0 to use the regular debug logging settings.\n"
          "; (This forces the creation of the QorbComm.log and "
          "DebugDevXModX_HostToRemoteXXXChannel.logs.).\n"
          "option_Debug_AlwaysOn=%d\n\n",
          o.option_Debug_AlwaysOn);
  fprintf(f,
          "; Set option_Debug_MsgHeaders to 1 to debug the message headers.\n"
          "; Set option_Debug_MsgHeaders to 0 to NOT debug the message headers.\n"
          "; (This adds entries to DebugDevXModX_HostToRemoteXXXChannel.log.)\n"
          "option_Debug_MsgHeaders=%d\n\n",
          o.option_Debug_MsgHeaders);
  fprintf(f,
          "; Set option_Debug_LogUsbIntTimeouts to 1 to log USB Wait_For_Module_Interrupt "
          "timeouts.\n"
          "; Set option_Debug_LogUsbIntTimeouts to 0 to NOT log USB Wait_For_Module_Interrupt "
          "timeouts.\n"
          "; (This adds entries to DebugDev?Mod?_HostToRemoteIntChannel.log.)\n"
          "option_Debug_LogUsbIntTimeouts=%d\n\n",
          o.option_Debug_LogUsbIntTimeouts);
  fprintf(f,
          "; Set option_Debug_MeasureIntTiming to 1 to measure and log interrupt timing.\n"
          "; Set option_Debug_MeasureIntTiming to 0 to NOT measure and log interrupt timing.\n"
          "; (This adds entries to QorbTiming.log.)\n"
          "option_Debug_MeasureIntTiming=%d\n\n",
          o.option_Debug_MeasureIntTiming);
  fprintf(f,
          "; Set option_MsgHeader_VersionOverride to -1 to NOT override the MsgHeader version.\n"
          "; Set option_MsgHeader_VersionOverride to 0 through 7 to force the communication to "
          "use the specified MsgHeader version.\n"
          "option_MsgHeader_VersionOverride=%d\n\n",
          o.option_MsgHeader_VersionOverride);
  fprintf(f,
          "; Set option_MsgHeader_DebugByte to a specific value (0-255) to set the debug byte in "
          "Message Headers V1 and above.\n"
          "; Set option_MsgHeader_DebugByte to -1 to set the debug byte to a byte counter in "
          "Message Headers V1 and above.\n"
          "option_MsgHeader_DebugByte=%d\n\n",
          o.option_MsgHeader_DebugByte);
  fprintf(f,
          "; Set option_DWordAs2Words to 1 to replace calls to ReadDWordFromDpr/WriteDWordToDpr "
          "with b2drmReadWordBufferFromDpr/b2drmWriteWordBufferToDpr\n"
          "; Set option_DWordAs2Words to 0 to leave calls to ReadDWordFromDpr/WriteDWordToDpr as "
          "written.\n"
          "option_DWordAs2Words=%d\n\n",
          o.option_DWordAs2Words);
  fprintf(f,
          "; Set option_Debug_FTInterface to 1 to debug the FTDI function calls.\n"
          "; Set option_Debug_FTInterface to 0 to NOT debug the FTDI function calls.\n"
          "; (This adds entries to User's display at the beginning and end of the run.)\n"
          "option_Debug_FTInterface=%d\n\n",
          o.option_Debug_FTInterface);
  // The two unsigned fields are written in decimal as signed ints, so that a
  // value read back as a long and stored in 32 bits comes out the same.
  fprintf(f,
          "; Set the USB Interrupt Notification Thread loop Timeout value.\n"
          "; (If set to zero, the software uses the default of INTERRUPT_TIMEOUT_100MS !!!)\n"
          "option_IntNotification_Timeout_Millisec=%d\n\n",
          static_cast<int>(o.option_IntNotification_Timeout_Millisec));
  fprintf(f,
          "; Set a USB Interrupt Notification Thread loop Sleep Override value.\n"
          "; (If set to zero, the software does not override the USB Interrupt Notification "
          "Thread loop delay.)\n"
          "option_IntNotification_SleepOverride_Millisec=%d\n\n",
          static_cast<int>(o.option_IntNotification_SleepOverride_Millisec));
  const bool ok = fclose(f) == 0;
  return ok ? 0 : 1;
}
