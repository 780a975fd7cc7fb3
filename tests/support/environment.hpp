#pragma once
// setenv and unsetenv as tests use them (UTF-8 names and values), on Windows too.
#include <cstdlib>

#ifdef _WIN32
// On the C runtime's environment, which also sets the process environment
// that children inherit.
int setenv(const char* name, const char* value, int overwrite);
int unsetenv(const char* name);
#endif
