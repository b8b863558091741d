// The interaction family (see IO_Interaction.h). Handlers that do nothing
// leave the result as the caller set it up.
#include "IO/IO_Interaction.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "Base/Console.h"
#include "Base/TextRoutines.h"
#include "Code/Code_Args.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Variable_GameLinks.h"
#include "Graphics/Graphics_Text.h"
#include "IO/Gesture_Settings.h"
#include "IO/IO_Dialog.h"
#include "IO/IO_Main.h"
#include "IO/Linux/Window_Main.h"
#include "Javascript/RValue.h"
#include "Javascript/Value_Convert.h"
#include "Platform/MemoryManager.h"
#include "Run/Run_Score.h"
#include "Support/FrameTimer.h"

namespace {

using Args = RValue*;

// Static storage with everything zero, so a getter called before any setter sees a null caption,
// false flags and a scale of 0. The caption is a heap block owned by this struct, and
// F_SplashSetCaption is the one place that replaces it.
SplashSettings g_Splash = {};
HighScoreDisplaySettings g_HighScoreDisplay = {};
bool g_DoubleClick = false;

// The four readers below check n against argc before touching args, so a built-in called with too
// few arguments gets 0, 0.0, false or an empty text instead of a read past the end of the array.
int32_t Int(int argc, const RValue* args, int n) { return n < argc ? Arg_GetInt32(args, n) : 0; }
double Real(int argc, const RValue* args, int n) { return n < argc ? Arg_GetReal(args, n) : 0.0; }
bool Bool(int argc, const RValue* args, int n) { return n < argc && Arg_GetBool(args, n); }
// The result is never null: a missing argument and a null from Arg_GetString both become "".
// Callers rely on that when they call strlen on it or build a std::string from it.
const char* Text(int argc, const RValue* args, int n) {
  const char* s = n < argc ? Arg_GetString(args, n) : nullptr;
  return s != nullptr ? s : "";
}

// Frees what the result held before overwriting it, since a value that owns memory would otherwise
// be lost. Handlers also pass a bool here, which arrives as 1.0 or 0.0.
void SetReal(RValue& result, double x) {
  RValue_Free(&result);
  RValue_MakeReal(&result, x);
}

// Any value as text, with every "#" turned into a line break.
std::string MessageText(int argc, const RValue* args, int n) {
  // A missing argument gives an empty message, so the dialog still opens, with no text.
  if (n >= argc) return "";
  // 256 bytes is just the starting size. The formatter gets the cursor, the base and the capacity
  // by address, so it can change all three.
  int32_t capacity = 256;
  char* base = static_cast<char*>(MemAlloc(static_cast<size_t>(capacity)));
  char* cursor = base;
  *cursor = '\0';
  // After this call base may point at a different block than the one allocated above, so the lines
  // below use base as it now stands and not an earlier copy of the pointer.
  RValue_FormatText(&cursor, &base, &capacity, &args[n]);
  Text_HashToNewline(base);
  // The copy lets the raw buffer be freed here, so callers have nothing to release on their early
  // returns.
  std::string text(base);
  MemFree(base);
  return text;
}

// Wipes both halves of the input state: held, pressed and released flags, buttons, wheel, last key
// and the typed text. A key that is physically down therefore reads as up until another key-down
// event arrives for it.
void ClearInput() { Input_ClearAll(); }
// The line is passed as data to a fixed "%s" format, so a percent sign in it would be printed and
// not interpreted.
void Log(const char* line) { ReleaseConsole.Output("%s", line); }

// --- splash and show ------------------------------------------------------------
// The splash layer of this platform accepts every request and shows nothing.
bool Splash_Accept() { return true; }

// Shared tail of the splash and show built-ins. Splash_Accept answers true, so the visible effect
// is the input clear; the failure text would be reported with an abort flag of false.
void SplashShow(const char* failure) {
  if (!Splash_Accept()) Error_Report(failure, false);
  ClearInput();
}

void F_SplashSetCaption(RValue&, CInstance*, CInstance*, int argc, Args args) {
  // The text first: a conversion that throws leaves the built-in, and the
  // caption must not be left freed behind it.
  const char* text = Text(argc, args, 0);
  MemFree(g_Splash.caption);
  // One byte more than the length, for the terminator: "abc" takes 4 bytes, and the copy below
  // moves all 4.
  g_Splash.caption = static_cast<char*>(MemAlloc(strlen(text) + 1));
  memcpy(g_Splash.caption, text, strlen(text) + 1);
}
// The field is a template argument, so each flag gets a handler of its own with the plain built-in
// signature, and the table can name it without a wrapper function per flag.
template <bool SplashSettings::*Field>
void F_SplashSetBool(RValue&, CInstance*, CInstance*, int argc, Args args) {
  g_Splash.*Field = Bool(argc, args, 0);
}
// With one argument the height becomes 0; the previous height is not kept.
void F_SplashSetSize(RValue&, CInstance*, CInstance*, int argc, Args args) {
  g_Splash.width = Int(argc, args, 0);
  g_Splash.height = Int(argc, args, 1);
}
void F_SplashSetColor(RValue&, CInstance*, CInstance*, int argc, Args args) { g_Splash.colour = Int(argc, args, 0); }
void F_SplashSetScale(RValue&, CInstance*, CInstance*, int argc, Args args) { g_Splash.scale = Real(argc, args, 0); }
void F_SplashShowVideo(RValue&, CInstance*, CInstance*, int argc, Args args) {
  // The arguments are read and dropped. Reading them still runs their conversion, so an argument
  // of the wrong kind is treated as it would be if the value were used. The other splash and show
  // handlers do the same with values they have no field for.
  Text(argc, args, 0);
  Bool(argc, args, 1);
  SplashShow("Video file not found (or name too long).");
}
void F_SplashShowImage(RValue&, CInstance*, CInstance*, int argc, Args args) {
  Text(argc, args, 0);
  Int(argc, args, 1);
  SplashShow("Image file not found.");
}
void F_SplashShowText(RValue&, CInstance*, CInstance*, int argc, Args args) {
  Text(argc, args, 0);
  Int(argc, args, 1);
  SplashShow("Text file not found.");
}
void F_ShowImage(RValue&, CInstance*, CInstance*, int argc, Args args) {
  Text(argc, args, 0);
  // The flag is stored inverted: an argument of true gives main = false, and a missing argument
  // reads as false and so gives main = true. It is the same field that splash_set_main writes
  // directly, so the last of these calls wins.
  g_Splash.main = !Bool(argc, args, 1);
  Int(argc, args, 2);
  SplashShow("Image file not found.");
}
void F_ShowVideo(RValue&, CInstance*, CInstance*, int argc, Args args) {
  Text(argc, args, 0);
  g_Splash.main = !Bool(argc, args, 1);
  Bool(argc, args, 2);
  SplashShow("Video file not found (or name too long).");
}
void F_ShowText(RValue&, CInstance*, CInstance*, int argc, Args args) {
  Text(argc, args, 0);
  g_Splash.main = !Bool(argc, args, 1);
  // Overwrites the colour set by splash_set_color, and it stays changed after this call.
  g_Splash.colour = Int(argc, args, 2);
  Int(argc, args, 3);
  SplashShow("Text file not found.");
}

// --- dialogs -------------------------------------------------------------------------
// While a modal dialog is up, a connected debugger is served by its own thread.
class DebuggerBracket {
 public:
  // Starts the debugger's service if a start hook is installed. The message may be null, as
  // AskString passes it. started_ becomes true only when the hook exists and answers true.
  explicit DebuggerBracket(const char* message) {
    const GameLinkHooks& links = GameLinks();
    started_ = links.debuggerDialogStart != nullptr && links.debuggerDialogStart(message);
  }
  // Ends just what the constructor started. The hooks are fetched again here and not kept from the
  // constructor, so the end hook in force when the dialog closes is the one tested and called.
  ~DebuggerBracket() {
    if (started_ && GameLinks().debuggerDialogEnd != nullptr) GameLinks().debuggerDialogEnd();
  }
  // Not copyable: a copy would carry started_ along, and two destructors would then call the end
  // hook twice for one start.
  DebuggerBracket(const DebuggerBracket&) = delete;
  DebuggerBracket& operator=(const DebuggerBracket&) = delete;

