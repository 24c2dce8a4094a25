// fuzz_msgheader.cpp: a message header imported from arbitrary received
// bytes. The import reads exactly the bytes its version needs (2 for a refused
// version, 6 for version 0, 8 for version 1), refuses every version but 0 and
// 1 without touching the header, and a header it accepts exports the same
// bytes again and renders them as the same hex words.
//
// The first input byte picks the options: bits 0-5 the length of the text
// buffer, bit 6 the version of the header before the import. The rest is the
// received buffer.
#include "dprmsgheader.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>

#include "dbgoptions.h"
#include "errcodes.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    fprintf(stderr, "property broken: %s\n", what);
    abort();
  }
}

WORD Le16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

DWORD Le32(const BYTE* p) { return Le16(p) | (static_cast<DWORD>(Le16(p + 2)) << 16); }

struct Fields {
  WORD cmd;
  WORD count;
  BYTE debug;
  DWORD offset;
};

Fields Of(const CDprMsgHeader& h) {
  return {h.GetCmdWord(), h.GetNumDataElements(), h.GetMsgHeaderDebug(), h.GetOffsetAddress()};
}

bool Same(const Fields& a, const Fields& b) {
  return a.cmd == b.cmd && a.count == b.count && a.debug == b.debug && a.offset == b.offset;
}

// The hex words of a wire form, as the header text shows them.
std::string WordsText(const BYTE* wire, int numWords) {
  std::string text;
  for (int i = 0; i < numWords; ++i) {
    char word[8];
    snprintf(word, sizeof word, "%04X ", Le16(wire + 2 * i));
    text += word;
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int textLen = data[0] & 0x3F;
  const unsigned priorVersion = (data[0] >> 6) & 1;
  const BYTE* received = data + 1;
  const size_t receivedSize = size - 1;

  const unsigned version = Le16(received) >> 13;
  const size_t need = version == 0 ? 6 : version == 1 ? 8 : 2;
  if (receivedSize < need) return 0;
  // Exactly the bytes the import may read, so a read past them is caught.
  std::unique_ptr<BYTE[]> wire(new BYTE[need]);
  memcpy(wire.get(), received, need);

  CDprMsgHeader h;
  h.SetMsgHeaderVer(priorVersion);
  h.SetCmdWord(0x1ABC);
  h.SetNumDataElements(0x5A5A);
  h.SetOffsetAddress(0xA5A5A5A5);
  h.SetMsgHeaderDebug(0x3C);
  const Fields before = Of(h);

  const int result = h.ImportFromMsgHeader(wire.get());
  if (version > 1) {
    Check(result == ekappluey, "an unknown version is refused");
    Check(Same(Of(h), before), "a refused import changes nothing");
    return 0;
  }
  Check(result == 0, "versions 0 and 1 are taken");
  Check(h.GetMsgHeaderVer() == version, "the header takes on the received version");
  Check(h.GetMsgHeaderSize() == static_cast<int>(need), "the size follows the version");

  const Fields want =
      version == 0
          ? Fields{Le16(wire.get()), Le16(wire.get() + 4), 0, Le16(wire.get() + 2)}
          : Fields{Le16(wire.get()), Le16(wire.get() + 2),
                   static_cast<BYTE>(Le32(wire.get() + 4) >> 24), Le32(wire.get() + 4) & 0xFFFFFF};
  Check(Same(Of(h), want), "the fields are those of the wire form");

  // Exported again with the received debug byte, the bytes come back and
  // nothing past the version's size is written.
  iniOptions.option_MsgHeader_DebugByte = h.GetMsgHeaderDebug();
  BYTE again[kMaxDprMsgHeaderSize];
  memset(again, 0xEE, sizeof again);
  h.ExportToMsgHeader(again);
  Check(memcmp(again, wire.get(), need) == 0, "an imported header exports the same bytes");
  for (size_t i = need; i < sizeof again; ++i) Check(again[i] == 0xEE, "no byte past the header");
  Check(Same(Of(h), want), "an export with the same debug byte changes no field");

  // The text fits its buffer whole, or the buffer holds the empty text.
  const int numWords = static_cast<int>(need / 2);
  std::unique_ptr<char[]> text(new char[textLen + 1]);
  memset(text.get(), '#', textLen + 1);
  h.GetMsgHeaderString(text.get(), textLen);
  if (textLen == 0) {
    Check(text[0] == '#', "a zero-length buffer is left alone");
  } else {
    const std::string expected = 5 * numWords < textLen ? WordsText(wire.get(), numWords) : "";
    Check(text.get() == expected, "the text shows the wire words");
  }
  Check(text[textLen] == '#', "the text stays inside its buffer");
  return 0;
}
