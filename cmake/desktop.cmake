# Installing Toothwright as a desktop program: the two executables, the
# launcher entry, the document file type, the icon theme sizes, the software
# centre description and the manual page; and the Debian package built from
# that install tree by CPack.
include(GNUInstallDirs)

set(TW_APP_ID org.toothwright.Desktop)
set(TW_ICON_SIZES 16 22 24 32 48 64 128 256 512)

# The icon is a gear drawn by our own export code; every PNG size is rendered
# from that SVG, so the sizes never drift apart.
add_executable(tw_app_icon tools/app_icon.cpp)
target_link_libraries(tw_app_icon PRIVATE tw_app)

find_program(TW_RSVG_CONVERT rsvg-convert REQUIRED)
set(TW_ICON_DIR ${CMAKE_CURRENT_BINARY_DIR}/icons)
set(tw_icon_svg ${TW_ICON_DIR}/scalable/${TW_APP_ID}.svg)
add_custom_command(OUTPUT ${tw_icon_svg}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TW_ICON_DIR}/scalable
  COMMAND tw_app_icon ${tw_icon_svg}
  DEPENDS tw_app_icon
  COMMENT "Drawing the application icon" VERBATIM)
set(tw_icon_files ${tw_icon_svg})
foreach(size IN LISTS TW_ICON_SIZES)
  set(png ${TW_ICON_DIR}/${size}x${size}/${TW_APP_ID}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TW_ICON_DIR}/${size}x${size}
    COMMAND ${TW_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${tw_icon_svg}
    DEPENDS ${tw_icon_svg} VERBATIM)
  list(APPEND tw_icon_files ${png})
endforeach()

# The manual page and the metainfo carry the program's version. Debian wants
# manual pages compressed, without a time stamp in the gzip header.
configure_file(data/${TW_APP_ID}.metainfo.xml.in ${TW_APP_ID}.metainfo.xml @ONLY)
configure_file(data/toothwright.1.in toothwright.1 @ONLY)
set(tw_man_page ${CMAKE_CURRENT_BINARY_DIR}/toothwright.1.gz)
add_custom_command(OUTPUT ${tw_man_page}
  COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh ${CMAKE_CURRENT_BINARY_DIR}/toothwright.1
          ${tw_man_page}
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/toothwright.1 VERBATIM)

add_custom_target(tw_desktop_files ALL DEPENDS ${tw_icon_files} ${tw_man_page})

install(TARGETS toothwright RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The STEP module, which the tool loads from ../lib/toothwright/modules (a
# private folder below the library folder: a module straight in it would make
# the package run ldconfig for nothing).
install(TARGETS toothwright-step LIBRARY DESTINATION lib/toothwright/modules)
install(FILES ${tw_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TW_GUI)
  # `toothwright` starts the desktop program from its own folder.
  install(TARGETS toothwright-gui RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES data/${TW_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES data/${TW_APP_ID}.mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
          RENAME ${TW_APP_ID}.xml)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${TW_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${tw_icon_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  foreach(size IN LISTS TW_ICON_SIZES)
    install(FILES ${TW_ICON_DIR}/${size}x${size}/${TW_APP_ID}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  # A direct install (no DESTDIR, which packaging sets) refreshes the caches
  # the package managers' triggers would, so the file type works at once.
  install(CODE "set(tw_datadir \"${CMAKE_INSTALL_DATADIR}\")")
  install(CODE [[
    if("$ENV{DESTDIR}" STREQUAL "")
      set(share ${CMAKE_INSTALL_PREFIX}/${tw_datadir})
      find_program(tw_update_mime update-mime-database)
      find_program(tw_update_desktop update-desktop-database)
      find_program(tw_update_icons gtk-update-icon-cache)
      if(tw_update_mime)
        execute_process(COMMAND ${tw_update_mime} ${share}/mime)
      endif()
      if(tw_update_desktop)
        execute_process(COMMAND ${tw_update_desktop} ${share}/applications)
      endif()
      if(tw_update_icons)
        execute_process(COMMAND ${tw_update_icons} -qtf ${share}/icons/hicolor)
      endif()
    endif()
  ]])
endif()

# cpack -G DEB in the build folder. The icon, MIME and desktop caches are
# refreshed by the triggers of the packages that own them, so the package
# needs no maintainer scripts.
set(TW_PACKAGE_CONTACT "The Toothwright developers <developers@toothwright.org>"
    CACHE STRING "Maintainer of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME toothwright)
set(CPACK_PACKAGE_VENDOR "The Toothwright developers")
set(CPACK_PACKAGE_CONTACT ${TW_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "design and simulate involute gear trains")
set(CPACK_PACKAGE_DESCRIPTION
    "Toothwright designs gear trains and shows them turning: spur, helical and\n"
    "herringbone gears, ring gears, racks, planetary sets, chain and belt drives.\n"
    "It exports SVG and DXF drawings for laser cutters and CNC machines, STEP\n"
    "solids for CAD, and STL, OBJ and 3MF meshes for 3D printing. The toothwright\n"
    "command also runs headless, for reports and batch exports.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# GEOS is loaded only when a kerf is asked for (output/kerf.cpp), so no
# executable links it and dpkg-shlibdeps cannot see it; the functions used
# there first appear in GEOS 3.8.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgeos-c1v5 (>= 3.8.0)")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hicolor-icon-theme")
include(CPack)

# The icon sizes are checked by tw_view_tests; only that file needs to know where they are.
set_source_files_properties(tests/app_icon_test.cpp PROPERTIES
  COMPILE_DEFINITIONS "TW_ICON_DIR=\"${TW_ICON_DIR}\"")
add_dependencies(tw_view_tests tw_desktop_files)

# The install tree and the package, checked as a desktop and dpkg see them.
# They need the whole build and take a few seconds; the sanitizer build skips them.
if(TW_GUI AND NOT TW_SANITIZE)
  add_test(NAME InstallTree
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/install/install_tree.sh
                   ${CMAKE_CURRENT_BINARY_DIR})
  add_test(NAME DebianPackage
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/install/debian_package.sh
                   ${CMAKE_CURRENT_BINARY_DIR})
endif()
