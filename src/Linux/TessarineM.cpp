// The runner's process entry. "--help" or "-h" lists the options and ends. It
// joins its arguments into one command line (always naming "game.unx" last),
// with the files named by -game, -record and -playback taken from the folder
// the user started in (and only from there), moves to the executable's folder,
// and runs the restart loop: each pass is one whole run of a game, and a game
// that asks for another game leaves a new command line and the restart flag
// behind.
//
// Built as "fennet", the same entry binds the compiled game Fennet to its data.
//
// The exit status is that of the last pass: 0 when its game ended normally, 1
// when the game could not be found, loaded or started, or when a fatal error
// ended a game that another game had started. A fatal runtime error in the
// game the user started ends the process where it is raised: with -1 (status
// 255) from the virtual machine, with 1 from a built-in function.
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "Base/Console.h"
#include "Linux/Tessarine.h"
#include "Linux/TessarineM.h"
#include "Linux/Tessarine_CommandLine.h"
#include "Platform/MemoryManager.h"
#include "Run/Startup_State.h"
#ifdef ZQ_FENNET
#include "game/fennet/Fennet.h"
#endif

int main(int argc, char** argv) {
  if (CommandLine_WantsHelp(argc, argv)) {
    CommandLine_PrintHelp(stdout, argv[0] != nullptr ? argv[0] : "runner");
    return 0;
  }
  // Files the user names are found from the folder the user started in.
  char startFolder[4096];
  std::vector<std::string> arguments =
      CommandLine_ResolveUserPaths(argc, argv, getcwd(startFolder, sizeof startFolder) != nullptr ? startFolder : "");
  std::string problem = CommandLine_GameProblem(arguments);
  if (!problem.empty()) {
    fprintf(stderr, "%s\n", problem.c_str());
    return 1;
  }
#ifdef ZQ_FENNET
  // The game's compiled functions take the place of bytecode from the first load on.
  fennet::Use();
#endif
  ReleaseConsole.Output(
      "\n***************************************\n*     Zarq Games Linux Runner V1.3    *\n"
      "***************************************\t \n");
  std::vector<const char*> joined = {argv[0]};
  for (const std::string& argument : arguments) joined.push_back(argument.c_str());
  g_CommandLineText = CommandLine_Join(static_cast<int>(joined.size()), joined.data());
  ReleaseConsole.Output("CommandLine: %s\n", g_CommandLineText.c_str());

  ChangeToExecutableFolder();

  int status = 0;
  g_Restart = true;
  while (g_Restart) {
    MemoryManager_Init();
    ReleaseConsole.Output("MemoryManager allocated: %d\n", static_cast<int>(MemoryManager_TotalBytes()));

    ParseCommandLine(g_CommandLineText.c_str());
    g_Restart = false;
    RunOutcome_Reset();

    if (!EarlyInit()) return 1;
    if (StartRunner()) {
      // The first room has started. A window closed during the splash (or
      // before) leaves the main loop nothing to run, but the game ran and its
      // Game End event runs at the end of the pass: a normal end.
      Runner_ShowSplash();
      Runner_MainLoop();
      RunOutcome_Set(RunOutcome::kEnded);
    }
    Runner_FinishPass();
    status = RunOutcome_ExitStatus();
  }
  fflush(stdout);
  return status;
}