 private:
  bool started_;
};

void F_ShowMessage(RValue&, CInstance*, CInstance*, int argc, Args args) {
  // The text is built completely before anything opens, so a failed conversion is noticed by the
  // check below and leaves no dialog on screen and the input untouched.
  std::string text = MessageText(argc, args, 0);
  if (Arg_Threw()) return;
  {
    // The inner block closes the bracket as soon as the dialog returns, before the input is
    // cleared.
    DebuggerBracket bracket("Show modal dialog");
    ShowMessage(text.c_str());
  }
  // Cleared after the dialog, not before, so that keys and clicks gathered up to this point do not
  // act on the game when it resumes.
  ClearInput();
}
void F_ShowQuestion(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  std::string text = MessageText(argc, args, 0);
  if (Arg_Threw()) return;
  // Declared outside the block so that the answer outlives the bracket and is stored once the
  // debugger's service has ended.
  double answer;
  {
    DebuggerBracket bracket("Show modal dialog");
    answer = InputQuery_Question(Window_GetCaption(), text.c_str());
  }
  SetReal(result, answer);
  ClearInput();
}
void F_ShowMessageAsync(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  std::string text = MessageText(argc, args, 0);
  if (Arg_Threw()) return;
  // The script receives the number the request call returns, not an answer from the player. No
  // debugger bracket is used here, unlike in the modal form.
  SetReal(result, DialogReq_CreateMessage(Window_GetCaption(), text.c_str()));
  ClearInput();
}
void F_ShowQuestionAsync(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  std::string text = MessageText(argc, args, 0);
  if (Arg_Threw()) return;
  SetReal(result, DialogReq_CreateQuestion(Window_GetCaption(), text.c_str()));
  ClearInput();
}
void F_ShowError(RValue&, CInstance*, CInstance*, int argc, Args args) {
  const char* text = Text(argc, args, 0);
  // Both arguments are read before Arg_Threw is asked, so a failure in either one suppresses the
  // report.
  bool abort = Bool(argc, args, 1);
  if (Arg_Threw()) return;
  Error_Report(text, abort);
  const GameLinkHooks& links = GameLinks();
  // Only the message: the error report itself serves the debugger.
  if (links.debuggerQueueMessage != nullptr) links.debuggerQueueMessage(1, "Show error");
}
// False, asking nothing, when reading the texts threw.
bool AskString(int argc, Args args, std::string* answer) {
  // The default may be any value: a number 42 is formatted as "42", and "#" becomes a line break.
  // The prompt goes through Text instead, so this code does not turn its "#" into a line break. It
  // is copied to a std::string so that it stays valid while the dialog is up.
  std::string defaultText = MessageText(argc, args, 1);
  std::string prompt = Text(argc, args, 0);
  if (Arg_Threw()) return false;
  {
    DebuggerBracket bracket(nullptr);
    InputQuery_GetString(Window_GetCaption(), prompt.c_str(), defaultText.c_str(), answer);
  }
  // Reached only when the dialog was shown; the early return above leaves the input as it was.
  ClearInput();
  return true;
}
void F_GetString(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  std::string answer;
  // When AskString answers false the result is not touched and keeps what the caller put there.
  if (AskString(argc, args, &answer)) RValue_SetString(&result, answer.c_str());
}
void F_GetInteger(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  std::string answer;
  // strtod takes the longest numeric start of the text: "12abc" gives 12, "3.7" stays 3.7 with no
  // rounding, and an empty or non-numeric answer gives 0.
  if (AskString(argc, args, &answer)) SetReal(result, strtod(answer.c_str(), nullptr));
}
// Serves get_integer_async as well as get_string_async, so both requests are created alike and the
// default value of either may be a number or a text.
void F_GetStringAsync(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  std::string defaultText = MessageText(argc, args, 1);
  std::string prompt = Text(argc, args, 0);
  if (Arg_Threw()) return;
  SetReal(result, DialogReq_CreateGetString(Window_GetCaption(), prompt.c_str(), defaultText.c_str()));
}
void F_GetLoginAsync(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  // Each text is copied before the next argument is read, so the user name does not depend on how
  // long the pointer from Arg_GetString stays valid.
  std::string user = Text(argc, args, 0);
  std::string password = Text(argc, args, 1);
  if (Arg_Threw()) return;
  SetReal(result, DialogReq_CreateLogin(user.c_str(), password.c_str()));
}

// Logs its line; the result and input stay as they are.
template <const char* Line>
void F_LogOnly(RValue&, CInstance*, CInstance*, int, Args) {
  Log(Line);
}
// Logs its line, answers 0 (or the empty text) and clears input.
template <const char* Line>
void F_LogZeroClear(RValue& result, CInstance*, CInstance*, int, Args) {
  Log(Line);
  SetReal(result, 0);
  ClearInput();
}
// The text counterpart of F_LogZeroClear, for built-ins whose answer is a string: the script gets
// "" and not the number 0.
template <const char* Line>
void F_LogEmptyClear(RValue& result, CInstance*, CInstance*, int, Args) {
  Log(Line);
  RValue_SetString(&result, "");
  ClearInput();
}

// These are named arrays and not literals in the table because a template argument of type const
// char* must point to an object with linkage, which a string literal may not be. The wording goes
// to the console unchanged, with its own line break, as Log adds none.
constexpr char kShowInfo[] = "show_info(str) not supported\n";
constexpr char kLoadInfo[] = "load_info(str) not supported\n";
constexpr char kShowMessageExt[] = "show_message_ext(str,but1,but2,but3) not impleneted\n";
constexpr char kMessageBackground[] = "message_background(back) not impleneted\n";
constexpr char kMessageButton[] = "message_button(spr) not impleneted\n";
constexpr char kMessageAlpha[] = "message_alpha(alpha) not impleneted\n";
constexpr char kMessageTextFont[] = "message_text_font(name,size,color,style) not impleneted\n";
constexpr char kMessageButtonFont[] = "message_button_font(name,size,color,style) not impleneted\n";
constexpr char kMessageInputFont[] = "message_input_font(name,size,color,style) not impleneted\n";
constexpr char kMessageMouseColor[] = "message_mouse_color(col) not impleneted\n";
constexpr char kMessageInputColor[] = "message_input_color(col) not impleneted\n";
constexpr char kMessagePosition[] = "message_position(x,y) not impleneted\n";
constexpr char kMessageSize[] = "message_size(w,h)not impleneted\n";
constexpr char kMessageCaption[] = "message_caption(show,str) not impleneted\n";
constexpr char kShowMenu[] = "show_menu(str,default) not implemented.\n";
constexpr char kShowMenuPos[] = "show_menu_pos(X,Y,str,default) not implemented.\n";
constexpr char kGetColor[] = "get_color(def) is not implemented\n";
constexpr char kGetDirectory[] = "get_directory(dname) not implemented.\n";
constexpr char kGetDirectoryAlt[] = "get_directory_alt(capt,root) not implemented.\n";

// Written out because neither template fits: input is cleared but the result stays as the caller
// set it.
void F_ShowInfo(RValue&, CInstance*, CInstance*, int, Args) {
  Log(kShowInfo);
  ClearInput();
}
// Answers 0 like F_LogZeroClear but leaves the input alone, so it cannot use that template.
void F_LoadInfo(RValue& result, CInstance*, CInstance*, int, Args) {
  Log(kLoadInfo);
  SetReal(result, 0);
}
void F_ShowMessageExt(RValue& result, CInstance*, CInstance*, int, Args) {
  Log(kShowMessageExt);
  // Answers 1, where the other unsupported dialogs that return a number answer 0.
  SetReal(result, 1);
  ClearInput();
}

// --- high scores ----------------------------------------------------------------------
void F_HighScoreShow(RValue&, CInstance*, CInstance*, int argc, Args args) {
  Int(argc, args, 0);
  HighScore_Show();
  ClearInput();
}
void F_HighScoreSetBackground(RValue&, CInstance*, CInstance*, int argc, Args args) {
  g_HighScoreDisplay.background = Int(argc, args, 0);
}
void F_HighScoreSetBorder(RValue&, CInstance*, CInstance*, int argc, Args args) {
  g_HighScoreDisplay.border = Bool(argc, args, 0);
}
void F_HighScoreSetFont(RValue&, CInstance*, CInstance*, int argc, Args args) {
  // Arg_GetString is called directly, not through Text, so that a missing or null name can be told
  // from an empty one. In that case neither the name nor the size changes.
  const char* name = argc > 0 ? Arg_GetString(args, 0) : nullptr;
  // Read before the check below so that a failed size conversion also stops the update; name and
  // size change together or not at all.
  int32_t size = Int(argc, args, 1);
  if (name == nullptr || Arg_Threw()) return;
  HighScore_SetFontName(name);
  g_HighScoreDisplay.fontSize = size;
}
void F_HighScoreSetStrings(RValue&, CInstance*, CInstance*, int argc, Args args) {
  // Declarators in one declaration are initialised left to right, so the arguments are read in the
  // order 0, 1, 2, and each is copied before the next is read.
  std::string caption = Text(argc, args, 0), name = Text(argc, args, 1), hint = Text(argc, args, 2);
  if (Arg_Threw()) return;
  HighScore_SetStrings(caption.c_str(), name.c_str(), hint.c_str());
}
void F_HighScoreSetColors(RValue&, CInstance*, CInstance*, int argc, Args args) {
  g_HighScoreDisplay.colour1 = Int(argc, args, 0);
  g_HighScoreDisplay.colour2 = Int(argc, args, 1);
  g_HighScoreDisplay.colour3 = Int(argc, args, 2);
}
// Sets the display values and shows the table in one call. colour3 has no argument here and keeps
// its value from highscore_set_colors.
void F_HighScoreShowExt(RValue&, CInstance*, CInstance*, int argc, Args args) {
  Int(argc, args, 0);
  g_HighScoreDisplay.background = Int(argc, args, 1);
  g_HighScoreDisplay.border = Bool(argc, args, 2);
  g_HighScoreDisplay.colour1 = Int(argc, args, 3);
  g_HighScoreDisplay.colour2 = Int(argc, args, 4);
  HighScore_SetFontName(Text(argc, args, 5));
  g_HighScoreDisplay.fontSize = Int(argc, args, 6);
  HighScore_Show();
  ClearInput();
}
void F_HighScoreClear(RValue&, CInstance*, CInstance*, int, Args) { HighScore_Clear(); }
void F_HighScoreAdd(RValue&, CInstance*, CInstance*, int argc, Args args) {
  // Copied first, because the score is converted inside the call below while the name is still
  // needed.
  std::string name = Text(argc, args, 0);
  HighScore_Add(name.c_str(), Int(argc, args, 1));
}
void F_HighScoreAddCurrent(RValue&, CInstance*, CInstance*, int, Args) {
  // Adds the running score under a fixed name without asking the player. The score is cast to 32
  // bits, the same type highscore_add passes.
  HighScore_Add("DEFAULT", static_cast<int32_t>(g_GameRun.score));
  ClearInput();
}
void F_HighScoreValue(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  // Places count from 1, as in HighScore_Draw; a missing argument asks for place 0.
  SetReal(result, HighScore_GetValue(Int(argc, args, 0)));
}
void F_HighScoreName(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  RValue_SetString(&result, HighScore_GetName(Int(argc, args, 0)));
}
void F_DrawHighScore(RValue&, CInstance*, CInstance*, int argc, Args args) {
  HighScore_Draw(Int(argc, args, 0), Int(argc, args, 1), Int(argc, args, 2), Int(argc, args, 3));
}

// --- file dialogs ---------------------------------------------------------------------
// The OS layer of this platform offers no file dialog: no file is chosen.
void F_GetFilename(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  // Walks the arguments actually passed, so one handler serves both the two-argument and the
  // four-argument forms.
  for (int n = 0; n < argc; ++n) Text(argc, args, n);
  RValue_SetString(&result, "");
  ClearInput();
}

// --- keyboard and mouse ---------------------------------------------------------------
// A test over the 256 flags: vk_anykey (1) any set, vk_nokey (0) none, 2..255
// that key, anything else 0.
bool KeyTest(const uint8_t* flags, int32_t key) {
  // The two special codes scan the whole array and stop at the first flag set. With only flag 65
  // set, key 1 gives true, key 0 false, key 65 true and key 66 false.
  if (key == 0 || key == 1) {
    bool any = false;
    for (int k = 0; k < kInputKeys && !any; ++k) any = flags[k] != 0;
    return key == 1 ? any : !any;
  }
  // The range is tested before the array is indexed, so a code such as -5 or 300 from a script
  // gives false and reads nothing out of bounds.
  return key >= 2 && key < kInputKeys && flags[key] != 0;
}
// mb_any (-1), mb_none (0) or one of the buttons 1..3 of device 0.
bool ButtonTest(const uint8_t* flags, int32_t button) {
  const bool any = flags[0] != 0 || flags[1] != 0 || flags[2] != 0;
  if (button == -1) return any;
  if (button == 0) return !any;
  // Buttons count from 1 and flags from 0: button 2 reads flags[1]. A number outside the range
  // gives false without touching the array.
  return button >= 1 && button <= kInputButtons && flags[button - 1] != 0;
}

void F_KeyboardKeyPress(RValue&, CInstance*, CInstance*, int argc, Args args) {
  const int32_t key = Int(argc, args, 0);
  // The key goes through the key map and the character does not: with 65 mapped to 37, key 37 goes
  // down while character 65 is typed. Both land in the incoming half, so keyboard_check sees the
  // key only after the next latch, not within the same step.
  Input_SimulateKeyDown(key);
  Input_SimulateCharTyped(key);
}
void F_KeyboardKeyRelease(RValue&, CInstance*, CInstance*, int argc, Args args) {
  // A release also drops a press still waiting in the incoming half, so a press and a release
  // simulated between two latches show up as released but not as pressed.
  Input_SimulateKeyUp(Int(argc, args, 0));
}
void F_KeyboardSetMap(RValue&, CInstance*, CInstance*, int argc, Args args) {
  // The map is applied as key events arrive. Changing it does not move flags that are already set,
  // and a source code outside the key range is ignored.
  Input_SetKeyMap(Int(argc, args, 0), Int(argc, args, 1));
}
void F_KeyboardGetMap(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  // A code outside the key range comes back unchanged.
  SetReal(result, Input_MapKey(Int(argc, args, 0)));
}
void F_KeyboardUnsetMap(RValue&, CInstance*, CInstance*, int, Args) { Input_ResetKeyMap(); }
void F_KeyboardCheck(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  // Reads the latched frame half, so the answer stays the same through a frame unless a clearing
  // built-in runs in between.
  SetReal(result, KeyTest(g_InputFrame.held, Int(argc, args, 0)));
}
void F_KeyboardCheckPressed(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  // Input_Update zeroes the pressed and released flags before each latch, so a press is reported
  // for one frame while the held flag stays set.
  SetReal(result, KeyTest(g_InputFrame.pressed, Int(argc, args, 0)));
}
void F_KeyboardCheckReleased(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, KeyTest(g_InputFrame.released, Int(argc, args, 0)));
}
void F_KeyboardCheckDirect(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  // Input_KeyboardCheck looks at the same latched held flags with the same rules for 0 and 1, so
  // this agrees with keyboard_check and does not query the keyboard itself.
  SetReal(result, Input_KeyboardCheck(Int(argc, args, 0)));
}
void F_MouseCheckButton(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, ButtonTest(g_InputFrame.buttonHeld[0], Int(argc, args, 0)));
}
void F_MouseCheckButtonPressed(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, ButtonTest(g_InputFrame.buttonPressed[0], Int(argc, args, 0)));
}
void F_MouseCheckButtonReleased(RValue& result, CInstance*, CInstance*, int argc, Args args) {
  SetReal(result, ButtonTest(g_InputFrame.buttonReleased[0], Int(argc, args, 0)));
}
// The wheel has no held state: an X button 4 or 5 event sets a flag that lasts for one latched
// frame, so several notches within a frame count as one.
void F_MouseWheelUp(RValue& result, CInstance*, CInstance*, int, Args) { SetReal(result, Input_MouseWheelUp(0)); }
void F_MouseWheelDown(RValue& result, CInstance*, CInstance*, int, Args) { SetReal(result, Input_MouseWheelDown(0)); }
// Clears the key in both halves. Clearing the frame half alone would let the next latch bring the
// held flag back.
void F_KeyboardClear(RValue&, CInstance*, CInstance*, int argc, Args args) { Input_ClearKey(Int(argc, args, 0)); }
void F_MouseClear(RValue&, CInstance*, CInstance*, int argc, Args args) {
  const int32_t button = Int(argc, args, 0);
  // -1 means all buttons, as in ButtonTest. Any other number is passed on, and
  // Input_ClearMouseButton ignores those outside the button range, 0 included.
  if (button == -1) {
    for (int b = 1; b <= kInputButtons; ++b) Input_ClearMouseButton(b, 0);
  } else {
    Input_ClearMouseButton(button, 0);
  }
}
void F_IoClear(RValue&, CInstance*, CInstance*, int, Args) { Input_ClearAll(); }
void F_DoubleClickEnable(RValue&, CInstance*, CInstance*, int argc, Args args) {
  // Just stored; Interaction_DoubleClick hands it out.
  g_DoubleClick = Bool(argc, args, 0);
}
// Lets a name resolve and the call succeed without effect. The script sees whatever result the
// caller prepared.
void F_Nothing(RValue&, CInstance*, CInstance*, int, Args) {}

