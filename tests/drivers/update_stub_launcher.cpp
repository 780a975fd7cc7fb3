// Stands in for a newer launcher in the self-update tests: when started it
// writes its version to $LAUNCHER_STUB_REPORT and ends. A web-engine option of
// the launcher's that reached it is written there too.
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

int main() {
  if (const char* path = std::getenv("LAUNCHER_STUB_REPORT")) {
    if (FILE* f = std::fopen(path, "w")) {
      std::fputs("0.5.0\n", f);
      for (const char* name : {"JSC_useJIT", "JSC_useDFGJIT"})
        if (const char* value = std::getenv(name)) std::fprintf(f, "%s=%s\n", name, value);
      std::fclose(f);
    }
  }
  return 0;
}
