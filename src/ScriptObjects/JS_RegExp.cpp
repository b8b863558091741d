// RegExp objects and the String methods that take patterns: match, replace,
// search and split.
//
// Patterns run on PCRE's 8-bit library without its UTF-8 mode, so every
// position these functions take or give ("index", "lastIndex", search's
// answer, the offset passed to a replacement function, the split points) is a
// byte offset into the UTF-8 text. A RegExp object owns its compiled pattern
// and study data (the object's regex fields, released with the object).
//
// A run of pcre_exec that fails with anything but "no match" (the match
// limit, say) throws an Error with PCRE's name for the failure: a search
// that gave up must not read as a search that found nothing. Results are
// built in growing buffers, and a global replace replaces every match.
//
// PCRE's matcher recurses on the C stack, about once per repetition of a
// group, so every run gets a recursion limit that fits the stack left to the
// calling thread: a long text then ends in PCRE_ERROR_RECURSIONLIMIT, thrown
// as above, instead of running off the end of the stack.
#include <pcre.h>
#include <pthread.h>

#include <cstring>
#include <string>
#include <vector>

#include "Base/StringBuilder.h"
#include "Base/UTF8.h"
#include "Code/Code_Args.h"
#include "Javascript/Value_Operators.h"
#include "Platform/MemoryManager.h"
#include "ScriptObjects/JS_Runtime.h"

namespace {

ZQObjectBase* AsObject(CInstance* self) { return reinterpret_cast<ZQObjectBase*>(self); }

const char* TextOf(const RValue* v) {
  const char* t = RValue_StringText(v);
  return t != nullptr ? t : "";
}

bool IsRegExp(const RValue* v) {
  return RValue_Kind(v) == VALUE_OBJECT && v->pObj != nullptr && v->pObj->className != nullptr &&
         strcmp(v->pObj->className, "RegExp") == 0;
}

bool IsRegExpObject(ZQObjectBase* o) { return o != nullptr && o->className != nullptr && strcmp(o->className, "RegExp") == 0; }

RValue Undefined() {
  RValue v = {};
  v.kind = VALUE_UNDEFINED;
  return v;
}

void AnswerText(RValue& result, const std::string& text) {
  RValue_Free(&result);
  RValue_InitString(&result, text.c_str());
}

void AnswerNumber(RValue& result, double x) {
  RValue_Free(&result);
  RValue_MakeReal(&result, x);
}

void AnswerNull(RValue& result) {
  RValue_Free(&result);
  result = Undefined();
  result.kind = VALUE_NULL;
}

// Releases values at the end of a method.
struct Held {
  std::vector<RValue*> values;
  ~Held() {
    for (RValue* v : values) RValue_Free(v);
  }
};

// JS_ToString of argument i (undefined past the count). Status 0, 1 (no text)
// or 2 (an exception is pending).
int ArgumentText(int argc, RValue* args, int i, RValue* text) {
  RValue_InitUnset(text);
  RValue undefined = Undefined();
  int status = JS_ToString(text, i < argc ? &args[i] : &undefined);
  if (status == 0 && RValue_Kind(text) != VALUE_STRING) status = 1;
  return status;
}

// The receiver text of the String methods; false with an exception pending.
bool Receiver(CInstance* self, RValue* text) {
  RValue_InitUnset(text);
  ZQObjectBase* o = AsObject(self);
  RValue value = o != nullptr ? JS_ObjectValue(o) : Undefined();
  int status = o != nullptr ? JS_ToString(text, &value) : 1;
  if (status == 0 && RValue_Kind(text) == VALUE_STRING) return true;
  if (status != 2) JS_ThrowTypeError("NoMessage");
  return false;
}

// A flag the object does not have (RegExp.prototype itself has none) is
// off: the lookup's "nothing found" is not a value to convert.
bool Flag(ZQObjectBase* regexp, const char* name) {
  RValue v;
  RValue_InitUnset(&v);
  JS_Get(regexp, &v, name);
  bool on = RValue_Kind(&v) != VALUE_UNSET && JS_ToBoolean(&v);
  RValue_Free(&v);
  return on;
}

int32_t LastIndex(ZQObjectBase* regexp) {
  RValue v;
  RValue_InitUnset(&v);
  JS_Get(regexp, &v, "lastIndex");
  RValue n;
  RValue_InitUnset(&n);
  int32_t i = JS_ToInt32(&n, &v) == 0 ? int32_t(n.val) : 0;
  RValue_Free(&v);
  return i;
}

void SetLastIndex(ZQObjectBase* regexp, double at) {
  RValue v;
  RValue_MakeReal(&v, at);
  JS_Put(regexp, &v, "lastIndex", false);
}

const char* ExecErrorName(int rc) {
  switch (rc) {
    case PCRE_ERROR_NULL: return "PCRE_ERROR_NULL error";
    case PCRE_ERROR_BADOPTION: return "PCRE_ERROR_BADOPTION error";
    case PCRE_ERROR_BADMAGIC: return "PCRE_ERROR_BADMAGIC error";
    case PCRE_ERROR_UNKNOWN_NODE: return "PCRE_ERROR_UNKNOWN_NODE error";
    case PCRE_ERROR_NOMEMORY: return "PCRE_ERROR_NOMEMORY error";
    case PCRE_ERROR_MATCHLIMIT: return "PCRE_ERROR_MATCHLIMIT error";
    case PCRE_ERROR_RECURSIONLIMIT: return "PCRE_ERROR_RECURSIONLIMIT error";
    case PCRE_ERROR_INTERNAL: return "PCRE_ERROR_INTERNAL error";
    default: return "unknown error";
  }
}

// The recursion depth pcre_exec may reach from here: the stack left to this
// thread, less a reserve for the callers above and what runs after, over the
// size of one of the matcher's frames (with a little room to spare).
unsigned long RecursionLimit() {
  constexpr size_t kReserve = size_t(256) * 1024;
  constexpr size_t kUnknownStack = size_t(1024) * 1024;  // when the thread's stack cannot be read
  constexpr size_t kLargestBudget = size_t(256) * 1024 * 1024;
  static const long frame = [] {
    int size = -pcre_exec(nullptr, nullptr, nullptr, -999, -999, 0, nullptr, 0);
    return long(size > 0 ? size : 1024);
  }();
  size_t budget = kUnknownStack;
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* low = nullptr;
    size_t size = 0;
    if (pthread_attr_getstack(&attr, &low, &size) == 0 && low != nullptr) {
      char here = 0;
      auto left = size_t(reinterpret_cast<uintptr_t>(&here) - reinterpret_cast<uintptr_t>(low));
      budget = left > kReserve ? left - kReserve : 0;
      if (budget > kLargestBudget) budget = kLargestBudget;
    }
    pthread_attr_destroy(&attr);
  }
  unsigned long limit = (unsigned long)(budget / size_t(frame + frame / 16));
  return limit > 0 ? limit : 1;
}

