# The start-up's tests live in tests/app/: each NAME_test.cpp becomes app_NAME_test.
# They need the shell (GTK), so only builds with LAUNCHER_SHELL have them.
if(NOT TARGET launcher_startup)
  return()
endif()

file(GLOB app_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/app/*_test.cpp)
foreach(src ${app_tests})
  get_filename_component(name ${src} NAME_WE)
  set(exe app_${name})
  add_executable(${exe} ${src})
  target_link_libraries(${exe} PRIVATE launcher_test_support launcher_startup GTest::gtest_main)
  gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 LABELS app)
endforeach()
