// inifile.cpp: the INI file library. The parser copies every byte it consumes
// to a working copy, so a value is just a position and a length there; names
// live in an index of headings and keys hashed by CRC-32 into 256 buckets.
#include "inifile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "nofollow.h"

namespace {

constexpr size_t kBuckets = 256;
constexpr size_t kReadBlock = 5120;
// Positions in the working copy are kept in 32 bits by the file format's
// readers; a longer file is refused rather than indexed wrongly.
constexpr uint64_t kMaxFileLength = uint64_t{1} << 32;

// Parser states. The low bits are the state; INI_ALLOW_COMMENT marks the
// places where a comment marker may begin. 0 is the inside of a key name.
enum : int {
  INI_NEW_LINE = 1,
  INI_SKIP_LINE = 2,
  INI_IN_SECTION = 3,
  INI_END_OF_FILE = 4,
  INI_CHECK_COMMENT = 5,
  INI_ALLOW_COMMENT = 8
};

}  // namespace

struct key_tag {
  std::string key;
  long pos = 0;       // first byte of the value in the working copy
  size_t length = 0;  // untrimmed length of the value
  key_tag* pNext = nullptr;
  key_tag* pPrev = nullptr;
  unsigned long crc = 0;
  key_tag* pNext_Acc = nullptr;
  key_tag* pPrev_Acc = nullptr;
};

struct section_tag {
  std::string heading;
  key_tag* first = nullptr;
  key_tag* last = nullptr;
  key_tag* selected = nullptr;
  section_tag* pNext = nullptr;
  section_tag* pPrev = nullptr;
  unsigned long crc = 0;
  std::array<key_tag*, kBuckets> keys{};
  section_tag* pNext_Acc = nullptr;
  section_tag* pPrev_Acc = nullptr;
};

struct ini_t {
  // The file written back: outside mode "r" the path, free of links, of the
  // very file that the open read or created.
  std::string filename;
  FILE* ftmp = nullptr;  // the working copy, anonymous: private to the handle
  mode_t perms = 0;      // the file's permission bits, for its backup
  std::string comment;   // the comment marker; empty: comments off
  ini_mode_t mode = INI_READ;
  int flags = INI_NONE;
  section_tag* first = nullptr;
  section_tag* last = nullptr;
  section_tag* selected = nullptr;  // a heading, &tmpSection, or none
  section_tag* heading = nullptr;   // the heading last appended by a write
  section_tag tmpSection;           // a name remembered by ini_locateHeading
  key_tag tmpKey;                   // a name remembered by ini_locateKey
  std::array<section_tag*, kBuckets> sections{};
  bool listBuilt = false;  // `list` holds the selected value split
  std::vector<std::string> list;
  std::string listDelims;  // empty: lists off
  size_t listIndex = 0;    // the current element

  ~ini_t();
};

namespace {

// ---- names ---------------------------------------------------------------

bool IsSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\v'; }
bool IsLineEnd(unsigned char c) { return c == '\n' || c == '\r' || c == '\f'; }
constexpr unsigned char kEndOfText = 0x1A;

unsigned char Lower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

std::string Trimmed(const std::string& s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && IsSpace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && IsSpace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Trims in place; text made only of whitespace becomes one blank.
void TrimValue(char* s) {
  const size_t n = strlen(s);
  if (n == 0) return;
  size_t b = 0;
  size_t e = n;
  while (b < e && IsSpace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && IsSpace(static_cast<unsigned char>(s[e - 1]))) --e;
  if (b == e) {
    s[0] = ' ';
    s[1] = '\0';
    return;
  }
  memmove(s, s + b, e - b);
  s[e - b] = '\0';
}

std::string TrimmedValue(const std::string& s) {
  std::vector<char> buf(s.begin(), s.end());
  buf.push_back('\0');
  TrimValue(buf.data());
  return std::string(buf.data());
}

constexpr std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}
constexpr std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

unsigned long NameCrc(const ini_t& ini, const char* name) {
  const bool exact = (ini.flags & INI_CASE) != 0;
  uint32_t crc = 0xFFFFFFFFu;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
    const unsigned char c = exact ? *p : Lower(*p);
    crc = kCrcTable[(crc ^ c) & 0xFF] ^ (crc >> 8);
  }
  return crc ^ 0xFFFFFFFFu;
}

bool SameName(const ini_t& ini, const std::string& a, const char* b) {
  if (ini.flags & INI_CASE) return a == b;
  const unsigned char* pb = reinterpret_cast<const unsigned char*>(b);
  size_t i = 0;
  for (; i < a.size(); ++i) {
    if (pb[i] == '\0' || Lower(static_cast<unsigned char>(a[i])) != Lower(pb[i])) return false;
  }
  return pb[i] == '\0';
}

// ---- the index -------------------------------------------------------------