// One pattern's matcher over one text.
struct Matcher {
  pcre* code = nullptr;
  pcre_extra* extra = nullptr;
  pcre_extra limits = {};  // the study data, if any, with the recursion limit
  const char* text = nullptr;
  int length = 0;
  std::vector<int> vector;  // (start, end) pairs, then PCRE's work space
  int pairs = 0;            // pairs of the last match

  Matcher(ZQObjectBase* regexp, const char* subject) : text(subject), length(int(strlen(subject))) {
    code = static_cast<pcre*>(regexp->regex);
    if (const auto* studied = static_cast<pcre_extra*>(regexp->regexExtra)) limits = *studied;
    limits.flags |= PCRE_EXTRA_MATCH_LIMIT_RECURSION;
    limits.match_limit_recursion = RecursionLimit();
    extra = &limits;
    int groups = 0;
    if (code != nullptr) pcre_fullinfo(code, extra, PCRE_INFO_CAPTURECOUNT, &groups);
    vector.assign(size_t(groups + 1) * 3, -1);
  }

  // The first match that starts at or after offset: 1 found, 0 none, -1 when
  // PCRE failed (an Error is thrown).
  int Find(int offset) {
    if (offset < 0 || offset > length) return 0;
    int rc = pcre_exec(code, extra, text, length, offset, 0, vector.data(), int(vector.size()));
    if (rc == PCRE_ERROR_NOMATCH) return 0;
    if (rc < 0) {
      JS_ThrowError(JS_ERROR, ExecErrorName(rc));
      return -1;
    }
    pairs = rc == 0 ? int(vector.size() / 3) : rc;
    return 1;
  }

