// The launcher executable: the process entry reads no arguments.
#include "app/startup.hpp"

int main() { launcher::app::run(); }
