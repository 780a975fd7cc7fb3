# launcher_embed_page(TARGET lib DIR folder FUNCTION name [DEPENDS files...])
# Makes a static library whose function `launcher::shell::NAME()` returns the
# embedded files of DIR. DEPENDS names what must be rebuilt first (the page build).
function(launcher_embed_page)
  cmake_parse_arguments(E "" "TARGET;DIR;FUNCTION" "DEPENDS" ${ARGN})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${E_TARGET})
  file(MAKE_DIRECTORY ${out})
  add_custom_command(
    OUTPUT ${out}/page_table.cpp ${out}/page.bin
    COMMAND $<TARGET_FILE:embed-page> --dir ${E_DIR} --out-cpp ${out}/page_table.cpp
            --out-bin ${out}/page.bin --function ${E_FUNCTION} --depfile ${out}/page_table.d
    DEPENDS embed-page ${E_DEPENDS}
    DEPFILE ${out}/page_table.d
    COMMENT "Embedding the page files of ${E_DIR}"
    VERBATIM)
  add_library(${E_TARGET} STATIC ${out}/page_table.cpp)
  set_source_files_properties(${out}/page_table.cpp PROPERTIES OBJECT_DEPENDS ${out}/page.bin)
  target_include_directories(${E_TARGET} PRIVATE ${CMAKE_SOURCE_DIR}/src)
endfunction()