  int Start(int k = 0) const { return vector[size_t(2 * k)]; }
  int End(int k = 0) const { return vector[size_t(2 * k + 1)]; }
  // Group k of the last match ("" for a group that took no part).
  std::string Group(int k) const {
    if (k >= pairs || Start(k) < 0) return std::string();
    return std::string(text + Start(k), size_t(End(k) - Start(k)));
  }
};

// ---- construction ------------------------------------------------------------------------

void Construct(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
  RValue pattern = argc > 0 ? args[0] : Undefined();
  RValue flagsValue = argc > 1 ? args[1] : Undefined();
  std::string source, flags;
  if (IsRegExp(&pattern)) {
    if (RValue_Kind(&flagsValue) != VALUE_UNDEFINED && RValue_Kind(&flagsValue) != VALUE_UNSET) {
      JS_ThrowTypeError("flags is not undefined at RegExp construction");
      return;
    }
    RValue s;
    RValue_InitUnset(&s);
    JS_Get(pattern.pObj, &s, "source");
    source = TextOf(&s);
    RValue_Free(&s);
    if (Flag(pattern.pObj, "global")) flags += 'g';
    if (Flag(pattern.pObj, "ignoreCase")) flags += 'i';
    if (Flag(pattern.pObj, "multiline")) flags += 'm';
  } else {
    RValue text;
    if (RValue_Kind(&pattern) != VALUE_UNDEFINED && RValue_Kind(&pattern) != VALUE_UNSET) {
      int status = ArgumentText(1, &pattern, 0, &text);
      if (status == 1) JS_ThrowTypeError("Could not convert pattern argument to a string in new RegExp");
      if (status != 0) return;
      source = TextOf(&text);
      RValue_Free(&text);
    }
    if (RValue_Kind(&flagsValue) != VALUE_UNDEFINED && RValue_Kind(&flagsValue) != VALUE_UNSET) {
      int status = ArgumentText(1, &flagsValue, 0, &text);
      if (status == 1) JS_ThrowTypeError("Could not convert flags argument to a string in new RegExp");
      if (status != 0) return;
      flags = TextOf(&text);
      RValue_Free(&text);
    }
  }
  bool global = false, ignoreCase = false, multiline = false;
  for (char c : flags) {
    bool* seen = c == 'g' ? &global : (c == 'i' ? &ignoreCase : (c == 'm' ? &multiline : nullptr));
    if (seen == nullptr || *seen) {
      JS_ThrowSyntaxError("malformed flags in RegExp");
      return;
    }
    *seen = true;
  }
  int options = PCRE_JAVASCRIPT_COMPAT | (ignoreCase ? PCRE_CASELESS : 0) | (multiline ? PCRE_MULTILINE : 0);
  const char* error = nullptr;
  int errorOffset = 0;
  pcre* code = pcre_compile(source.c_str(), options, &error, &errorOffset, nullptr);
  if (code == nullptr) {
    JS_ThrowSyntaxError(error != nullptr ? error : "NoMessage");
    return;
  }
  const char* studyError = nullptr;
  pcre_extra* extra = pcre_study(code, 0, &studyError);
  ZQObjectBase* o = JS_NewObject();
  JS_SetupObject(o, "RegExp", JS.regExpPrototype);
  o->regex = code;
  o->regexExtra = extra;
  JS_SetOwnString(o, "source", source.c_str(), 0);
  for (auto [name, on] : {std::pair{"global", global}, {"ignoreCase", ignoreCase}, {"multiline", multiline}}) {
    RValue b;
    RValue_MakeBool(&b, on);
    JS_SetOwn(o, name, &b, 0);
  }
  JS_SetOwnReal(o, "lastIndex", 0, VALUE_FLAG_WRITABLE);
  RValue_Free(&result);
  result = JS_ObjectValue(o);
}

// The pattern argument of match and search: a RegExp as it is, anything else
// through the constructor. Null with an exception pending.
ZQObjectBase* PatternArgument(int argc, RValue* args, RValue* made) {
  RValue_InitUnset(made);
  if (argc > 0 && IsRegExp(&args[0])) return args[0].pObj;
  RValue argument = argc > 0 ? args[0] : Undefined();
  Construct(*made, nullptr, nullptr, 1, &argument);
  return IsRegExp(made) ? made->pObj : nullptr;
}

