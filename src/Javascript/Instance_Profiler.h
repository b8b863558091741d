// The frame profiler's marks as the instance geometry reaches them: the value
// layer cannot link the profiler, so the code layer hands its own profiler
// hooks on whenever its services change (Code_SetServiceHooks). Until then no
// mark is taken.
#pragma once

struct InstanceProfilerHooks {
  bool (*on)();  // asked before every push and pop
  void (*push)(int kind, int id);
  void (*pop)();
};

// Registration copies the table; null unregisters.
void Instance_SetProfilerHooks(const InstanceProfilerHooks* hooks);
const InstanceProfilerHooks& Instance_Profiler();
