// Stands in for the game runtime: records how it was started, then ends.
// FAKE_RUNTIME_RECORD names the file that receives, one per line, the
// working folder and then each argument.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  const char* record = std::getenv("FAKE_RUNTIME_RECORD");
  if (!record || !*record) return 2;
  std::string cwd(4096, '\0');
  if (!getcwd(cwd.data(), cwd.size())) return 3;
  cwd.resize(cwd.find('\0'));
  std::string text = "cwd " + cwd + "\n";
  for (int i = 1; i < argc; ++i) text += std::string("arg ") + argv[i] + "\n";
  // Written whole under a temporary name, so a reader never sees half of it.
  std::string temporary = std::string(record) + ".part";
  std::FILE* f = std::fopen(temporary.c_str(), "wb");
  if (!f) return 4;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return std::rename(temporary.c_str(), record) == 0 ? 0 : 5;
}
