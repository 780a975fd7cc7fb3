# The release's suites (src/release). They fill option structs by designated
# initialisers and leave the rest at their defaults on purpose.
file(GLOB release_test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
set_source_files_properties(${release_test_sources} PROPERTIES
  COMPILE_OPTIONS -Wno-missing-field-initializers)

launcher_test(crash LABELS wine roaming)
launcher_test(download LABELS wine roaming)
launcher_test(folder LABELS wine roaming)
launcher_test(install LABELS wine roaming
              TSAN_CASES "Install.LinksAtTheTemporary*:Install.RecordBelowAFile*:Install.*Redirects*")
launcher_test(launch LABELS wine roaming TSAN_CASES "Sha256File.*")
launcher_test(manifest LABELS wine roaming)