// The argument of exec and test as text; false with an exception pending.
bool SubjectArgument(int argc, RValue* args, RValue* text) {
  int status = ArgumentText(argc, args, 0, text);
  if (status == 1) JS_ThrowTypeError("Could not convert pattern argument to a string in new RegExp");
  return status == 0;
}

// exec's answer for the last match of m: an Array of the match and its groups,
// with "index" and "input".
void MatchArray(RValue* result, const Matcher& m) {
  int groups = int(m.vector.size() / 3);
  JS_MakeArray(result, groups);
  ZQObjectBase* array = result->pObj;
  ZQObjectBase* store = JS_ArrayElementStore(array);
  for (int k = 0; k < groups; ++k) {
    RValue v = Undefined();
    if (k < m.pairs) RValue_InitString(&v, m.Group(k).c_str());
    JS_ElementStore_Set(store, uint32_t(k), &v, JS_ATTR_ALL);
    RValue_Free(&v);
  }
  JS_SetOwnReal(array, "index", m.Start(), JS_ATTR_ALL);
  JS_SetOwnString(array, "input", m.text, JS_ATTR_ALL);
}

// exec on a RegExp object and a text; false with an exception pending.
bool Exec(ZQObjectBase* regexp, const char* text, RValue* result) {
  Matcher m(regexp, text);
  int found = m.Find(Flag(regexp, "global") ? LastIndex(regexp) : 0);
  if (found < 0) return false;
  if (found == 0) {
    SetLastIndex(regexp, 0);
    RValue_Free(result);
    *result = Undefined();
    result->kind = VALUE_NULL;
    return true;
  }
  SetLastIndex(regexp, m.End());
  RValue_Free(result);
  MatchArray(result, m);
  return true;
}

void ExecMethod(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  if (!IsRegExpObject(AsObject(self))) {
    JS_ThrowTypeError("NoMessage");
    return;
  }
  RValue text;
  Held held{{&text}};
  if (!SubjectArgument(argc, args, &text)) return;
  Exec(AsObject(self), TextOf(&text), &result);
}

void TestMethod(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  ZQObjectBase* regexp = AsObject(self);
  if (!IsRegExpObject(regexp)) {
    JS_ThrowTypeError("NoMessage");
    return;
  }
  RValue text;
  Held held{{&text}};
  if (!SubjectArgument(argc, args, &text)) return;
  Matcher m(regexp, TextOf(&text));
  int found = m.Find(Flag(regexp, "global") ? LastIndex(regexp) : 0);
  if (found < 0) return;
  RValue_Free(&result);
  RValue_MakeBool(&result, found == 1);
}

void ToStringMethod(RValue& result, CInstance* self, CInstance*, int, RValue*) {
  ZQObjectBase* regexp = AsObject(self);
  if (!IsRegExpObject(regexp)) {
    JS_ThrowTypeError("NoMessage");
    return;
  }
  RValue source;
  RValue_InitUnset(&source);
  JS_Get(regexp, &source, "source");
  std::string text = "/" + std::string(TextOf(&source)) + "/";
  RValue_Free(&source);
  if (Flag(regexp, "global")) text += 'g';
  if (Flag(regexp, "ignoreCase")) text += 'i';
  if (Flag(regexp, "multiline")) text += 'm';
  AnswerText(result, text);
}

// ---- String methods ------------------------------------------------------------------------

void Match(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  RValue s, made;
  Held held{{&s, &made}};
  if (!Receiver(self, &s)) return;
  ZQObjectBase* regexp = PatternArgument(argc, args, &made);
  if (regexp == nullptr) return;
  if (!Flag(regexp, "global")) {
    Exec(regexp, TextOf(&s), &result);
    return;
  }
  Matcher m(regexp, TextOf(&s));
  RValue list;
  RValue_InitUnset(&list);
  int32_t previous = 0, at = 0, count = 0;
  for (;;) {
    int found = m.Find(at);
    if (found < 0) {
      RValue_Free(&list);
      return;
    }
    if (found == 0) break;
    int32_t next = m.End();
    if (next == previous) ++next;  // an empty match moves on by one byte
    previous = at = next;
    if (count == 0) JS_MakeArray(&list, 4);
    RValue piece;
    RValue_InitString(&piece, m.Group(0).c_str());
    bool stored = JS_ElementStore_Set(JS_ArrayElementStore(list.pObj), uint32_t(count++), &piece, JS_ATTR_ALL);
    RValue_Free(&piece);
    if (!stored) {
      RValue_Free(&list);
      return;
    }
  }
  SetLastIndex(regexp, 0);
  RValue_Free(&result);
  if (count == 0) {
    AnswerNull(result);
  } else {
    result = list;
  }
}

