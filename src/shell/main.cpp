// The launcher executable: the process entry reads no arguments.
#include "shell/startup.hpp"

int main() { launcher::shell::run(); }