section_tag* FindHeading(const ini_t& ini, const char* name) {
  const unsigned long crc = NameCrc(ini, name);
  for (section_tag* s = ini.sections[crc & 0xFF]; s; s = s->pNext_Acc) {
    if (s->crc == crc && SameName(ini, s->heading, name)) return s;
  }
  return nullptr;
}

key_tag* FindKey(const ini_t& ini, const section_tag& sec, const char* name) {
  const unsigned long crc = NameCrc(ini, name);
  for (key_tag* k = sec.keys[crc & 0xFF]; k; k = k->pNext_Acc) {
    if (k->crc == crc && SameName(ini, k->key, name)) return k;
  }
  return nullptr;
}

// Puts `item` at the front of its bucket chain and at the end of the order.
// Linking never allocates, so a record built beforehand joins the index
// without a failure point.
template <typename T>
void Link(T*& bucket, T*& first, T*& last, T* item) {
  item->pNext_Acc = bucket;
  if (bucket) bucket->pPrev_Acc = item;
  bucket = item;
  item->pPrev = last;
  if (last) last->pNext = item;
  else first = item;
  last = item;
}

template <typename T>
void Unlink(T*& bucket, T*& first, T*& last, T* item) {
  if (item->pPrev_Acc) item->pPrev_Acc->pNext_Acc = item->pNext_Acc;
  else bucket = item->pNext_Acc;
  if (item->pNext_Acc) item->pNext_Acc->pPrev_Acc = item->pPrev_Acc;
  if (item->pPrev) item->pPrev->pNext = item->pNext;
  else first = item->pNext;
  if (item->pNext) item->pNext->pPrev = item->pPrev;
  else last = item->pPrev;
}

void LinkHeading(ini_t& ini, section_tag* s) {
  s->crc = NameCrc(ini, s->heading.c_str());
  Link(ini.sections[s->crc & 0xFF], ini.first, ini.last, s);
}

void LinkKey(const ini_t& ini, section_tag& sec, key_tag* k) {
  k->crc = NameCrc(ini, k->key.c_str());
  Link(sec.keys[k->crc & 0xFF], sec.first, sec.last, k);
}

void UnlinkKey(section_tag& sec, key_tag* k) {
  Unlink(sec.keys[k->crc & 0xFF], sec.first, sec.last, k);
  if (sec.selected == k) sec.selected = nullptr;
  delete k;
}

void DeleteHeading(ini_t& ini, section_tag* s) {
  while (s->first) UnlinkKey(*s, s->first);
  Unlink(ini.sections[s->crc & 0xFF], ini.first, ini.last, s);
  if (ini.selected == s) ini.selected = nullptr;
  if (ini.heading == s) ini.heading = nullptr;
  delete s;
}

void DropList(ini_t& ini) {
  ini.listBuilt = false;
  ini.list.clear();
  ini.listIndex = 0;
}

// The selected key when it was found (not merely remembered), else none.
key_tag* FoundKey(const ini_t& ini) {
  if (!ini.selected || ini.selected == &ini.tmpSection) return nullptr;
  key_tag* k = ini.selected->selected;
  return k == &ini.tmpKey ? nullptr : k;
}

// ---- the working copy ------------------------------------------------------

bool ReadRaw(const ini_t& ini, long pos, size_t n, std::string& out) {
  out.resize(n);
  if (n == 0) return true;
  if (fseek(ini.ftmp, pos, SEEK_SET) != 0) return false;
  return fread(&out[0], 1, n, ini.ftmp) == n;
}

// Appends `text` at the end of the working copy; returns its position or -1.
long AppendRaw(ini_t& ini, const std::string& text) {
  if (fseek(ini.ftmp, 0, SEEK_END) != 0) return -1;
  const long start = ftell(ini.ftmp);
  if (start < 0) return -1;
  if (fwrite(text.data(), 1, text.size(), ini.ftmp) != text.size()) return -1;
  if (fflush(ini.ftmp) != 0) return -1;
  return start;
}

// ---- the parser ------------------------------------------------------------

class Parser {
 public:
  Parser(ini_t& ini, const char* comment) : ini_(ini), comment_(comment ? comment : "") {}

  // Parses `in` into the index, copying what it consumes to the working
  // copy. False for a zero byte, a read or write error or a file too long.
  bool Run(FILE* in) {
    std::vector<unsigned char> block(kReadBlock);
    for (;;) {
      const size_t got = fread(block.data(), 1, block.size(), in);
      size_t used = 0;
      bool end = false;
      for (; used < got; ++used) {
        const unsigned char c = block[used];
        if (c == kEndOfText) {
          end = true;
          break;
        }
        if (c == '\0') return false;
        if (pos_ >= kMaxFileLength) return TooLarge();
        Feed(c, static_cast<long>(pos_), true);
        ++pos_;
      }
      if (used > 0 && fwrite(block.data(), 1, used, ini_.ftmp) != used) return false;
      if (end) break;
      if (got < block.size()) {
        if (ferror(in)) return false;
        break;
      }
    }
    Finish();
    if (fflush(ini_.ftmp) != 0) return false;
    ini_.selected = nullptr;
    return true;
  }

