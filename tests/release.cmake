# The release tests fill option structs by designated initialisers and leave
# the rest at their defaults on purpose.
file(GLOB release_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/release_*_test.cpp)
set_source_files_properties(${release_test_sources} PROPERTIES
  COMPILE_OPTIONS -Wno-missing-field-initializers)