void Search(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  AnswerNumber(result, -1);
  RValue s, made;
  Held held{{&s, &made}};
  if (!Receiver(self, &s)) return;
  ZQObjectBase* regexp = PatternArgument(argc, args, &made);
  if (regexp == nullptr) return;
  Matcher m(regexp, TextOf(&s));
  if (m.Find(0) == 1) AnswerNumber(result, m.Start());
}

// Appends the text form of a value as the string operators make it; false
// when that raised a runtime error.
bool AppendValue(std::string* out, const RValue* v) {
  StringBuilder b;
  RValue_AppendAsString(&b, v);
  if (b.data != nullptr) {
    out->append(b.data, size_t(b.length));
    MemoryManager_Free(b.data);
  }
  return RValue_Kind(v) != VALUE_UNDEFINED;
}

// A match for the replacement: its pairs (start, end; -1 for a group that
// took no part).
struct Record {
  const int* pairs;
  int count;
  int Start(int k = 0) const { return pairs[2 * k]; }
  int End(int k = 0) const { return pairs[2 * k + 1]; }
  int Count() const { return count; }
  std::string Group(const char* text, int k) const {
    if (k >= Count() || Start(k) < 0) return std::string();
    return std::string(text + Start(k), size_t(End(k) - Start(k)));
  }
};

// Expands a replacement template for one match of a pattern.
void ExpandTemplate(std::string* out, const std::string& pattern, const char* s, size_t length, const Record& r) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c != '$' || i + 1 == pattern.size()) {
      out->push_back(c);
      continue;
    }
    char d = pattern[++i];
    if (d == '$') {
      out->push_back('$');
    } else if (d == '&') {
      out->append(s + r.Start(), size_t(r.End() - r.Start()));
    } else if (d == '\'') {
      out->append(s + r.End(), length - size_t(r.End()));
    } else if (d == '`') {
      out->append(s, size_t(r.Start()));
    } else if (d >= '0' && d <= '9') {
      int n = d - '0';
      if (r.Count() >= 10 && i + 1 < pattern.size() && pattern[i + 1] >= '0' && pattern[i + 1] <= '9')
        n = n * 10 + (pattern[++i] - '0');
      if (n < r.Count()) *out += r.Group(s, n);
    } else {
      out->push_back('$');
      out->push_back(d);
    }
  }
}

// replace with a text pattern.
void ReplaceText(RValue& result, const RValue& s, int argc, RValue* args) {
  RValue search, replacement;
  Held held{{&search, &replacement}};
  int status = ArgumentText(argc, args, 0, &search);
  if (status == 1) JS_ThrowTypeError("NoMessage");
  if (status != 0) return;
  const char* text = TextOf(&s);
  const char* found = UTF8_Find(text, TextOf(&search));
  if (found == nullptr) {
    AnswerText(result, text);
    return;
  }
  size_t at = size_t(found - text), matched = strlen(TextOf(&search));
  std::string out(text, at);
  RValue replaceValue = argc > 1 ? args[1] : Undefined();
  if (JS_IsCallable(&replaceValue)) {
    RValue callArgs[3], returned;
    RValue_Copy(&callArgs[0], &search);
    RValue_MakeReal(&callArgs[1], double(at));
    RValue_Copy(&callArgs[2], &s);
    RValue_InitUnset(&returned);
    returned.kind = VALUE_UNDEFINED;
    int called = JS_CallValue(JS.global, &returned, &replaceValue, 3, callArgs);
    for (RValue& a : callArgs) RValue_Free(&a);
    if (called == 0 && ArgumentText(1, &returned, 0, &replacement) == 1) JS_ThrowTypeError("NoMessage");
    RValue_Free(&returned);
    if (called != 0 || JS_Unwinding()) return;
    out += TextOf(&replacement);
  } else {
    status = ArgumentText(argc, args, 1, &replacement);
    if (status == 1) JS_ThrowTypeError("NoMessage");
    if (status != 0) return;
    // No groups here: a dollar sign before anything but $, &, ' and ` stays.
    std::string pattern = TextOf(&replacement);
    for (size_t i = 0; i < pattern.size(); ++i) {
      char c = pattern[i];
      if (c != '$' || i + 1 == pattern.size()) {
        out.push_back(c);
        continue;
      }
      char d = pattern[++i];
      if (d == '$') {
        out.push_back('$');
      } else if (d == '&') {
        out.append(text + at, matched);
      } else if (d == '\'') {
        out.append(text + at + matched);
      } else if (d == '`') {
        out.append(text, at);
      } else {
        out.push_back('$');
        out.push_back(d);
      }
    }
  }
  out.append(text + at + matched);
  AnswerText(result, out);
}