  static bool TooLarge() {
    printf("INI file is too large\n");
    fflush(stdout);
    return false;
  }

 private:
  enum class Ctx { Line, Value };

  void Feed(unsigned char c, long pos, bool allowComment) {
    switch (state_) {
      case INI_NEW_LINE | INI_ALLOW_COMMENT:
        if (IsBlank(c) || IsLineEnd(c)) return;
        if (allowComment && StartsComment(c, Ctx::Line, pos)) return;
        if (c == '[') {
          name_.clear();
          state_ = INI_IN_SECTION;
        } else if (c == '=') {
          state_ = INI_SKIP_LINE;
        } else {
          name_.assign(1, static_cast<char>(c));
          state_ = 0;
        }
        return;
      case INI_SKIP_LINE:
        if (IsLineEnd(c)) state_ = INI_NEW_LINE | INI_ALLOW_COMMENT;
        return;
      case INI_IN_SECTION:
        if (c == ']') {
          EnterHeading(Trimmed(name_));
          state_ = INI_SKIP_LINE;
        } else if (IsLineEnd(c)) {
          state_ = INI_NEW_LINE | INI_ALLOW_COMMENT;  // no "]": defines nothing
        } else {
          name_.push_back(static_cast<char>(c));
        }
        return;
      case 0:
        if (c == '=') {
          name_ = Trimmed(name_);
          first_ = pos + 1;
          state_ = INI_CHECK_COMMENT | INI_ALLOW_COMMENT;
        } else if (IsLineEnd(c)) {
          state_ = INI_NEW_LINE | INI_ALLOW_COMMENT;  // no "=": defines nothing
        } else {
          name_.push_back(static_cast<char>(c));
        }
        return;
      case INI_CHECK_COMMENT | INI_ALLOW_COMMENT:  // value: a marker may begin here
        if (allowComment && !IsLineEnd(c) && StartsComment(c, Ctx::Value, pos)) return;
        state_ = INI_CHECK_COMMENT;
        [[fallthrough]];
      case INI_CHECK_COMMENT:  // inside a value
        if (IsLineEnd(c)) {
          EnterKey(pos);
          state_ = INI_NEW_LINE | INI_ALLOW_COMMENT;
        } else if (IsBlank(c)) {
          blank_ = pos;
          state_ = INI_CHECK_COMMENT | INI_ALLOW_COMMENT;
        }
        return;
      default:  // matching the comment marker
        MatchComment(c, pos);
        return;
    }
  }

  // At a place where a comment may begin: true when `c` starts the marker
  // (the state then follows the match).
  bool StartsComment(unsigned char c, Ctx ctx, long pos) {
    if (comment_.empty() || static_cast<unsigned char>(comment_[0]) != c) return false;
    ctx_ = ctx;
    matched_ = 1;
    // A marker directly after "=" leaves the value empty; after a blank the
    // value ends at that blank.
    commentValueEnd_ =
        (state_ == (INI_CHECK_COMMENT | INI_ALLOW_COMMENT) && pos > first_) ? blank_ : first_;
    resumeState_ = state_;
    state_ = kMatching;
    if (matched_ == comment_.size()) CommentFound();
    return true;
  }

  void MatchComment(unsigned char c, long pos) {
    if (static_cast<unsigned char>(comment_[matched_]) == c) {
      if (++matched_ == comment_.size()) CommentFound();
      return;
    }
    // Only part of the marker matched: those characters are ordinary ones.
    const size_t k = matched_;
    state_ = resumeState_;
    Feed(static_cast<unsigned char>(comment_[0]), pos - static_cast<long>(k), false);
    for (size_t i = 1; i < k; ++i) {
      Feed(static_cast<unsigned char>(comment_[i]), pos - static_cast<long>(k - i), true);
    }
    Feed(c, pos, true);
  }

  void CommentFound() {
    if (ctx_ == Ctx::Value) EnterKey(commentValueEnd_);
    state_ = INI_SKIP_LINE;
  }

  void Finish() {
    if (state_ == kMatching) {
      if (ctx_ == Ctx::Value) EnterKey(static_cast<long>(pos_));
    } else if (state_ == INI_CHECK_COMMENT || state_ == (INI_CHECK_COMMENT | INI_ALLOW_COMMENT)) {
      EnterKey(static_cast<long>(pos_));
    }
    state_ = INI_END_OF_FILE;
  }

  void EnterHeading(const std::string& name) {
    current_ = FindHeading(ini_, name.c_str());
    if (current_) return;
    auto s = std::make_unique<section_tag>();
    s->heading = name;
    current_ = s.release();
    LinkHeading(ini_, current_);
  }