// One row per script name. The names are string literals, so the pointers stay valid for the whole
// run.
struct Entry {
  const char* name;
  BuiltinHandler handler;
  int32_t argCount;
};

// Several names may share a handler: the four file-name dialogs use F_GetFilename, and the
// joystick, virtual keyboard and gpio names use F_Nothing. Giving such a name real behaviour means
// replacing the handler in its row.
const Entry kFamily[] = {
    {"splash_set_caption", F_SplashSetCaption, 1},
    {"splash_set_fullscreen", F_SplashSetBool<&SplashSettings::fullscreen>, 1},
    {"splash_set_border", F_SplashSetBool<&SplashSettings::border>, 1},
    {"splash_set_size", F_SplashSetSize, 2},
    {"splash_set_adapt", F_SplashSetBool<&SplashSettings::adapt>, 1},
    {"splash_set_top", F_SplashSetBool<&SplashSettings::top>, 1},
    {"splash_set_color", F_SplashSetColor, 1},
    {"splash_set_main", F_SplashSetBool<&SplashSettings::main>, 1},
    {"splash_set_scale", F_SplashSetScale, 1},
    {"splash_set_cursor", F_SplashSetBool<&SplashSettings::cursor>, 1},
    {"splash_set_interrupt", F_SplashSetBool<&SplashSettings::interrupt>, 1},
    {"splash_set_stop_key", F_SplashSetBool<&SplashSettings::stopKey>, 1},
    {"splash_set_stop_mouse", F_SplashSetBool<&SplashSettings::stopMouse>, 1},
    {"splash_show_video", F_SplashShowVideo, 2},
    {"splash_show_image", F_SplashShowImage, 2},
    {"splash_show_text", F_SplashShowText, 2},
    {"show_image", F_ShowImage, 3},
    {"show_video", F_ShowVideo, 3},
    {"show_text", F_ShowText, 4},
    {"show_message", F_ShowMessage, 1},
    {"show_question", F_ShowQuestion, 1},
    {"show_message_async", F_ShowMessageAsync, 1},
    {"show_question_async", F_ShowQuestionAsync, 1},
    {"show_error", F_ShowError, 2},
    {"show_info", F_ShowInfo, 0},
    {"load_info", F_LoadInfo, 1},
    {"highscore_show", F_HighScoreShow, 1},
    {"highscore_set_background", F_HighScoreSetBackground, 1},
    {"highscore_set_border", F_HighScoreSetBorder, 1},
    {"highscore_set_font", F_HighScoreSetFont, 3},
    {"highscore_set_strings", F_HighScoreSetStrings, 3},
    {"highscore_set_colors", F_HighScoreSetColors, 3},
    {"highscore_show_ext", F_HighScoreShowExt, 7},
    {"highscore_clear", F_HighScoreClear, 0},
    {"highscore_add", F_HighScoreAdd, 2},
    {"highscore_add_current", F_HighScoreAddCurrent, 0},
    {"highscore_value", F_HighScoreValue, 1},
    {"highscore_name", F_HighScoreName, 1},
    {"draw_highscore", F_DrawHighScore, 4},
    {"show_message_ext", F_ShowMessageExt, 4},
    {"message_background", F_LogOnly<kMessageBackground>, 1},
    {"message_button", F_LogOnly<kMessageButton>, 1},
    {"message_alpha", F_LogOnly<kMessageAlpha>, 1},
    {"message_text_font", F_LogOnly<kMessageTextFont>, 4},
    {"message_button_font", F_LogOnly<kMessageButtonFont>, 4},
    {"message_input_font", F_LogOnly<kMessageInputFont>, 4},
    {"message_mouse_color", F_LogOnly<kMessageMouseColor>, 1},
    {"message_input_color", F_LogOnly<kMessageInputColor>, 1},
    {"message_position", F_LogOnly<kMessagePosition>, 2},
    {"message_size", F_LogOnly<kMessageSize>, 2},
    {"message_caption", F_LogOnly<kMessageCaption>, 2},
    {"show_menu", F_LogZeroClear<kShowMenu>, 2},
    {"show_menu_pos", F_LogZeroClear<kShowMenuPos>, 4},
    {"get_integer", F_GetInteger, 2},
    {"get_integer_async", F_GetStringAsync, 2},
    {"get_string", F_GetString, 2},
    {"get_string_async", F_GetStringAsync, 2},
    {"get_login_async", F_GetLoginAsync, 2},
    {"get_color", F_LogZeroClear<kGetColor>, 1},
    {"get_open_filename", F_GetFilename, 2},
    {"get_save_filename", F_GetFilename, 2},
    {"get_open_filename_ext", F_GetFilename, 4},
    {"get_save_filename_ext", F_GetFilename, 4},
    {"get_directory", F_LogEmptyClear<kGetDirectory>, 1},
    {"get_directory_alt", F_LogEmptyClear<kGetDirectoryAlt>, 2},
    {"keyboard_get_numlock", F_Nothing, 0},
    {"keyboard_set_numlock", F_Nothing, 1},
    {"keyboard_key_press", F_KeyboardKeyPress, 1},
    {"keyboard_key_release", F_KeyboardKeyRelease, 1},
    {"keyboard_set_map", F_KeyboardSetMap, 2},
    {"keyboard_get_map", F_KeyboardGetMap, 1},
    {"keyboard_unset_map", F_KeyboardUnsetMap, 0},
    {"keyboard_check", F_KeyboardCheck, 1},
    {"keyboard_check_pressed", F_KeyboardCheckPressed, 1},
    {"keyboard_check_released", F_KeyboardCheckReleased, 1},
    {"keyboard_check_direct", F_KeyboardCheckDirect, 1},
    {"mouse_check_button", F_MouseCheckButton, 1},
    {"mouse_check_button_pressed", F_MouseCheckButtonPressed, 1},
    {"mouse_check_button_released", F_MouseCheckButtonReleased, 1},
    {"mouse_wheel_up", F_MouseWheelUp, 0},
    {"mouse_wheel_down", F_MouseWheelDown, 0},
    {"keyboard_virtual_show", F_Nothing, 4},
    {"keyboard_virtual_hide", F_Nothing, 0},
    {"keyboard_virtual_status", F_Nothing, 0},
    {"keyboard_virtual_height", F_Nothing, 0},
    {"joystick_exists", F_Nothing, 1},
    {"joystick_direction", F_Nothing, 1},
    {"joystick_name", F_Nothing, 1},
    {"joystick_axes", F_Nothing, 1},
    {"joystick_buttons", F_Nothing, 1},
    {"joystick_has_pov", F_Nothing, 1},
    {"joystick_check_button", F_Nothing, 2},
    {"joystick_xpos", F_Nothing, 1},
    {"joystick_ypos", F_Nothing, 1},
    {"joystick_zpos", F_Nothing, 1},
    {"joystick_rpos", F_Nothing, 1},
    {"joystick_upos", F_Nothing, 1},
    {"joystick_vpos", F_Nothing, 1},
    {"joystick_pov", F_Nothing, 1},
    {"keyboard_clear", F_KeyboardClear, 1},
    {"mouse_clear", F_MouseClear, 1},
    {"io_clear", F_IoClear, 0},
    {"io_handle", F_Nothing, 0},
    {"device_mouse_dbclick_enable", F_DoubleClickEnable, 0},
    {"keyboard_wait", F_Nothing, 0},
    {"mouse_wait", F_Nothing, 0},
    {"browser_input_capture", F_Nothing, 1},
    {"gpio_set", F_Nothing, 2},
    {"gpio_clear", F_Nothing, 1},
    {"gpio_get", F_Nothing, 1},
    {"gpio_set_mode", F_Nothing, 2},
    {"F_GPIO_Set_Function", F_Nothing, 2},
};
// A row lost or added by accident stops the build here. A deliberate change to the table must
// change this number too; one row swapped for another goes unnoticed.
static_assert(std::size(kFamily) == 112, "the interaction family registers 112 built-ins");

}  // namespace

