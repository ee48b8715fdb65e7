# cmake --install: the two libraries with their public headers, pkg-config
# files and CMake package files, and the tools. Headers go to a folder per
# library (include/clipdeck, include/zarvo_lumo), which its .pc file and
# package put on the include path, so that the kit's header names cannot
# clash with anything else installed under the same prefix.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# Installed programs find the libraries beside them.
set(lumo_rpath "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
set_target_properties(lumobench clipdeck_play lumo_mkrecord PROPERTIES INSTALL_RPATH "${lumo_rpath}")
install(TARGETS clipdeck zarvo_lumo LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS lumobench clipdeck_play lumo_mkrecord RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The Python tools, under the names they have beside lumobench in the build.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/src/tools/lumo_html_report.py
        DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS ${PROJECT_SOURCE_DIR}/src/tools/lumo_merge.py DESTINATION ${CMAKE_INSTALL_BINDIR}
        RENAME lumo_merge)

# libclipdeck's public headers and the few kit and codec-type headers they
# include (the install test compiles every one of them on its own).
set(clipdeck_include ${CMAKE_INSTALL_INCLUDEDIR}/clipdeck)
foreach(dir include sdk-player/include mediautil/include audioutil/include comm/include)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${dir}/ DESTINATION ${clipdeck_include}
          FILES_MATCHING PATTERN "*.h")
endforeach()
foreach(header rtc_base/kit_export.h rtc_base/logging.h
               common_video/video_types.h)
  get_filename_component(sub ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/kit/base/include/${header} DESTINATION ${clipdeck_include}/${sub})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/kit/video/include/modules/include/rtp_fragmentation_header.h
        DESTINATION ${clipdeck_include}/modules/include)
install(FILES ${PROJECT_SOURCE_DIR}/kit/codec_types/include/codec_types/codec_types.h
        DESTINATION ${clipdeck_include}/codec_types)

set(zarvo_lumo_include ${CMAKE_INSTALL_INCLUDEDIR}/zarvo_lumo)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/sdk/include/ DESTINATION ${zarvo_lumo_include}
        FILES_MATCHING PATTERN "*.h")
install(FILES ${PROJECT_SOURCE_DIR}/kit/codec_types/include/codec_types/codec_types.h
        DESTINATION ${zarvo_lumo_include}/codec_types)
install(FILES ${PROJECT_SOURCE_DIR}/kit/common/refcount/include/common/ref_counted_object.h
        DESTINATION ${zarvo_lumo_include}/common)

# pkg-config and CMake package files, one pair per library.
foreach(lib clipdeck zarvo_lumo)
  set(LUMO_LIB ${lib})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/install/lib.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${lib}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/${lib}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/install/libConfig.cmake.in
                 ${PROJECT_BINARY_DIR}/cmake-package/${lib}Config.cmake @ONLY)
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/cmake-package/${lib}ConfigVersion.cmake
                                   COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/cmake-package/${lib}Config.cmake
                ${PROJECT_BINARY_DIR}/cmake-package/${lib}ConfigVersion.cmake
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/${lib})
endforeach()

# InstallTest: installs into a scratch prefix and builds an outside program
# against it with pkg-config and with CMake, then runs both.
add_test(NAME InstallTest.PkgConfigAndCMake
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/install_test/run.sh ${PROJECT_BINARY_DIR}
                 ${CMAKE_CURRENT_LIST_DIR}/install_test "${LUMO_SANITIZE}")
set_tests_properties(InstallTest.PkgConfigAndCMake PROPERTIES TIMEOUT 300)