  // Registers the key whose name was read, its value ending before `end`.
  void EnterKey(long end) {
    if (!current_) EnterHeading("");  // keys before any heading
    key_tag* k = FindKey(ini_, *current_, name_.c_str());
    if (!k) {
      auto made = std::make_unique<key_tag>();
      made->key = name_;
      k = made.release();
      LinkKey(ini_, *current_, k);
    }
    k->pos = first_;
    k->length = static_cast<size_t>(end - first_);
  }

  static constexpr int kMatching = INI_CHECK_COMMENT | 16;

  ini_t& ini_;
  std::string comment_;
  int state_ = INI_NEW_LINE | INI_ALLOW_COMMENT;
  uint64_t pos_ = 0;
  std::string name_;
  long first_ = 0;  // first byte of the value being read
  long blank_ = 0;  // the last blank seen in the value
  section_tag* current_ = nullptr;
  // Comment matching.
  Ctx ctx_ = Ctx::Line;
  size_t matched_ = 0;
  long commentValueEnd_ = 0;
  int resumeState_ = 0;
};

// ---- opening ---------------------------------------------------------------

bool ParseMode(const char* mode, ini_mode_t& m, int& flags) {
  if (mode == nullptr) return false;
  switch (mode[0]) {
    case 'r': m = INI_READ; break;
    case 'w': m = INI_NEW; break;
    case 'a': m = INI_EXIST; break;
    default: return false;
  }
  flags = INI_NONE;
  for (const char* p = mode + 1; *p; ++p) {
    int f = 0;
    if (*p == 'b') f = INI_BACKUP;
    else if (*p == 'i') f = INI_CASE;
    else return false;
    if (flags & f) return false;
    flags |= f;
  }
  return true;
}

FILE* AnonymousCopy() {
  const int fd = memfd_create("ini-working-copy", MFD_CLOEXEC);
  if (fd < 0) return tmpfile();
  FILE* f = fdopen(fd, "w+");
  if (!f) close(fd);
  return f;
}

