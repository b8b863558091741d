// One run of the runner, from early initialisation to shutdown: the order in
// which it comes up and goes down, the lines it logs on the way, and the
// command line that a game change leaves for the next pass of `main`.
//
// Each step calls into the part of the runner that owns it; this file owns only
// the order, the log lines and the decisions between the steps. Every failure
// that stops a run is recorded in the run outcome (Run/Startup_State.h), so the
// process never reports success for a game that did not run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The start-up banner written after "Create Error Form".
inline constexpr int kRunnerVersionMajor = 1;
inline constexpr int kRunnerVersionMinor = 0;
inline constexpr int kRunnerVersionBuild = 999;
inline constexpr int kRunnerVersionRevision = 32908;

extern bool g_ErrorFormCreated;
extern int64_t g_StartTime;     // wall-clock seconds, taken once the game file is read
extern bool g_RuntimeChecks;    // bounds-checked handlers for grids and vertex writers

bool EarlyInit();
// The logged start-up sequence. False when the game could not be found,
// loaded or started; the run outcome says why.
bool StartRunner();
bool DoTheWork();
void ShowSplashFrames();
void InitTSLFunctions();
// The 3D family in its blocks by data format: the older format's d3d_ block
// (ending with the two alpha-blend names), then the matrix and flush names
// that every format gets, then the newer format's GPU-state, matrix-stack and
// lighting names.
void D3D_RegisterFamily();
void EndRun();
void ShutdownRunner();
// After a pass: when a game change is pending, writes the next pass's command
// line (names quoted so they stay single tokens), marks the next run as
// launched and asks for a restart.
void BuildRestartCommandLine();
void OnAllocFailure(const char* message, int code);
void SetRuntimeChecks(bool checks);

// For tests: every call of the early initialisation, the built-in
// registration, the end of the run and the shutdown appends the called
// function's name (and SetRuntimeChecks its two rebinds); null stops it.
void Startup_SetTrace(std::vector<std::string>* trace);
