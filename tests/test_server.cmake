# The local test servers (tests/support) stand on cpp-httplib and OpenSSL.
pkg_check_modules(CPPHTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
pkg_check_modules(TEST_OPENSSL REQUIRED IMPORTED_TARGET openssl)
target_link_libraries(launcher_test_support PUBLIC PkgConfig::CPPHTTPLIB PkgConfig::TEST_OPENSSL)
