# The shell's tests live in tests/shell/: each NAME_test.cpp becomes shell_NAME_test.
# Those of the pure parts run in every Linux build (the sanitizer builds too);
# those that need GTK, a window or the executable only when LAUNCHER_SHELL is on.
if(NOT TARGET launcher_shell_core)
  return()
endif()

include(${CMAKE_SOURCE_DIR}/tools/embed-page/EmbedPage.cmake)
launcher_embed_page(TARGET shell_fixture_page DIR ${CMAKE_CURRENT_SOURCE_DIR}/shell/fixture-page
                    FUNCTION fixture_page)

set(shell_gtk_tests main_queue e2e page_e2e)
# These need the whole shell (its App) but open no window.
set(shell_app_tests held_calls)
file(GLOB shell_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/shell/*_test.cpp)
foreach(src ${shell_tests})
  get_filename_component(name ${src} NAME_WE)
  string(REGEX REPLACE "_test$" "" short ${name})
  set(needs_gtk OFF)
  if(short IN_LIST shell_gtk_tests)
    set(needs_gtk ON)
  endif()
  set(needs_app OFF)
  if(short IN_LIST shell_app_tests)
    set(needs_app ON)
  endif()
  if((needs_gtk OR needs_app) AND NOT TARGET launcher_shell)
    continue()
  endif()
  set(exe shell_${name})
  add_executable(${exe} ${src})
  target_link_libraries(${exe} PRIVATE launcher_test_support GTest::gtest_main shell_fixture_page)
  if(needs_gtk)
    target_link_libraries(${exe} PRIVATE launcher_shell)
    add_dependencies(${exe} tarq-velmora-launcher update-stub-launcher)
    target_compile_definitions(${exe} PRIVATE
      LAUNCHER_EXECUTABLE="$<TARGET_FILE:tarq-velmora-launcher>"
      LAUNCHER_SHELL_TESTS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/shell"
      LAUNCHER_UPDATE_STUB="$<TARGET_FILE:update-stub-launcher>")
  elseif(needs_app)
    target_link_libraries(${exe} PRIVATE launcher_shell)
  else()
    target_link_libraries(${exe} PRIVATE launcher_shell_core)
  endif()
  if(LAUNCHER_TEST_BUILD)
    target_compile_definitions(${exe} PRIVATE LAUNCHER_TEST_BUILD=1)
  endif()
  # "shell-window" for the tests that open a real window: -L shell selects
  # every shell test, -LE window leaves the window tests out.
  set(label shell)
  if(needs_gtk)
    set(label shell-window)
  endif()
  gtest_discover_tests(${exe} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 LABELS ${label})
endforeach()