void Replace(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  RValue s;
  Held held{{&s}};
  if (!Receiver(self, &s)) return;
  if (argc == 0 || !IsRegExp(&args[0])) {
    ReplaceText(result, s, argc, args);
    return;
  }
  ZQObjectBase* regexp = args[0].pObj;
  bool global = Flag(regexp, "global");
  RValue replaceValue = argc > 1 ? args[1] : Undefined();
  bool function = JS_IsCallable(&replaceValue);
  std::string pattern;
  if (!function) {
    RValue text;
    int status = ArgumentText(1, &replaceValue, 0, &text);
    RValue_Free(&text);
    if (status == 1) JS_ThrowTypeError("NoMessage");
    if (status != 0) return;
    if (!AppendValue(&pattern, &replaceValue)) return;
  }
  const char* text = TextOf(&s);
  size_t length = strlen(text);
  Matcher m(regexp, text);
  // Every match's pairs in one run, and where each match's pairs begin.
  std::vector<int> pairs, firsts;
  int at = 0;
  for (;;) {
    int found = m.Find(at);
    if (found < 0) return;
    if (found == 0) break;
    firsts.push_back(int(pairs.size()));
    pairs.insert(pairs.end(), m.vector.begin(), m.vector.begin() + 2 * m.pairs);
    if (!global) break;
    at = m.End() + (m.End() == m.Start() ? 1 : 0);
  }
  SetLastIndex(regexp, global || firsts.empty() ? 0 : pairs[1]);
  if (firsts.empty()) {
    AnswerText(result, text);
    return;
  }
  firsts.push_back(int(pairs.size()));
  std::string out;
  out.reserve(length);
  size_t copied = 0;
  for (size_t i = 0; i + 1 < firsts.size(); ++i) {
    Record r{pairs.data() + firsts[i], (firsts[i + 1] - firsts[i]) / 2};
    out.append(text + copied, size_t(r.Start()) - copied);
    if (function) {
      std::vector<RValue> callArgs(size_t(r.Count()) + 2);
      for (int k = 0; k < r.Count(); ++k) RValue_InitString(&callArgs[size_t(k)], r.Group(text, k).c_str());
      RValue_MakeReal(&callArgs[size_t(r.Count())], r.Start());
      RValue_Copy(&callArgs.back(), &s);
      RValue returned = Undefined();
      int called = JS_CallValue(JS.global, &returned, &replaceValue, int(callArgs.size()), callArgs.data());
      for (RValue& a : callArgs) RValue_Free(&a);
      bool appended = called == 0 && AppendValue(&out, &returned);
      RValue_Free(&returned);
      if (!appended) return;
    } else {
      ExpandTemplate(&out, pattern, text, length, r);
    }
    copied = size_t(r.End());
  }
  out.append(text + copied);
  AnswerText(result, out);
}

// Appends bytes [from, to) of text to the split result; false at the limit.
struct Pieces {
  RValue array;
  uint32_t count = 0;
  uint32_t limit;
  explicit Pieces(uint32_t max) : limit(max) { JS_MakeArray(&array, 0); }
  bool Full() const { return count >= limit; }
  bool Add(const std::string& piece) {
    RValue v;
    RValue_InitString(&v, piece.c_str());
    JS_ElementStore_Set(JS_ArrayElementStore(array.pObj), count++, &v, JS_ATTR_ALL);
    RValue_Free(&v);
    return !Full();
  }
};