// Names the file that `name` reached when it was opened (`st`) by its path
// without links, so the write-back goes to that file even through a link and
// no link placed later, under either name, can redirect it. False when the
// path no longer leads to that file.
bool ResolveTarget(ini_t& ini, const char* name, const struct stat& st) {
  std::unique_ptr<char, void (*)(void*)> real(realpath(name, nullptr), free);
  if (!real) return false;
  struct stat now;
  if (lstat(real.get(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
    return false;
  }
  ini.filename = real.get();
  ini.perms = st.st_mode & 0777;
  return true;
}

// A backup is made in the file's directory when the handle closes; a
// directory where that cannot be done fails the open rather than every close.
bool CanMakeBackup(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string dir = slash == 0 ? "/" : path.substr(0, slash);
  return faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

ini_fd_t Open(const char* name, const char* mode, const char* comment) {
  ini_mode_t m;
  int flags;
  if (!ParseMode(mode, m, flags)) return nullptr;
  if (name == nullptr || name[0] == '\0') return nullptr;

  auto ini = std::make_unique<ini_t>();
  ini->filename = name;
  ini->mode = m;
  ini->flags = flags;
  ini->comment = comment ? comment : "";

  struct stat st {};
  FILE* in = fopen(name, "re");
  if (in == nullptr) {
    if (errno != ENOENT || m != INI_NEW) return nullptr;
    // Created here, never through a link left dangling under the name.
    const int fd = OpenNoFollow(name, O_WRONLY | O_CREAT | O_EXCL);
    if (fd < 0) return nullptr;
    const bool ok = fstat(fd, &st) == 0 && ResolveTarget(*ini, name, st);
    close(fd);
    ini->flags |= INI_NEWFILE;
    if (ok) ini->ftmp = AnonymousCopy();
    if (!ini->ftmp) {
      unlink(name);
      return nullptr;
    }
    return ini.release();
  }
  std::unique_ptr<FILE, int (*)(FILE*)> closeIn(in, fclose);
  if (fstat(fileno(in), &st) != 0) return nullptr;
  if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) >= kMaxFileLength) {
    Parser::TooLarge();
    return nullptr;
  }
  if (m != INI_READ && !ResolveTarget(*ini, name, st)) return nullptr;
  if ((flags & INI_BACKUP) && m != INI_READ && !CanMakeBackup(ini->filename)) return nullptr;
  ini->ftmp = AnonymousCopy();
  if (!ini->ftmp) return nullptr;
  Parser parser(*ini, comment);
  if (!parser.Run(in)) return nullptr;
  return ini.release();
}

// ---- writing the file back -------------------------------------------------

bool ReadWhole(const ini_t& ini, const key_tag& k, std::string& out) {
  return ReadRaw(ini, k.pos, k.length, out);
}

// The key names' field width: their average length, raised to the longest
// name shorter than the average plus 10.
size_t KeyWidth(const section_tag& s) {
  size_t total = 0;
  size_t count = 0;
  for (const key_tag* k = s.first; k; k = k->pNext) {
    total += k->key.size();
    ++count;
  }
  if (count == 0) return 0;
  size_t w = total / count;
  const size_t limit = w + 10;
  for (const key_tag* k = s.first; k; k = k->pNext) {
    if (k->key.size() < limit && k->key.size() > w) w = k->key.size();
  }
  return w;
}

int WriteBack(ini_t& ini) {
  if (!ini.first) {
    if (unlink(ini.filename.c_str()) != 0 && errno != ENOENT) return -1;
    return 0;
  }
  std::string text;
  std::string value;
  for (const section_tag* s = ini.first; s; s = s->pNext) {
    // The empty-named heading needs no line at the top; anywhere else "[]"
    // keeps its keys from joining the heading before it.
    if (!s->heading.empty() || s != ini.first) text += "[" + s->heading + "]\n";
    const size_t w = KeyWidth(*s);
    for (const key_tag* k = s->first; k; k = k->pNext) {
      if (!ReadWhole(ini, *k, value)) return -1;
      text += k->key;
      if (k->key.size() < w) text.append(w - k->key.size(), ' ');
      text += "=";
      text += TrimmedValue(value);
      text += "\n";
    }
    text += "\n";
  }
  FILE* out = FOpenNoFollow(ini.filename.c_str(), "w");
  if (!out) return -1;
  const bool wrote = fwrite(text.data(), 1, text.size(), out) == text.size();
  const bool closed = fclose(out) == 0;
  return wrote && closed ? 0 : -1;
}

// The backup's name: the file name with its last character replaced by "~",
// or with "~" added when it already ends in one, so it is never the file's.
std::string BackupName(const std::string& name) {
  std::string t = name;
  if (t.back() == '~') t.push_back('~');
  else t.back() = '~';
  return t;
}

bool CopyWorkingCopy(const ini_t& ini, FILE* out) {
  if (fflush(ini.ftmp) != 0 || fseek(ini.ftmp, 0, SEEK_SET) != 0) return false;
  std::vector<char> block(kReadBlock);
  size_t got;
  while ((got = fread(block.data(), 1, block.size(), ini.ftmp)) > 0) {
    if (fwrite(block.data(), 1, got, out) != got) return false;
  }
  return !ferror(ini.ftmp);
}

// Keeps the working copy as the backup beside the file, with the file's
// permissions. It is written to a new file of a unique name and then renamed
// over the backup's name, so whatever stood there (another user's file, a
// link) is replaced, never adopted or written through.
int WriteBackup(const ini_t& ini) {
  const std::string backup = BackupName(ini.filename);
  std::string made = backup + "XXXXXX";
  const int fd = mkostemp(&made[0], O_CLOEXEC);
  if (fd < 0) return -1;
  FILE* out = fchmod(fd, ini.perms) == 0 ? fdopen(fd, "w") : nullptr;
  bool ok = out != nullptr && CopyWorkingCopy(ini, out);
  if (out) ok = fclose(out) == 0 && ok;
  else close(fd);
  if (ok && rename(made.c_str(), backup.c_str()) == 0) return 0;
  unlink(made.c_str());
  return -1;
}

// ---- values and lists ------------------------------------------------------

void BuildList(ini_t& ini, const key_tag& k) {
  std::string raw;
  ini.list.clear();
  ini.listIndex = 0;
  if (!ReadWhole(ini, k, raw)) {
    ini.listBuilt = false;
    return;
  }
  const std::string v = TrimmedValue(raw);
  const std::string& d = ini.listDelims;
  auto isDelim = [&d](char c) { return c != '\0' && d.find(c) != std::string::npos; };
  if (!v.empty()) {
    size_t start = 0;
    size_t i = 0;
    while (i < v.size()) {
      if (!isDelim(v[i])) {
        ++i;
        continue;
      }
      ini.list.push_back(v.substr(start, i - start));
      if (IsSpace(static_cast<unsigned char>(v[i]))) {
        // Whitespace delimiters in a row count as one.
        while (i < v.size() && isDelim(v[i]) && IsSpace(static_cast<unsigned char>(v[i]))) ++i;
      } else {
        ++i;
      }
      start = i;
    }
    ini.list.push_back(v.substr(start));
  }
  ini.listBuilt = true;
}

bool EnsureList(ini_t& ini, const key_tag& k) {
  if (!ini.listBuilt) BuildList(ini, k);
  return ini.listBuilt;
}

// The text that the next read sees, cut to at most `max` bytes: the selected
// value or, in list mode, the current element (which the read consumes). An
// empty list reads as the empty text. -1 when there is nothing to read.
int NextText(ini_t& ini, size_t max, std::string& out) {
  const key_tag* k = FoundKey(ini);
  if (!k) return -1;
  if (ini.listDelims.empty()) {
    if (!ReadRaw(ini, k->pos, k->length < max ? k->length : max, out)) return -1;
    return 0;
  }
  if (!EnsureList(ini, *k)) return -1;
  if (ini.list.empty()) {
    out.clear();
    return 0;
  }
  if (ini.listIndex >= ini.list.size()) return -1;
  const std::string& e = ini.list[ini.listIndex++];
  out = e.substr(0, max);
  return 0;
}

int ReadString(ini_t& ini, char* str, size_t size) {
  if (size == 0 || str == nullptr) return -1;
  std::string text;
  if (NextText(ini, size - 1, text) < 0) return -1;
  memcpy(str, text.data(), text.size());
  str[text.size()] = '\0';
  TrimValue(str);
  return static_cast<int>(text.size());
}

// The full text for a conversion; false when there is none or it is empty.
bool TextForNumber(ini_t& ini, std::string& text) {
  return NextText(ini, static_cast<size_t>(-1), text) == 0 && !text.empty();
}

int ReadBool(ini_t& ini, int* value) {
  std::string text;
  if (!TextForNumber(ini, text)) return -1;
  size_t b = 0;
  while (b < text.size() && IsSpace(static_cast<unsigned char>(text[b]))) ++b;
  size_t e = b;
  while (e < text.size() && !IsSpace(static_cast<unsigned char>(text[e]))) ++e;
  std::string word = text.substr(b, e - b);
  for (char& c : word) c = static_cast<char>(Lower(static_cast<unsigned char>(c)));
  int v;
  if (word == "1" || word == "true" || word == "on" || word == "yes") v = 1;
  else if (word == "0" || word == "false" || word == "off" || word == "no") v = 0;
  else return -1;
  *value = v;
  return 0;
}

// ---- writing ---------------------------------------------------------------

bool HasStructureBytes(const std::string& s) {
  for (unsigned char c : s) {
    if (IsLineEnd(c) || c == kEndOfText) return true;
  }
  return false;
}

bool BeginsWith(const std::string& line, const std::string& marker) {
  return !marker.empty() && line.compare(0, marker.size(), marker) == 0;
}

// True when reading `value` back would end it at a comment: the marker at
// its start (directly after "=") or directly after a blank. A marker after
// any other character belongs to the value.
bool ValueHoldsComment(const std::string& value, const std::string& marker) {
  if (marker.empty()) return false;
  for (size_t at = value.find(marker); at != std::string::npos; at = value.find(marker, at + 1)) {
    if (at == 0 || IsBlank(static_cast<unsigned char>(value[at - 1]))) return true;
  }
  return false;
}

int WriteString(ini_t& ini, const char* str) {
  if (ini.mode == INI_READ || str == nullptr) return -1;
  section_tag* sec = ini.selected;
  if (!sec || !sec->selected) return -1;
  const bool headingFound = sec != &ini.tmpSection;
  const std::string value = str;
  const std::string keyName = Trimmed(sec->selected->key);
  const std::string headName = headingFound ? sec->heading : Trimmed(sec->heading);
  // A line end or 0x1A would split or end the file when it is read again; so
  // would "=" in a key name, "[" at its start or "]" in a heading name. The
  // comment marker where a comment may begin would lose the text after it.
  if (HasStructureBytes(value) || keyName.empty() || HasStructureBytes(keyName) ||
      keyName.find('=') != std::string::npos || keyName[0] == '[' || HasStructureBytes(headName) ||
      headName.find(']') != std::string::npos || ValueHoldsComment(value, ini.comment) ||
      BeginsWith(keyName + "=", ini.comment) || BeginsWith("[" + headName + "]", ini.comment)) {
    return -1;
  }

  section_tag* target = headingFound ? sec : FindHeading(ini, headName.c_str());
  std::unique_ptr<section_tag> newHeading;
  if (!target) {
    newHeading = std::make_unique<section_tag>();
    newHeading->heading = headName;
  }
  section_tag* const heading = target ? target : newHeading.get();
  key_tag* key = nullptr;
  if (headingFound && sec->selected != &ini.tmpKey) key = sec->selected;
  else if (target) key = FindKey(ini, *target, keyName.c_str());
  std::unique_ptr<key_tag> newKey;
  if (!key) {
    newKey = std::make_unique<key_tag>();
    newKey->key = keyName;
  }

  std::string text;
  if (heading != ini.heading) text += "\n[" + headName + "]\n";
  text += keyName + "=";
  const size_t valueOffset = text.size();
  text += value + "\n";
  const long start = AppendRaw(ini, text);
  if (start < 0) return -1;

  if (newHeading) LinkHeading(ini, newHeading.release());
  if (newKey) {
    key = newKey.release();
    LinkKey(ini, *heading, key);
  }
  key->pos = start + static_cast<long>(valueOffset);
  key->length = value.size();
  ini.heading = heading;
  ini.selected = heading;
  heading->selected = key;
  ini.flags |= INI_MODIFIED;
  DropList(ini);
  return 0;
}

int Append(ini_t& dst, ini_t& src) {
  if (dst.mode == INI_READ) return -1;
  section_tag* srcSel = src.selected;
  key_tag* srcKeySel = srcSel ? srcSel->selected : nullptr;
  const bool dstHadHeading = dst.selected != nullptr;
  const std::string dstHeading = dstHadHeading ? dst.selected->heading : std::string();

  int rc = 0;
  std::string value;
  for (section_tag* s = src.first; s && rc == 0; s = s->pNext) {
    for (key_tag* k = s->first; k; k = k->pNext) {
      ini_locateHeading(&dst, s->heading.c_str());
      ini_locateKey(&dst, k->key.c_str());
      if (!ReadWhole(src, *k, value) || WriteString(dst, TrimmedValue(value).c_str()) != 0) {
        rc = -1;
        break;
      }
    }
  }

  if (dstHadHeading) {
    ini_locateHeading(&dst, dstHeading.c_str());
  } else {
    dst.selected = nullptr;
    DropList(dst);
  }
  src.selected = srcSel;
  if (srcSel) srcSel->selected = srcKeySel;
  return rc;
}

int DataLength(ini_t& ini) {
  const key_tag* k = FoundKey(ini);
  if (!k) return -1;
  if (ini.listDelims.empty()) return static_cast<int>(k->length);
  if (!EnsureList(ini, *k)) return -1;
  if (ini.list.empty()) return 0;
  if (ini.listIndex >= ini.list.size()) return -1;
  return static_cast<int>(ini.list[ini.listIndex].size());
}

// Runs `body` and turns an exception (a lack of memory above all) into
// `failed`: an allocation that fails must not end the host process.
template <typename R, typename F>
R Guarded(R failed, F body) noexcept {
  try {
    return body();
  } catch (...) {
    return failed;
  }
}

// Converts the text the next read sees with `convert` (a strtol-like call);
// the output changes only when a number was converted.
template <typename T, typename Convert>
int ReadNumber(ini_t* fd, T* value, Convert convert) noexcept {
  if (!fd || !value) return -1;
  return Guarded(-1, [&] {
    std::string text;
    if (!TextForNumber(*fd, text)) return -1;
    char* end = nullptr;
    const T v = convert(text.c_str(), &end);
    if (end == text.c_str()) return -1;
    *value = v;
    return 0;
  });
}

}  // namespace