void Interaction_Register() {
  // The table is the single source of what gets registered, so a handler without a row cannot be
  // reached from a script. The loop reads no window state.
  for (const Entry& e : kFamily) Function_Add(e.name, e.handler, e.argCount, -1);
  // Gestures exist only in games of the newer data layout.
  if (FrameTimerGameFlag) Gesture_Register();
}

// Gives a reference to the live settings, not a snapshot. Its caption pointer goes stale when the
// next splash_set_caption frees the block, so callers should not hold on to it.
const SplashSettings& Interaction_Splash() { return g_Splash; }
const HighScoreDisplaySettings& Interaction_HighScoreDisplay() { return g_HighScoreDisplay; }
bool Interaction_DoubleClick() { return g_DoubleClick; }
// The dialogs take the window's caption as it is when they open: the built-ins
// register before the window (and its caption) exist, so a copy taken then
// would title every dialog with nothing.
const char* Interaction_Caption() { return Window_GetCaption(); }

// Draws one row per table entry, each a tenth of the box height below the last. The step is a
// whole number with the remainder dropped: from y1 = 100 to y2 = 405 it is 305 / 10 = 30, so the
// rows start at 100, 130, 160 and so on. If y2 lies above y1 the step is negative and the rows run
// upwards.
void HighScore_Draw(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // In 64 bits: the corners may lie at the two ends of the integer range.
  const int64_t step = (int64_t{y2} - y1) / 10;
  for (int place = 1; place <= kHighScoreEntries; ++place) {
    // The 64-bit step makes the whole sum 64-bit, and it becomes a float only at the end. Place 1
    // lies exactly on y1.
    const float y = static_cast<float>(y1 + (place - 1) * step);
    Text_Draw(HighScore_GetName(place), -1, -1, static_cast<float>(x1), y);
    const std::string score = std::to_string(HighScore_GetValue(place));
    // Right-aligns by starting the text its own width before x2: with x2 = 300 and a score 42 wide
    // it starts at 258. The subtraction is done in 64 bits because x2 may be close to the lowest
    // integer.
    Text_Draw(score.c_str(), -1, -1, static_cast<float>(int64_t{x2} - Text_GetWidth(score.c_str(), -1)), y);
  }
}
