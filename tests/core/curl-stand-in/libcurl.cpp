// A library that takes libcurl's file name and has none of its functions.
extern "C" int launcher_not_curl() { return 0; }