ini_t::~ini_t() {
  while (first) DeleteHeading(*this, first);
  if (ftmp) fclose(ftmp);
}

// ---- the exported calls ------------------------------------------------------

extern "C" {

ZAV_API ini_fd_t ini_open(const char* name, const char* mode, const char* comment) {
  return Guarded<ini_fd_t>(nullptr, [&] { return Open(name, mode, comment); });
}

ZAV_API int ini_flush(ini_fd_t fd) {
  if (!fd) return -1;
  return Guarded(-1, [&] { return (fd->flags & INI_MODIFIED) ? WriteBack(*fd) : 0; });
}

ZAV_API int ini_close(ini_fd_t fd) {
  if (!fd) return -1;
  // The working copy is kept as the backup only when it holds a file that
  // existed before and was changed since; it is written before the file, so
  // a failure of either leaves the handle open and nothing is lost.
  const bool keep =
      (fd->flags & INI_BACKUP) && (fd->flags & INI_MODIFIED) && !(fd->flags & INI_NEWFILE);
  if (keep && Guarded(-1, [&] { return WriteBackup(*fd); }) != 0) return -1;
  if (ini_flush(fd) != 0) return -1;
  delete fd;
  return 0;
}

ZAV_API int ini_locateHeading(ini_fd_t fd, const char* heading) {
  if (!fd || !heading) return -1;
  return Guarded(-1, [&] {
    DropList(*fd);
    section_tag* s = FindHeading(*fd, heading);
    if (s) {
      s->selected = nullptr;
      fd->selected = s;
      return 0;
    }
    fd->tmpSection.heading = heading;
    fd->tmpSection.selected = nullptr;
    fd->selected = &fd->tmpSection;
    return -1;
  });
}

ZAV_API int ini_locateKey(ini_fd_t fd, const char* key) {
  if (!fd || !key || !fd->selected) return -1;
  return Guarded(-1, [&] {
    DropList(*fd);
    section_tag* s = fd->selected;
    key_tag* k = s == &fd->tmpSection ? nullptr : FindKey(*fd, *s, key);
    if (k) {
      s->selected = k;
      return 0;
    }
    fd->tmpKey.key = key;
    s->selected = &fd->tmpKey;
    return -1;
  });
}

ZAV_API const char* ini_currentHeading(ini_fd_t fd) {
  if (!fd || !fd->selected) return nullptr;
  return fd->selected->heading.c_str();
}

ZAV_API const char* ini_currentKey(ini_fd_t fd) {
  if (!fd || !fd->selected || !fd->selected->selected) return nullptr;
  return fd->selected->selected->key.c_str();
}

ZAV_API int ini_readString(ini_fd_t fd, char* str, size_t size) {
  if (!fd) return -1;
  return Guarded(-1, [&] { return ReadString(*fd, str, size); });
}

ZAV_API int ini_readInt(ini_fd_t fd, int* value) {
  long v = 0;
  if (!value || ini_readLong(fd, &v) != 0) return -1;
  *value = static_cast<int>(static_cast<unsigned long>(v) & 0xFFFFFFFFul);
  return 0;
}

ZAV_API int ini_readLong(ini_fd_t fd, long* value) {
  return ReadNumber(fd, value, [](const char* s, char** end) { return strtol(s, end, 10); });
}

ZAV_API int ini_readDouble(ini_fd_t fd, double* value) {
  return ReadNumber(fd, value, [](const char* s, char** end) { return strtod(s, end); });
}

ZAV_API int ini_readBool(ini_fd_t fd, int* value) {
  if (!fd || !value) return -1;
  return Guarded(-1, [&] { return ReadBool(*fd, value); });
}

ZAV_API int ini_writeString(ini_fd_t fd, const char* str) {
  if (!fd) return -1;
  return Guarded(-1, [&] { return WriteString(*fd, str); });
}

ZAV_API int ini_writeInt(ini_fd_t fd, int value) {
  char text[32];
  snprintf(text, sizeof text, "%d", value);
  return ini_writeString(fd, text);
}

ZAV_API int ini_writeLong(ini_fd_t fd, long value) {
  char text[32];
  snprintf(text, sizeof text, "%ld", value);
  return ini_writeString(fd, text);
}

ZAV_API int ini_writeDouble(ini_fd_t fd, double value) {
  char text[400];  // "%f" of the largest double takes 316 characters
  snprintf(text, sizeof text, "%f", value);
  return ini_writeString(fd, text);
}

ZAV_API int ini_writeBool(ini_fd_t fd, int value) {
  if (value != 0 && value != 1) return -1;
  return ini_writeString(fd, value ? "true" : "false");
}

ZAV_API int ini_dataLength(ini_fd_t fd) {
  if (!fd) return -1;
  return Guarded(-1, [&] { return DataLength(*fd); });
}

ZAV_API int ini_deleteKey(ini_fd_t fd) {
  if (!fd || fd->mode == INI_READ) return -1;
  key_tag* k = FoundKey(*fd);
  if (!k) return -1;
  UnlinkKey(*fd->selected, k);
  DropList(*fd);
  fd->flags |= INI_MODIFIED;
  return 0;
}

ZAV_API int ini_deleteHeading(ini_fd_t fd) {
  if (!fd || fd->mode == INI_READ) return -1;
  if (!fd->selected || fd->selected == &fd->tmpSection) return -1;
  DeleteHeading(*fd, fd->selected);
  DropList(*fd);
  fd->flags |= INI_MODIFIED;
  return 0;
}

ZAV_API int ini_delete(ini_fd_t fd) {
  if (!fd || fd->mode == INI_READ) return -1;
  while (fd->first) DeleteHeading(*fd, fd->first);
  fd->selected = nullptr;
  DropList(*fd);
  fd->flags |= INI_MODIFIED;
  return 0;
}

ZAV_API int ini_append(ini_fd_t fddst, ini_fd_t fdsrc) {
  if (!fddst || !fdsrc) return -1;
  return Guarded(-1, [&] { return Append(*fddst, *fdsrc); });
}

ZAV_API int ini_listDelims(ini_fd_t fd, const char* delims) {
  if (!fd) return -1;
  return Guarded(-1, [&] {
    DropList(*fd);
    fd->listDelims = delims ? delims : "";
    return 0;
  });
}

ZAV_API int ini_listLength(ini_fd_t fd) {
  if (!fd) return -1;
  return Guarded(-1, [&] {
    const key_tag* k = FoundKey(*fd);
    if (!k) return -1;
    if (fd->listDelims.empty()) {
      // Without delimiters the whole value is the one element.
      std::string raw;
      if (!ReadWhole(*fd, *k, raw)) return -1;
      return TrimmedValue(raw).empty() ? 0 : 1;
    }
    if (!EnsureList(*fd, *k)) return -1;
    return static_cast<int>(fd->list.size());
  });
}

ZAV_API int ini_listIndex(ini_fd_t fd, unsigned long index) {
  if (!fd || fd->listDelims.empty()) return -1;
  return Guarded(-1, [&] {
    const key_tag* k = FoundKey(*fd);
    if (!k || !EnsureList(*fd, *k)) return -1;
    if (index >= fd->list.size()) return -1;
    fd->listIndex = index;
    return 0;
  });
}

}  // extern "C"
