// The bytecode listing and the mapping from a bytecode position to a source
// line (through a code's line table of {bytecode offset, text position}
// entries and its source text), which runtime error reports use.
//
// Text positions count UTF-8 characters; every walk over the source stops at
// its terminator, so a position beyond the text gives its last line.
#include "Code/Code_Disassemble.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "Base/Console.h"
#include "Code/Code_Function.h"
#include "Code/Code_Variable.h"
#include "Code/VM_Exec.h"

namespace {

// Turns bytecode into readable text and bytecode positions into source lines. For a listing,
// Code_Disassemble walks the buffer; each step formats one instruction and returns the offset of
// the next. For an error report, VM_FillFrameReport looks up the line-table entry for the frame's
// current position, then derives the line number and line text from that entry and the source. The
// source line text and the reported file name sit in static buffers, so a later call overwrites
// them.
char g_lineText[256];

// Works on the whole top byte of an instruction, so one operation can have two codes, as call has
// 0x99 and 0xD9. Null means unknown, and Code_DisassembleLine relies on that to pick its fallback
// layout.
const char* Mnemonic(uint32_t byte) {
  switch (byte) {
    case 0x05: return "popv";
    case 0x07: return "conv";
    case 0x08: return "mul";
    case 0x09: return "div";
    case 0x0A: return "rem";
    case 0x0B: return "mod";
    case 0x0C: return "add";
    case 0x0D: return "sub";
    case 0x0E: return "and";
    case 0x0F: return "or";
    case 0x10: return "xor";
    case 0x11: return "neg";
    case 0x12: return "not";
    case 0x13: return "shl";
    case 0x14: return "shr";
    case 0x15: return "set";
    case 0x45: return "pop";
    case 0x80: return "pushv";
    case 0x84: return "push.i";
    case 0x86: return "dup";
    case 0x99:
    case 0xD9: return "call";
    case 0x9C: return "ret";
    case 0x9D: return "exit";
    case 0x9E: return "popz";
    case 0xB6: return "b";
    case 0xB7: return "bt";
    case 0xB8: return "bf";
    case 0xBA: return "pushenv";
    case 0xBB: return "popenv";
    case 0xC0: return "push";
    case 0xC1: return "push.l";
    case 0xC2: return "push.g";
    case 0xC3: return "push.b";
    case 0xFF: return "break";
    default: return nullptr;
  }
}

// Declared separately because the attribute, which makes the compiler check arguments against the
// format, is not accepted on a definition by GCC.
void AppendFormat(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendFormat(std::string* out, const char* format, ...) {
  // Longer output is cut at 4095 characters, which can shorten a long string operand in a listing.
  char buffer[4096];
  va_list args;
  va_start(args, format);
  vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  out->append(buffer);
}

// Length of the UTF-8 character that starts with c.
int CharLength(unsigned char c) { return c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1; }

// Advances over up to n characters of text; stops at the terminator.
const char* Advance(const char* p, int64_t n, int32_t* newlines, const char** lineStart) {
  // A newline counts only once it has been passed. For "a\nb", n = 2 returns b with one newline
  // and the line start at b, while n = 1 stops on the newline and counts none.
  for (int64_t k = 0; k < n && *p != '\0'; ++k) {
    if (*p == '\n') {
      if (newlines != nullptr) ++*newlines;
      if (lineStart != nullptr) *lineStart = p + 1;
    }
    int len = CharLength(static_cast<unsigned char>(*p));
    // Checks for the terminator at each byte, so a multi-byte character cut off at the end of the
    // text does not carry the walk beyond it.
    for (int j = 0; j < len && *p != '\0'; ++j) ++p;
  }
  return p;
}

int64_t CharCount(const char* text) {
  int64_t n = 0;
  for (const char* p = text; *p != '\0'; p = Advance(p, 1, nullptr, nullptr)) ++n;
  return n;
}

}  // namespace

// Accepts any number, keeps its low byte and gives "unknown" where Mnemonic gives null, so the
// result can be printed directly.
const char* Code_GetMnemonic(uint32_t opcodeByte) {
  const char* m = Mnemonic(opcodeByte & 0xFF);
  return m != nullptr ? m : "unknown";
}

// Formats the instruction at offset and sets *next to the offset after it. At least four bytes
// must remain there, as the instruction word is read before any size check.
std::string Code_DisassembleLine(const char* name, const uint8_t* code, int32_t size, int32_t offset,
                                 int32_t* next) {
  std::string line;
  uint32_t w;
  memcpy(&w, code + offset, 4);
  int32_t length = 4 + ((w & INSTR_OPERAND) != 0 ? Code_GetOperandSize(int(Instr_Type1(w))) : 0);
  // An operand running past the end is clipped, so *next becomes size and a listing loop ends
  // there.
  if (offset + length > size) length = size - offset;
  *next = offset + length;
  AppendFormat(&line, "[%08x] %08x : ", uint32_t(reinterpret_cast<uintptr_t>(code + offset)), uint32_t(offset));
  for (int32_t i = 0; i < length; ++i) AppendFormat(&line, "%02x", code[offset + i]);
  // Tracks the column without the 11 characters of the bracketed address. Four bytes of code give
  // 19 and so 17 blanks; with an 8-byte operand it is 35 and one blank.
  int32_t counter = 11 + 2 * length;
  while (counter < 36) {
    line += ' ';
    ++counter;
  }
  uint32_t byte = w >> 24;
  const char* mnemonic = Mnemonic(byte);
  const char* s1 = Code_GetTypeSuffix(int(Instr_Type1(w)));
  const char* s2 = Code_GetTypeSuffix(int(Instr_Type2(w)));
  // Every byte value in this group has a mnemonic, so no null check is needed. These instructions
  // show both operand types.
  if (byte == 0x05 || (byte >= 0x07 && byte <= 0x15) || byte == 0x45) {
    line += std::string(mnemonic) + s1 + s2;
    counter += int32_t(strlen(mnemonic)) + 4;
  } else if (mnemonic != nullptr && byte != 0xB6 && byte != 0xB7 && byte != 0xB8 && byte != 0xBA && byte != 0xBB &&
             byte != 0xFF) {
    line += std::string(mnemonic) + s1;
    counter += int32_t(strlen(mnemonic)) + 2;
  } else if (mnemonic != nullptr) {
    line += mnemonic;
    // For unknown codes the bits 0x80 and 0x20 choose the layout: 0x06 shows two type suffixes,
    // 0x81 one, and 0xA0 none.
    counter += int32_t(strlen(mnemonic));
  } else if ((byte & 0xA0) == 0) {
    line += std::string("unknown") + s1 + s2;
    counter += 11;
  } else if ((byte & 0x80) != 0 && (byte & 0x20) == 0) {
    line += std::string("unknown") + s1;
    counter += 9;
  } else {
    line += "unknown";
    counter += 7;
  }
  if (counter <= 45) line.append(size_t(46 - counter), ' ');
  const uint8_t* operand = code + offset + 4;
  // False when the operand was clipped, so an incomplete operand is not decoded.
  bool hasOperand = (w & INSTR_OPERAND) != 0 && length == 4 + Code_GetOperandSize(int(Instr_Type1(w)));
  if (hasOperand) {
    switch (Instr_Type1(w)) {
      case VMTYPE_DOUBLE: {
        double d;
        // Copied rather than read through a cast pointer, since an operand after a 4-byte word
        // need not be aligned for its type.
        memcpy(&d, operand, 8);
        AppendFormat(&line, "%f", d);
        break;
      }
      case VMTYPE_FLOAT: {
        float x;
        memcpy(&x, operand, 4);
        AppendFormat(&line, "%f", double(x));
        break;
      }
      case VMTYPE_INT32: {
        int32_t v;
        memcpy(&v, operand, 4);
        // Only a call with a number up to 99999 is looked up as a built-in; any other number, or
        // one without an entry, is printed as it is.
        const BuiltinFunction* entry = byte == 0xD9 && v <= 99999 ? Function_Entry(v) : nullptr;
        if (entry != nullptr)
          AppendFormat(&line, "%s", entry->name);
        else
          AppendFormat(&line, "%d", v);
        break;
      }
      case VMTYPE_INT64: {
        int64_t v;
        memcpy(&v, operand, 8);
        AppendFormat(&line, "%lld", static_cast<long long>(v));
        break;
      }
      case VMTYPE_BOOL: {
        int32_t v;
        memcpy(&v, operand, 4);
        line += v == 1 ? "true" : "false";
        break;
      }
      case VMTYPE_VARIABLE: {
        uint32_t ref;
        memcpy(&ref, operand, 4);
        // Bit 29 must be set for the reference to be turned into a name. The low 28 bits are the
        // index passed to the lookup.
        if ((ref & (1u << 29)) != 0) {
          int32_t kind = int16_t(w & 0xFFFF);
          // With bit 30 set, the low half of the word is read unsigned and moved up by 100000, so
          // 5 becomes 100005. Without it the half is signed, and 0xFFFF means -1.
          if ((ref & (1u << 30)) != 0) kind = int32_t(w & 0xFFFF) + 100000;
          AppendFormat(&line, "$%s$", Code_Variable_GetName(name, kind, int32_t(ref & 0x0FFFFFFF)));
        } else {
          line += "$unknown$";
        }
        break;
      }
      case VMTYPE_STRING: {
        int32_t v;
        memcpy(&v, operand, 4);
        const char* text = VM_GetString(v);
        AppendFormat(&line, "\"%s\"", text != nullptr ? text : "");
        break;
      }
      case VMTYPE_DEBUG_STRING:
        line += "\"\"";
        break;
      default:
        break;
    }
  } else if ((w & INSTR_OPERAND) != 0 && Instr_Type1(w) == VMTYPE_INT16) {
    AppendFormat(&line, "%d", int(int16_t(w & 0xFFFF)));
  } else if ((w & INSTR_BRANCH) != 0 && (w & INSTR_OPERAND) == 0) {
    // The low 23 bits are a signed distance in 4-byte words from the branch itself; the two shifts
    // extend the sign. A field of 0x7FFFFF is -1, a target 4 bytes earlier.
    int32_t target = offset + (int32_t(w << 9) >> 9) * 4;
    AppendFormat(&line, "0x%08x", uint32_t(target));
  }
  line += "\n";
  return line;
}

int32_t Code_DisassembleInstruction(const char* name, const uint8_t* code, int32_t size, int32_t offset,
                                    tagIConsole* console) {
  int32_t next;
  std::string line = Code_DisassembleLine(name, code, size, offset, &next);
  // Passed through "%s" so that a percent sign inside a string operand is not taken as a format.
  console->Output("%s", line.c_str());
  return next;
}

void Code_Disassemble(const char* name, const VMBuffer* buffer, tagIConsole* console) {
  if (buffer == nullptr || buffer->code == nullptr) return;
  const auto* code = reinterpret_cast<const uint8_t*>(buffer->code);
  // Stops when fewer than four bytes remain, which meets the precondition of Code_DisassembleLine.
  // Each step advances by at least four.
  for (int32_t offset = 0; offset + 4 <= buffer->size;)
    offset = Code_DisassembleInstruction(name, code, buffer->size, offset, console);
}

// Expects offsets in ascending order and returns the last entry at or before pc: with offsets 0,
// 12 and 40, pc 20 gives the entry for 12. A pc before the first offset gives null.
const uint32_t* Code_FindDebugLineEntry(const VMBuffer* lines, int32_t pc) {
  if (lines == nullptr || lines->code == nullptr || lines->size < 8) return nullptr;
  const uint32_t* found = nullptr;
  for (int32_t i = 0; i + 1 < lines->size / 4; i += 2) {
    if (int64_t(lines->code[i]) > pc) break;
    found = lines->code + i;
  }
  return found;
}

int32_t Code_GetSourceLineNumber(const uint32_t* entry, const char* text, char** fileName) {
  if (fileName != nullptr) *fileName = nullptr;
  if (entry == nullptr || text == nullptr) return -1;
  int64_t length = int64_t(strlen(text));
  int64_t n = entry[1];
  // The limit is in bytes while positions are in characters, so n may still exceed the text; the
  // terminator check in the loop covers that.
  if (n > length) n = length - 1;
  if (n < 0) return -1;
  int32_t newlines = 0;
  const char* p = text;
  for (int64_t k = 0; k < n && *p != '\0'; ++k) {
    if (*p == '\n') {
      ++newlines;
      const char* line = p + 1;
      // The marker is matched one character after the line start. Testing *line first keeps the
      // comparison from starting beyond the terminator.
      if (*line != '\0' && strncmp(line + 1, "#line ", 6) == 0) {
        const char* name = line + 7;
        const char* end = name;
        while (*end != '\0' && *end != ' ' && *end != '\t' && *end != '\n' && *end != '\r') ++end;
        // The name is allocated with malloc and passes to the caller, who must release it with
        // free.
        if (fileName != nullptr) {
          *fileName = static_cast<char*>(malloc(size_t(end - name) + 1));
          memcpy(*fileName, name, size_t(end - name));
          (*fileName)[end - name] = '\0';
        }
        return newlines + int32_t(strtol(end, nullptr, 10)) - 1;
      }
    }
    p = Advance(p, 1, nullptr, nullptr);
  }
  // Lines count from 1, so a position before the first newline gives 1.
  return newlines + 1;
}

const char* Code_GetSourceLineText(const uint32_t* entry, const char* text) {
  if (entry == nullptr || text == nullptr) return "<unknown source line>";
  int64_t count = CharCount(text);
  // Capped at the last character, so a final newline is not passed: for "a\nb\n" any position
  // beyond the end still gives "b". Empty text gives -1, no steps and an empty line.
  int64_t n = int64_t(entry[1]) < count - 1 ? int64_t(entry[1]) : count - 1;
  const char* lineStart = text;
  Advance(text, n, nullptr, &lineStart);
  size_t k = 0;
  // Lines longer than 255 bytes are cut.
  while (lineStart[k] != '\0' && lineStart[k] != '\n' && k < sizeof g_lineText - 1) {
    g_lineText[k] = lineStart[k];
    ++k;
  }
  g_lineText[k] = '\0';
  return g_lineText;
}

// Without a usable line table the line fields keep their defaults. With a table but no entry for
// the position, line becomes -1 and the text "<unknown source line>". The return value is true in
// either case.
bool VM_FillFrameReport(VMFrame* frame, VMFrameReport* out) {
  static char s_file[256];
  *out = VMFrameReport{};
  out->codeName = frame->name != nullptr ? frame->name : "<unknown>";
  const uint32_t* entry = Code_FindDebugLineEntry(frame->lines, frame->currentPc);
  out->hasLines = frame->lines != nullptr && frame->lines->size >= 8;
  if (!out->hasLines) return true;
  char* file = nullptr;
  out->line = Code_GetSourceLineNumber(entry, frame->source, &file);
  if (file != nullptr) {
    // Copied to the static buffer so the allocated name can be freed while lineFile stays readable
    // until a later report overwrites it.
    snprintf(s_file, sizeof s_file, "%s", file);
    free(file);
    out->lineFile = s_file;
  }
  out->lineText = Code_GetSourceLineText(entry, frame->source);
  return true;
}