void SplitByPattern(Pieces* a, ZQObjectBase* regexp, const char* text) {
  Matcher m(regexp, text);
  int s = m.length;
  if (s == 0) {
    int found = m.Find(0);
    if (found == 0) a->Add(text);
    return;
  }
  int p = 0, q = 0;
  for (;;) {
    if (q >= s) {
      a->Add(std::string(text + p, size_t(s - p)));
      return;
    }
    int found = m.Find(q);
    if (found < 0) return;
    if (found == 0) {
      q = s;  // no match from q means none from any later byte either
      continue;
    }
    if (m.End() == p) {
      ++q;
      continue;
    }
    if (!a->Add(std::string(text + p, size_t(m.Start() - p)))) return;
    for (int k = 1; k < m.pairs; ++k)
      if (!a->Add(m.Group(k))) return;
    if (m.End() == s) {
      a->Add(std::string());
      return;
    }
    p = q = m.End();
  }
}

void SplitByText(Pieces* a, const char* text, const char* separator) {
  size_t s = strlen(text), n = strlen(separator);
  if (s == 0) {
    if (n != 0) a->Add(text);
    return;
  }
  size_t p = 0, q = 0;
  while (q < s) {
    size_t m;
    if (n == 0) {
      m = q;
    } else {
      const void* hit = memmem(text + q, s - q, separator, n);
      if (hit == nullptr) break;
      m = size_t(static_cast<const char*>(hit) - text);
    }
    if (n == 0 && m == p) {
      q = p + 1;
      continue;
    }
    if (!a->Add(std::string(text + p, m - p))) return;
    p = q = m + n;
  }
  a->Add(std::string(text + p, s - p));
}

void Split(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
  RValue s;
  Held held{{&s}};
  if (!Receiver(self, &s)) return;
  uint32_t limit = UINT32_MAX;
  if (argc > 1 && RValue_Kind(&args[1]) != VALUE_UNDEFINED && RValue_Kind(&args[1]) != VALUE_UNSET) {
    RValue n;
    RValue_InitUnset(&n);
    int status = JS_ToNumber(&n, &args[1]);
    if (status == 2) return;
    int32_t count = status == 0 ? int32_t(uint32_t(JS_DoubleToUint32(n.val))) : 0;
    limit = count < 0 ? UINT32_MAX : uint32_t(count);
  }
  Pieces a(limit);
  RValue_Free(&result);
  result = a.array;
  if (limit == 0) return;
  if (argc == 0 || RValue_Kind(&args[0]) == VALUE_UNDEFINED || RValue_Kind(&args[0]) == VALUE_UNSET) {
    a.Add(TextOf(&s));
    return;
  }
  if (IsRegExp(&args[0])) {
    SplitByPattern(&a, args[0].pObj, TextOf(&s));
    return;
  }
  RValue separator;
  int status = ArgumentText(argc, args, 0, &separator);
  if (status == 1) JS_ThrowTypeError("NoMessage");
  if (status == 0) SplitByText(&a, TextOf(&s), TextOf(&separator));
  RValue_Free(&separator);
}

}  // namespace

void JS_InitRegExp(ZQObjectBase* regExpPrototype, ZQObjectBase* stringPrototype, JSNativeHandler* construct) {
  *construct = Construct;
  JS_SetOwnObject(regExpPrototype, "toString", JS_MakeNativeFunction(ToStringMethod, 0, false), JS_ATTR_METHOD);
  JS_SetOwnObject(regExpPrototype, "exec", JS_MakeNativeFunction(ExecMethod, 1, false), JS_ATTR_METHOD);
  JS_SetOwnObject(regExpPrototype, "test", JS_MakeNativeFunction(TestMethod, 1, false), JS_ATTR_METHOD);
  JS_SetOwnObject(stringPrototype, "match", JS_MakeNativeFunction(Match, 1, false), JS_ATTR_METHOD);
  JS_SetOwnObject(stringPrototype, "replace", JS_MakeNativeFunction(Replace, 2, false), JS_ATTR_METHOD);
  JS_SetOwnObject(stringPrototype, "search", JS_MakeNativeFunction(Search, 1, false), JS_ATTR_METHOD);
  JS_SetOwnObject(stringPrototype, "split", JS_MakeNativeFunction(Split, 2, false), JS_ATTR_METHOD);
}
