# ExportedSymbols.<library>: the dynamic symbols of each shared library
# against the allowed set of its API (cmake/exports/<library>.allowed), so
# that an exported internal or std:: instance fails the tests.
find_program(LUMO_NM nm REQUIRED)
foreach(lib clipdeck zarvo_lumo)
  add_test(NAME ExportedSymbols.${lib}
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/exports/check_exports.sh $<TARGET_FILE:${lib}>
                   ${CMAKE_CURRENT_LIST_DIR}/exports/${lib}.allowed)
  set_tests_properties(ExportedSymbols.${lib} PROPERTIES TIMEOUT 60)
endforeach()
