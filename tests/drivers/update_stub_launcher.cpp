// Stands in for a newer launcher in the self-update tests: when started it
// writes its version to $LAUNCHER_STUB_REPORT and ends.
#include <cstdio>
#include <cstdlib>

int main() {
  if (const char* path = std::getenv("LAUNCHER_STUB_REPORT")) {
    if (FILE* f = std::fopen(path, "w")) {
      std::fputs("0.5.0\n", f);
      std::fclose(f);
    }
  }
  return 0;
}
